// Alternatives reached by no stage: violation lengths from the heights of the lattice tets (for
// stage 4's alphas), a triple from the matrix of the corner materials (for stage 5's), the octree
// operations that stage 1 does not use, and the octree's cells as a mesh for display.
#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>

#include "InterfacePoints.h"
#include "Matrix3x3.h"
#include "Plane.h"
#include "RivelMesherImp.h"
#include "Util.h"

namespace Rivel {

void RivelMesherImp::computeAlphasAlt(bool) {
    if (!m_backgroundMesh) return;
    for (Tet* t : m_backgroundMesh->tets) {
        for (int k = 0; k < 4; ++k) {
            // A, then the three vertices of the face opposite it.
            Vertex* V[4] = {t->verts[k], t->verts[faceCorner(k, 0)], t->verts[faceCorner(k, 1)],
                            t->verts[faceCorner(k, 2)]};
            const vec3 PA = V[0]->rootPos();
            const vec3 PB = V[1]->rootPos();
            const vec3 n = Plane::throughPoints(PB, V[2]->rootPos(), V[3]->rootPos()).n;
            const vec3 foot = PA - dot(n, PA - PB) * n;
            // A degenerate face gives a not-a-number L, which no comparison below accepts.
            const float L = float(length(foot - PA) * alpha_init);

            // Every vertex is offered L against what it carried before this rotation wrote anything.
            bool offered[4];
            for (int i = 0; i < 4; ++i)
                offered[i] = !V[i]->halfEdges.empty() && V[i]->halfEdges[0]->alphaLength > L;
            for (int i = 0; i < 4; ++i) {
                if (!offered[i]) continue;
                const vec3& from = V[i]->rootPos();
                for (HalfEdge* r : V[i]->halfEdges) {
                    r->alphaLength = L;
                    // A lattice edge never has zero length; should one, its fraction stays as it was
                    // rather than becoming infinite.
                    const double edgeLength = length(r->vertex->rootPos() - from);
                    if (edgeLength > 0) r->alpha = float(double(L) / edgeLength);
                }
            }
        }
    }
}

void RivelMesherImp::computeTripleForFace2(HalfFace* f) {
    f->evaluated = 1;
    if (f->mate) f->mate->evaluated = 1;
    if (!f->halfEdges[0]->cut || !f->halfEdges[1]->cut || !f->halfEdges[2]->cut) return;

    Vertex* K[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, K, e);
    const vec3 P[3] = {K[0]->rootPos(), K[1]->rootPos(), K[2]->rootPos()};
    const int n = m_inputVolume->numberOfMaterials();

    int exteriorCorner = -1;
    for (int i = 0; i < 3 && exteriorCorner < 0; ++i)
        if (K[i]->exterior || K[i]->label >= n) exteriorCorner = i;

    vec3 position;
    if (exteriorCorner >= 0) {
        // The exterior label names no field: the midpoint of the two cuts at that corner, where
        // stage 5 puts such a triple.
        const int i = exteriorCorner;
        position = 0.5 * (e[(i + 1) % 3]->cut->rootPos() + e[(i + 2) % 3]->cut->rootPos());
    } else {
        // Row i holds the three corner materials at corner i. With barycentric weights w the
        // interpolated value of material j is (M^T w)_j, so the materials are equal where
        // M^T w is a multiple of (1, 1, 1).
        Matrix3x3 M;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) M(i, j) = double(m_inputVolume->valueAt(P[i], K[j]->label));
        vec3 w = M.inverse().transpose() * vec3(1, 1, 1);
        w = w / L1(w);
        if (isFinite(w)) {
            position = w.x * P[0] + w.y * P[1] + w.z * P[2];
            if (w.x < 0 || w.y < 0 || w.z < 0)
                std::cout << "Triple location suggests topology is wrong" << std::endl;
        } else {
            // A singular matrix has no such point (or a line of them): the mean of the face's cuts
            // stands in, as in stage 5.
            position = (e[0]->cut->rootPos() + e[1]->cut->rootPos() + e[2]->cut->rootPos()) / 3.0;
        }
        vec3 forced = position;
        force_point_in_triangle(P[0], P[1], P[2], forced);
        if (isFinite(forced)) position = forced;
    }

    Vertex* triple = newInterfacePoint();
    triple->pos = position;
    for (int i = 0; i < 3; ++i)
        if (K[i]->label <= n) triple->membership[K[i]->label] = 1;
    triple->root()->order = ORDER_TRIPLE;
    triple->violating = 0;
    triple->closestGeometry = nullptr;
    f->triple = triple;
    if (f->mate) f->mate->triple = triple;
    checkIfTripleViolatesVertices(f);
}

// ---- the octree: older balances, a tree by the sizing field alone, refinement to the domain

