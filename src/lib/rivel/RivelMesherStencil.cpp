// Stage 8 of the mesher: every generalized lattice tet with a real cut is replaced, in place, by
// the tets of one fixed stencil over its fifteen points; the others stay whole. The lattice becomes
// the final mesh.
#include <iostream>

#include "ParallelCommit.h"
#include "RivelMesherImp.h"

namespace Rivel {

// [row][k]: slots of the fifteen stencil points (0-3 vertices, 4-9 edge cuts, 10-13 face triples,
// 14 quadruple). Row r is one of the six tets around vertex r / 6; the rows alternate between
// (quadruple, cut, triple, vertex) and (vertex, cut, triple, quadruple), which keeps each stencil
// tet oriented like its lattice tet.
const int stencilTable[24][4] = {
    {14, 4, 12, 0}, {0, 4, 13, 14}, {14, 5, 13, 0}, {0, 6, 12, 14}, {14, 6, 11, 0}, {0, 5, 11, 14},
    {1, 8, 10, 14}, {14, 8, 12, 1}, {1, 4, 12, 14}, {14, 7, 10, 1}, {1, 7, 13, 14}, {14, 4, 13, 1},
    {2, 7, 10, 14}, {14, 7, 13, 2}, {2, 5, 13, 14}, {14, 9, 10, 2}, {2, 9, 11, 14}, {14, 5, 11, 2},
    {3, 9, 10, 14}, {14, 9, 11, 3}, {3, 6, 11, 14}, {14, 8, 10, 3}, {3, 8, 12, 14}, {14, 6, 12, 3}};

// [row]: the vertex slot whose label the stencil tet takes: the lattice vertex it touches.
const int materialTable[24] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};

namespace {
constexpr int STENCIL_POINTS = 15;
constexpr int STENCIL_ROWS = 24;
constexpr int FIRST_INTERFACE_SLOT = 4;
constexpr int FACE_SLOTS = 4;

bool distinct(Vertex* const v[4]) {
    return v[0] != v[1] && v[0] != v[2] && v[0] != v[3] && v[1] != v[2] && v[1] != v[3] && v[2] != v[3];
}
} // namespace

void RivelMesherImp::enterFinalMesh(Vertex* v) {
    if (v->index >= 0) return;
    v->index = int(m_backgroundMesh->verts.size());
    m_backgroundMesh->verts.push_back(v);
}

void RivelMesherImp::keepTetWhole(Tet* tet, int material) {
    tet->material = std::int8_t(material);
    for (Vertex* v : tet->verts) enterFinalMesh(v);
    for (Vertex* v : tet->verts) v->tets.push_back(tet);
}

void RivelMesherImp::planStencil(Tet* tet, StencilPlan& plan) const {
    TetMesh& mesh = *m_backgroundMesh;
    Vertex* verts[4];
    HalfEdge* edges[6];
    HalfFace* faces[4];
    mesh.getAdjacencyListsForTet(tet, verts, edges, faces);
    plan.cutCount = 0;
    plan.stencil = false;
    for (HalfEdge* e : edges) {
        if (!e->cut) continue;
        if (e->cut->root()->order != ORDER_LATTICE_VERTEX) ++plan.cutCount;
        if (e->cut->order == ORDER_CUT) plan.stencil = true;
    }

    Vertex* points[STENCIL_POINTS];
    mesh.getRightHandedVertexList(tet, points);
    plan.missingPoints = 0;
    for (int slot = FIRST_INTERFACE_SLOT; slot < STENCIL_POINTS; ++slot)
        if (!points[slot]) ++plan.missingPoints;
    if (plan.missingPoints) plan.stencil = false;
    plan.missingTriples = 0;
    for (int k = 0; k < FACE_SLOTS; ++k)
        if (!faces[k]->triple) plan.missingTriples |= 1u << k;

    plan.rows = 0;
    if (plan.stencil) {
        for (int slot = 0; slot < STENCIL_POINTS; ++slot) plan.roots[slot] = points[slot]->root();
        for (int row = 0; row < STENCIL_ROWS; ++row) {
            Vertex* v[4] = {plan.roots[stencilTable[row][0]], plan.roots[stencilTable[row][1]],
                            plan.roots[stencilTable[row][2]], plan.roots[stencilTable[row][3]]};
            if (distinct(v)) plan.rows |= 1u << row; // else collapsed by snapping or by borrowed points
        }
    }
    // A tet kept whole takes the material that fills most of it; finding it samples the volume.
    plan.wholeMaterial = plan.rows ? 0 : dominantMaterial(tet);
}

