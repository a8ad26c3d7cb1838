// Stage 1 of the mesher: the adaptive octree over the volume, its 2:1 balance, and the BCC
// lattice built over its leaves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>

#include "RivelMesherImp.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "Util.h"

namespace Rivel {

const bool SPLIT_ACROSS_CELLS = true;

// [face][k]: face corners in the tet builder's slot numbering, cyclic around the face.
const int FACE_VERTICES[6][4] = {{0, 3, 7, 4}, {5, 6, 2, 1}, {4, 5, 1, 0},
                                 {3, 2, 6, 7}, {0, 1, 2, 3}, {7, 6, 5, 4}};

// [face][slot in parent]: 1 the diagonal k0-k2, 0 the diagonal k1-k3.
const bool FACE_DIAGONAL_BIT[6][8] = {{1, 1, 0, 0, 0, 0, 1, 1}, {0, 0, 1, 1, 1, 1, 0, 0},
                                      {0, 1, 0, 1, 1, 0, 1, 0}, {1, 0, 1, 0, 0, 1, 0, 1},
                                      {1, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1, 1, 0}};

// [corner]: unit offset of the corner in the vertex builder's numbering.
const int CELL_VERT_COORDS[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                    {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// [edge]: the two corners (CELL_VERT_COORDS numbering) of each cell edge.
const int CELL_EDGE_VERTS[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// [direction]: the opposite direction.
const int heightPairs[20] = {1, 0, 3, 2, 5, 4, 9, 8, 7, 6, 13, 12, 11, 10, 17, 16, 15, 14, 0, 0};

// [direction]: child slots on the cell's side in that direction.
const int heightPaths[18][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 2, 1, 3},
                                {4, 6, 5, 7}, {0, 4, 0, 4}, {1, 5, 1, 5}, {2, 6, 2, 6}, {3, 7, 3, 7},
                                {0, 2, 0, 2}, {1, 3, 1, 3}, {4, 6, 4, 6}, {5, 7, 5, 7}, {0, 1, 0, 1},
                                {2, 3, 2, 3}, {4, 5, 4, 5}, {6, 7, 6, 7}};

namespace {
// [slot]: unit offset of corner slot 0..7 of the tet builder (slot 8 is the centre).
constexpr int SLOT_OFFSETS[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Construction cases, stored as the lattice tets' material until the stencil stage.
enum LatticeCase {
    CaseAcrossSameLevel = 0,
    CaseAcrossSameLevelSplitEdge = 1,
    CaseFanEdge = 2,
    CaseFanSplitEdge = 3,
    CaseTowardsFiner = 4,
    CaseDiagonal = 5
};

// Leaves breadth first from the root, children in slot order: coarser leaves come first.
template <typename Visit> void forEachLeafBreadthFirst(Octree* tree, Visit visit) {
    std::deque<OTCell*> queue{tree->root()};
    while (!queue.empty()) {
        OTCell* cell = queue.front();
        queue.pop_front();
        if (cell->hasChildren()) {
            for (OTCell* child : cell->children)
                if (child) queue.push_back(child);
        } else {
            visit(cell);
        }
    }
}
} // namespace

vec3 cornerOf(const BoundingBox& box, const int offset[3]) {
    return box.origin + vec3(offset[0] * box.size.x, offset[1] * box.size.y, offset[2] * box.size.z);
}

// 2 wholly outside the truncated domain box, 1 inside it, 3 straddling its far faces.
int domainClassOf(const OTCell* cell, const vec3& E) {
    const vec3 lo = cell->bounds.minCorner();
    const vec3 hi = cell->bounds.maxCorner();
    if (lo.x >= E.x || lo.y >= E.y || lo.z >= E.z) return 2;
    if (E.x >= hi.x && E.y >= hi.y && E.z >= hi.z) return 1;
    return 3;
}

int heightForPath(OTCell* cell, int path, int recursionDepth) {
    if (recursionDepth == 2 || !cell->hasChildren()) return 1;
    int highest = 0;
    for (int k = 0; k < 4; ++k) {
        OTCell* child = cell->children[heightPaths[path][k]];
        if (child) highest = std::max(highest, heightForPath(child, path, recursionDepth + 1));
    }
    return 1 + highest;
}

// ---- stage 1

TetMesh* RivelMesherImp::createBackgroundMesh() {
    if (!stageInputsReady(1)) return nullptr;

    m_sizingFieldInUse = m_inputVolume->getSizingField();
    if (!m_sizingFieldInUse) {
        std::cout << "Creating sizing field... " << std::flush;
        ScalarField<float>* field = SizingFieldCreator::createSizingFieldFromVolume(
            m_inputVolume, 5.0f, 2.0f, 1.0f, 0, true, threadCount());
        std::cout << "Done." << std::endl;
        if (!field) {
            std::cerr << "Cannot create background mesh: no sizing field could be computed." << std::endl;
            return nullptr;
        }
        m_sizingFieldInUse = field;
        // The volume is documented to receive the computed field; it is never a const object.
        const_cast<Volume*>(m_inputVolume)->setSizingField(field);
    }

    ensureSizingOracle();
    if (!latticeFits()) {
        releaseSizingOracle();
        return nullptr;
    }
    Octree* tree = new Octree(m_inputVolume->bounds());
    adaptCell(tree->root());
    // Only the refinement asks the oracle; free its cells before the lattice takes memory.
    releaseSizingOracle();
    delete m_tree;
    m_tree = tree;
    balanceOctreeNew();

    releaseBackgroundMesh();
    clearFlagsAfterStage1();
    m_backgroundMesh = new TetMesh();
    m_backgroundMesh->volumeBounds = m_inputVolume->bounds();
    createBackgroundVerts();
    createBackgroundTets();
    emptyVertexMap();
    m_backgroundMeshCreated = true;

    std::cout << "Background mesh contains\n\t" << m_backgroundMesh->verts.size() << " verts, "
              << m_backgroundMesh->tets.size() << " tets." << std::endl;
    std::cout << "Saving background mesh to file." << std::endl;
    m_backgroundMesh->writeNodeEle("background", true, false, false);
    return m_backgroundMesh;
}

namespace {

std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Lattice positions are multiples of a power of two times the root's side: their low mantissa
// bits are zero, so the bits are mixed before they pick a slot.
std::size_t slotHash(const vec3& p) {
    std::uint64_t h = bitsOf(p.x) * 0x9e3779b97f4a7c15ull;
    h = (h ^ (h >> 29) ^ bitsOf(p.y)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 31) ^ bitsOf(p.z)) * 0x94d049bb133111ebull;
    return std::size_t(h ^ (h >> 32));
}

bool samePosition(const vec3& a, const vec3& b) {
    return bitsOf(a.x) == bitsOf(b.x) && bitsOf(a.y) == bitsOf(b.y) && bitsOf(a.z) == bitsOf(b.z);
}

// The slot of the vertex at p, or the empty slot where it belongs.
Vertex*& latticeSlot(std::vector<Vertex*>& slots, const vec3& p) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slotHash(p) & mask;
    while (slots[i] && !samePosition(slots[i]->pos, p)) i = (i + 1) & mask;
    return slots[i];
}

void growLatticeTable(std::vector<Vertex*>& slots) {
    std::vector<Vertex*> larger(2 * slots.size(), nullptr);
    for (Vertex* v : slots)
        if (v) latticeSlot(larger, v->pos) = v;
    slots.swap(larger);
}

// Positions built from the cells of an octree whose cube starts at the origin are sums of powers of
// two times the cube's side, which a double holds exactly; two different ones differ by at least
// side / 8192, far beyond vec3order's tolerance. There a position matches only itself.
bool latticeIsExact(const Octree* tree) {
    const BoundingBox& cube = tree->bounds;
    const double side = cube.size.x;
    return bitsOf(cube.origin.x) == 0 && bitsOf(cube.origin.y) == 0 && bitsOf(cube.origin.z) == 0 &&
           std::isnormal(side / 16384.0) && cube.size.y == side && cube.size.z == side;
}

} // namespace

Vertex* RivelMesherImp::vertexForPosition(const vec3& position, bool create) {
    if (!m_latticeTable.slots.empty()) {
        Vertex*& slot = latticeSlot(m_latticeTable.slots, position);
        if (slot || !create) return slot;
        Vertex* v = new Vertex();
        v->pos = position;
        slot = v;
        // At most half full, so that a probe ends soon.
        if (2 * ++m_latticeTable.count > m_latticeTable.slots.size()) growLatticeTable(m_latticeTable.slots);
        return v;
    }
    vec3 key = position;
    auto warped = m_warpMap.find(position);
    if (warped != m_warpMap.end()) key = warped->second;
    auto found = m_vertexMap.find(key);
    if (found != m_vertexMap.end()) return found->second;
    if (!create) return nullptr;
    Vertex* v = new Vertex();
    v->pos = key;
    m_vertexMap.emplace(key, v);
    return v;
}

void RivelMesherImp::emptyVertexMap() {
    // Vertices no tet took (face centres of diagonally split faces) never joined the mesh.
    for (Vertex* v : m_latticeTable.slots)
        if (v && v->index < 0) delete v;
    std::vector<Vertex*>().swap(m_latticeTable.slots);
    m_latticeTable.count = 0;
    for (auto& entry : m_vertexMap)
        if (entry.second->index < 0) delete entry.second;
    m_vertexMap.clear();
}

void RivelMesherImp::createBackgroundVerts() {
    // A build that starts from an empty position map on an exact lattice finds its vertices by
    // their exact positions; the tolerance order would find the same ones.
    if (m_vertexMap.empty() && m_warpMap.empty() && m_latticeTable.slots.empty() && latticeIsExact(m_tree))
        m_latticeTable.slots.assign(1024, nullptr);
    forEachLeafBreadthFirst(m_tree, [this](OTCell* cell) {
        for (const auto& offset : CELL_VERT_COORDS) vertexForPosition(cornerOf(cell->bounds, offset), true);
        vertexForPosition(cell->bounds.center(), true)->isCenter = true;
    });
}

void RivelMesherImp::createBackgroundTets() {
    TetMesh* mesh = m_backgroundMesh;
    forEachLeafBreadthFirst(m_tree, [this, mesh](OTCell* cell) {
        Vertex* slot[9];
        for (int i = 0; i < 8; ++i)
            slot[i] = vertexForPosition(cornerOf(cell->bounds, SLOT_OFFSETS[i]), true);
        slot[8] = vertexForPosition(cell->bounds.center(), true);
        Vertex* Z = slot[8];

        for (int f = 0; f < 6; ++f) {
            OTCell* neighbor = m_tree->getNeighborAtLevel(cell, f, cell->level);
            Vertex* k[4];
            for (int i = 0; i < 4; ++i) k[i] = slot[FACE_VERTICES[f][i]];
            // A midpoint vertex exists exactly where a finer leaf has a corner.
            Vertex* mid[4];
            bool anyMid = false;
            for (int i = 0; i < 4; ++i) {
                mid[i] = vertexForPosition((k[i]->pos + k[(i + 1) % 4]->pos) * 0.5, false);
                anyMid = anyMid || mid[i];
            }
            const vec3 faceCentre = (((k[0]->pos + k[1]->pos) + k[2]->pos) + k[3]->pos) * 0.25;

            if (!neighbor) {
                // Boundary of the cube, or a coarser leaf across the face.
                Vertex* F = vertexForPosition(faceCentre, true);
                if (!anyMid) {
                    if (!FACE_DIAGONAL_BIT[f][cell->index()]) {
                        mesh->createTet(Z, k[1], k[2], k[3], CaseDiagonal);
                        mesh->createTet(Z, k[3], k[0], k[1], CaseDiagonal);
                    } else {
                        mesh->createTet(Z, k[0], k[1], k[2], CaseDiagonal);
                        mesh->createTet(Z, k[2], k[3], k[0], CaseDiagonal);
                    }
                    continue;
                }
                for (int i = 0; i < 4; ++i) {
                    Vertex *a = k[i], *b = k[(i + 1) % 4], *m = mid[i];
                    if (!m) {
                        mesh->createTet(Z, a, b, F, CaseFanEdge);
                    } else {
                        mesh->createTet(Z, a, m, F, CaseFanSplitEdge);
                        mesh->createTet(Z, m, b, F, CaseFanSplitEdge);
                    }
                }
            } else if (!neighbor->hasChildren()) {
                // A same-level leaf: the cell on the positive side builds both halves.
                if (f % 2 == 0) continue;
                Vertex* N = vertexForPosition(neighbor->bounds.center(), false);
                Vertex* F = vertexForPosition(faceCentre, true);
                for (int i = 0; i < 4; ++i) {
                    Vertex *a = k[i], *b = k[(i + 1) % 4], *m = mid[i];
                    if (SPLIT_ACROSS_CELLS) {
                        if (!m) {
                            mesh->createTet(Z, a, b, F, CaseAcrossSameLevel);
                            mesh->createTet(a, b, F, N, CaseAcrossSameLevel);
                        } else {
                            mesh->createTet(Z, a, m, F, CaseAcrossSameLevelSplitEdge);
                            mesh->createTet(a, m, F, N, CaseAcrossSameLevelSplitEdge);
                            mesh->createTet(Z, m, b, F, CaseAcrossSameLevelSplitEdge);
                            mesh->createTet(m, b, F, N, CaseAcrossSameLevelSplitEdge);
                        }
                    } else if (!m) {
                        mesh->createTet(Z, a, b, N, CaseAcrossSameLevel);
                    } else {
                        mesh->createTet(Z, a, m, N, CaseAcrossSameLevelSplitEdge);
                        mesh->createTet(Z, m, b, N, CaseAcrossSameLevelSplitEdge);
                    }
                }
            } else {
                // Finer leaves across the face: fan to their common corner at the face centre.
                Vertex* F = vertexForPosition(faceCentre, false);
                for (int i = 0; i < 4; ++i) {
                    mesh->createTet(Z, k[i], mid[i], F, CaseTowardsFiner);
                    mesh->createTet(Z, mid[i], k[(i + 1) % 4], F, CaseTowardsFiner);
                }
            }
        }
    });
}

AbstractScalarField* RivelMesherImp::createSizingField() {
    if (!m_inputVolume) return nullptr;
    std::cout << "Creating sizing field... " << std::flush;
    ScalarField<float>* field = SizingFieldCreator::createSizingFieldFromVolume(m_inputVolume, 5.0f, 2.0f,
                                                                                1.0f, 0, true, threadCount());
    std::cout << "Done." << std::endl;
    return field;
}

void RivelMesherImp::setBackgroundMesh(TetMesh* mesh) {
    if (mesh != m_backgroundMesh) releaseBackgroundMesh();
    clearAllFlags();
    if (!mesh) return;
    m_backgroundMesh = mesh;
    // The caller gave the mesh and keeps it.
    m_backgroundMeshHandedOut = true;
    m_backgroundMeshCreated = true;
    std::cout << "New background mesh set." << std::endl;
    std::cout << "Background mesh contains\n\t" << mesh->verts.size() << " verts, " << mesh->tets.size()
              << " tets." << std::endl;
}

vec3 RivelMesherImp::warpForPosition(const vec3& position) {
    auto found = m_warpMap.find(position);
    return found == m_warpMap.end() ? vec3(-1, -1, -1) : found->second;
}

void RivelMesherImp::setWarpForPosition(const vec3& position, const vec3& warpedPosition) {
    if (GRID_WARPING) m_warpMap[position] = warpedPosition;
}

// ---- octree

void RivelMesherImp::adaptCell(OTCell* cell) {
    if (!cell) return;
    cell->domainClass = domainClassOf(cell, truncatedFarCorner(m_inputVolume->bounds()));
    // The oracle answers 1e10 outside the domain and below its own leaves: no split there.
    double limit = m_sizingOracle ? double(float(m_sizingOracle->getMinLFS(cell->xLocCode, cell->yLocCode,
                                                                           cell->zLocCode, cell->level)))
                                  : SizingFieldOracle::NoLimit;
    if (cell->bounds.size.x > limit) cell->subdivide();
    if (cell->hasChildren())
        for (OTCell* child : cell->children) adaptCell(child);
}

void RivelMesherImp::balanceOctreeNew() {
    // One pass can leave a leaf beside leaves two levels finer: a split late in the pass can
    // unbalance a coarser leaf that was already tested. Passes repeat until one splits nothing.
    while (balanceOctreePass() > 0) {
    }
}

int RivelMesherImp::balanceOctreePass() {
    if (!m_tree) return 0;
    std::deque<OTCell*> queue{m_tree->root()};
    std::vector<OTCell*> stack; // finest leaves end up on top
    while (!queue.empty()) {
        OTCell* cell = queue.front();
        queue.pop_front();
        if (cell->level == 0) continue;
        if (cell->hasChildren()) {
            for (OTCell* child : cell->children)
                if (child) queue.push_back(child);
        } else {
            stack.push_back(cell);
        }
    }

    int splits = 0;
    while (!stack.empty()) {
        OTCell* cell = stack.back();
        stack.pop_back();
        if (cell->level == 0) continue;
        bool split = false;
        if (!cell->hasChildren()) {
            for (int d = 0; d < 18 && !split; ++d) {
                OTCell* n = m_tree->getNeighborAtLevel(cell, d, cell->level);
                if (n && heightForPath(n, heightPairs[d], 0) >= 3) {
                    cell->subdivide();
                    split = true;
                }
            }
            if (split) ++splits;
        }
        // The children of a split are tested next.
        if (cell->hasChildren())
            for (OTCell* child : cell->children)
                if (child) stack.push_back(child);
    }
    return splits;
}

} // namespace Rivel