void computeDepths(OTCell* cell) {
    if (!cell->hasChildren()) {
        for (int k = 0; k < 8; ++k) cell->depths[k] = cell->level;
        return;
    }
    for (OTCell* child : cell->children)
        if (child) computeDepths(child);
    for (int k = 0; k < 6; ++k) {
        int finest = cell->level;
        for (int c = 0; c < 4; ++c)
            if (OTCell* child = cell->children[heightPaths[k][c]])
                finest = std::min(finest, child->depths[k]);
        cell->depths[k] = finest;
    }
}

Octree* RivelMesherImp::createOctree() {
    if (!m_inputVolume) return nullptr;
    Octree* tree = new Octree(m_inputVolume->bounds());
    if (m_sizingFieldInUse) ensureSizingOracle();
    adaptCell(tree->root());
    releaseSizingOracle();
    return tree;
}

void RivelMesherImp::balanceOctree() {
    if (!m_tree) return;
    OTCell* root = m_tree->root();
    computeDepths(root);
    // Directions -x, -y, -z look at the neighbour's +side depths, then +x, +y, +z at its -sides.
    const int directions[6] = {0, 2, 4, 1, 3, 5};
    const int facing[6] = {1, 3, 5, 0, 2, 4};
    std::deque<OTCell*> queue{root};
    while (!queue.empty()) {
        OTCell* cell = queue.front();
        queue.pop_front();
        if (cell->level == 0) continue;
        if (!cell->hasChildren()) {
            for (int i = 0; i < 6; ++i) {
                OTCell* n = m_tree->getNeighborAtLevel(cell, directions[i], cell->level);
                if (n && n->depths[facing[i]] <= cell->level - 2) {
                    cell->subdivide();
                    computeDepths(root);
                    break;
                }
            }
        }
        if (cell->hasChildren())
            for (OTCell* child : cell->children)
                if (child) queue.push_back(child);
    }
}

void RivelMesherImp::altBalanceOctree() {
    if (!m_tree) return;
    for (int b = 0; b < m_tree->nLevels; ++b) {
        for (OTCell* cell : m_tree->collectChildrenAtLevel(m_tree->root(), unsigned(b))) {
            const int step = 1 << cell->level;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        int nonZero = (i != 0) + (j != 0) + (k != 0);
                        if (nonZero != 1 && nonZero != 2) continue;
                        int x = cell->xLocCode + i * step, y = cell->yLocCode + j * step,
                            z = cell->zLocCode + k * step;
                        if (x < 0 || y < 0 || z < 0 || x >= m_tree->maxCode || y >= m_tree->maxCode ||
                            z >= m_tree->maxCode)
                            continue;
                        m_tree->addCellAtLevel(x, y, z, unsigned(b + 1));
                    }
        }
    }
}

bool RivelMesherImp::conformOctreeToDomain() {
    return m_tree ? conformCellToDomain(m_tree->root()) : false;
}

bool RivelMesherImp::conformCellToDomain(OTCell* cell) {
    if (!cell || !m_inputVolume) return false;
    cell->domainClass = domainClassOf(cell, truncatedFarCorner(m_inputVolume->bounds()));
    if (cell->domainClass != 3) return true;
    if (!cell->hasChildren()) cell->subdivide();
    if (cell->hasChildren())
        for (OTCell* child : cell->children) conformCellToDomain(child);
    return true;
}

Octree* RivelMesherImp::createOctreeBottomUp() {
    if (!m_inputVolume) return nullptr;
    Octree* tree = new Octree(m_inputVolume->bounds());
    if (!m_sizingFieldInUse) return tree;
    const vec3& size = m_inputVolume->bounds().size;
    const int W = int(size.x), H = int(size.y), D = int(size.z);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) (void)m_sizingFieldInUse->valueAt(x + 0.5, y + 0.5, z + 0.5);
    return tree;
}

// ---- the octree's cells as a mesh, for display

TetMesh* RivelMesherImp::createVisualizationBackgroundMesh() {
    if (!m_tree) return nullptr;
    releaseBackgroundMesh();
    // Cells for display, not a lattice: no stage may run on it.
    clearAllFlags();
    m_backgroundMesh = new TetMesh();
    createVisualizationTets(m_tree->root());
    emptyVertexMap();
    return m_backgroundMesh;
}

void RivelMesherImp::createVisualizationTets(OTCell* cell) {
    if (!cell) return;
    if (cell->hasChildren()) {
        for (OTCell* child : cell->children) createVisualizationTets(child);
        return;
    }
    Vertex* c[8];
    for (int i = 0; i < 8; ++i) c[i] = vertexForPosition(cornerOf(cell->bounds, CELL_VERT_COORDS[i]), true);
    TetMesh* mesh = m_backgroundMesh;
    mesh->createTet(c[0], c[1], c[2], c[5], cell->level);
    mesh->createTet(c[0], c[2], c[7], c[5], cell->level);
    mesh->createTet(c[0], c[2], c[3], c[7], cell->level);
    mesh->createTet(c[0], c[5], c[7], c[4], cell->level);
    mesh->createTet(c[2], c[7], c[5], c[6], cell->level);
}

} // namespace Rivel