void RivelMesherImp::commitStencil(size_t index, const StencilPlan& plan, int& repurposed, int& created) {
    TetMesh& mesh = *m_backgroundMesh;
    Tet* tet = mesh.tets[index];
    tet->stenciled = 1;
    tet->parent = int(index);

    for (int k = 0; k < plan.missingPoints; ++k) std::cout << "Failed Generalization" << std::endl;
    if (plan.cutCount > 0 && !plan.stencil) {
        std::cerr << "Skipping ungeneralized tet with " << plan.cutCount << " cuts." << std::endl;
        if (plan.cutCount == 3)
            for (int k = 0; k < FACE_SLOTS; ++k)
                if (plan.missingTriples & (1u << k)) std::cerr << "Missing Triple T" << k + 1 << std::endl;
    }

    if (plan.rows) {
        bool reused = false;
        for (int row = 0; row < STENCIL_ROWS; ++row) {
            if (!(plan.rows & (1u << row))) continue;
            Vertex* v[4] = {plan.roots[stencilTable[row][0]], plan.roots[stencilTable[row][1]],
                            plan.roots[stencilTable[row][2]], plan.roots[stencilTable[row][3]]};
            const int material = plan.roots[materialTable[row]]->label;
            if (!reused) {
                for (int k = 0; k < 4; ++k) tet->verts[k] = v[k];
                tet->material = std::int8_t(material);
                for (Vertex* x : v) enterFinalMesh(x);
                for (Vertex* x : v) x->tets.push_back(tet);
                reused = true;
                ++repurposed;
                continue;
            }
            Tet* piece = mesh.createTet(v[0], v[1], v[2], v[3], material);
            piece->parent = int(index);
            piece->stenciled = 1;
            ++created;
        }
        return;
    }
    if (plan.stencil) {
        // Every row collapsed: only a lattice tet without volume does that. Keeping it whole keeps
        // its vertices in the mesh, which an unlinked tet would not.
        std::cerr << "Every stencil tet of tet " << index << " collapsed; it stays whole." << std::endl;
    }
    keepTetWhole(tet, plan.wholeMaterial);
    ++repurposed;
}

void RivelMesherImp::stencilBackgroundTets(bool verbose) {
    if (!stageInputsReady(8)) return;
    if (m_stencilsDone) {
        // The tets are the final ones now; a second fill would empty the vertex list for good.
        std::cerr << "Cannot stencil tets: the stencils of this lattice are already filled." << std::endl;
        return;
    }
    TetMesh& mesh = *m_backgroundMesh;
    if (verbose) std::cout << "Filling in Stencils..." << std::endl;

    std::vector<Vertex*> latticeVerts;
    latticeVerts.swap(mesh.verts);
    for (Vertex* v : latticeVerts) {
        v->tets.clear();
        v->index = -1;
    }

    int repurposed = 0, created = 0;
    // The lattice tets' stencils are worked out in parallel and filled in list order: the tets
    // appended, the vertices indexed and the messages printed as one walk over the list gives them.
    // The tets appended carry the flag and are not walked again.
    const size_t latticeTets = mesh.tets.size();
    computeThenCommit<StencilPlan>(
        latticeTets, threadCount(),
        [&](size_t i, StencilPlan& plan) {
            plan.skip = mesh.tets[i]->stenciled;
            if (!plan.skip) planStencil(mesh.tets[i], plan);
        },
        [&](size_t i, const StencilPlan& plan) {
            if (!plan.skip) commitStencil(i, plan, repurposed, created);
        });

    retainUnusedVertices(latticeVerts);

    m_tetMesh = m_backgroundMesh;
    mesh.constructFaces();

    if (verbose) {
        mesh.computeAngles();
        std::cout << "repurposed " << repurposed << " old tets." << std::endl;
        std::cout << "created " << created << " new tets." << std::endl;
        std::cout << "vert count: " << mesh.verts.size() << std::endl;
        std::cout << "tet  count: " << mesh.tets.size() << std::endl;
        std::cout << "Worst Angles: " << mesh.small_angle_tets << " tets below " << TetMesh::SMALL_ANGLE
                  << " degrees" << std::endl;
        std::cout << "\tmin: " << mesh.min_angle << std::endl;
        std::cout << "\tmax: " << mesh.max_angle << std::endl;
    }
    m_stencilsDone = true;
    if (verbose) std::cout << " done." << std::endl;
}

void RivelMesherImp::retainUnusedVertices(const std::vector<Vertex*>& latticeVerts) {
    // A lattice vertex that no final tet uses leaves the vertex list, but the lattice's edges may
    // still name it. Interface points are the mesh's already.
    std::vector<Vertex*> unused;
    for (Vertex* v : latticeVerts)
        if (v->index < 0) unused.push_back(v);
    m_backgroundMesh->keepUnusedVertices(unused);
}

} // namespace Rivel
