// Stage 1 of the mesher: the adaptive octree over the volume, its 2:1 balance, and the BCC
// lattice built over its leaves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>

#include "Parallel.h"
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
    // Held here until it is refined: refinement may run out of memory.
    std::unique_ptr<Octree> tree(new Octree(m_inputVolume->bounds()));
    adaptCell(tree->root());
    // Only the refinement asks the oracle; free its cells before the lattice takes memory.
    releaseSizingOracle();
    delete m_tree;
    m_tree = tree.release();
    balanceOctreeNew();

    releaseBackgroundMesh();
    clearFlagsAfterStage1();
    m_backgroundMesh = new TetMesh();
    m_backgroundMesh->volumeBounds = m_inputVolume->bounds();
    m_backgroundMesh->setThreadCount(m_threadCount);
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

using LatticeTable = RivelMesherImp::LatticeTable;

// Lattice positions in units of half a finest cell (the root's side / 8192): 0..8192 per axis,
// 14 bits each.
constexpr int KEY_BITS = 14;
constexpr std::uint64_t NO_KEY = ~std::uint64_t(0);

std::uint64_t keyOf(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    return x | (y << KEY_BITS) | (z << (2 * KEY_BITS));
}

// The key of a position, when it is a lattice position: a whole number of units on every axis,
// exactly (a negative zero is not one).
bool positionKey(const LatticeTable& table, const vec3& p, std::uint64_t& key) {
    std::uint64_t k[3];
    const double c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
        const double q = c[a] / table.unit;
        if (!(q >= 0 && q <= double(1 << (KEY_BITS - 1))) || std::signbit(c[a]) || q != std::floor(q) ||
            q * table.unit != c[a])
            return false;
        k[a] = std::uint64_t(q);
    }
    key = keyOf(k[0], k[1], k[2]);
    return true;
}

// The slot of the vertex with this key, or the empty slot where it belongs.
std::size_t slotFor(const std::vector<LatticeTable::Slot>& slots, std::uint64_t key) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = std::size_t((key * 0x9e3779b97f4a7c15ull) >> 20) & mask;
    while (slots[i].key != key && slots[i].key != NO_KEY) i = (i + 1) & mask;
    return i;
}

Vertex* findVertex(const LatticeTable& table, std::uint64_t key) {
    return table.slots[slotFor(table.slots, key)].vertex;
}

void growLatticeTable(LatticeTable& table) {
    std::vector<LatticeTable::Slot> larger(2 * table.slots.size(), LatticeTable::Slot{NO_KEY, nullptr});
    for (const LatticeTable::Slot& s : table.slots)
        if (s.key != NO_KEY) larger[slotFor(larger, s.key)] = s;
    table.slots.swap(larger);
}

Vertex* insertVertex(LatticeTable& table, std::uint64_t key, const vec3& p) {
    LatticeTable::Slot& slot = table.slots[slotFor(table.slots, key)];
    if (slot.key != NO_KEY) return slot.vertex;
    Vertex* v = new Vertex();
    v->pos = p;
    slot = LatticeTable::Slot{key, v};
    // At most half full, so that a probe ends soon.
    if (2 * ++table.count > table.slots.size()) growLatticeTable(table);
    return v;
}

// Positions built from the cells of an octree whose cube starts at the origin are sums of powers of
// two times the cube's side, which a double holds exactly; two different ones differ by at least
// side / 8192, far beyond vec3order's tolerance. There a position matches only itself.
bool latticeIsExact(const Octree* tree) {
    const BoundingBox& cube = tree->bounds;
    const double side = cube.size.x;
    auto isZero = [](double c) { return c == 0 && !std::signbit(c); };
    return isZero(cube.origin.x) && isZero(cube.origin.y) && isZero(cube.origin.z) &&
           std::isnormal(side / 16384.0) && cube.size.y == side && cube.size.z == side;
}

// A lattice point in lattice units.
struct Point {
    std::uint64_t x, y, z;
    std::uint64_t key() const { return keyOf(x, y, z); }
};

// A leaf's corner slots and centre in lattice units: its codes doubled, its side 2^(level + 1).
struct LeafKeys {
    explicit LeafKeys(const OTCell* cell)
        : x(std::uint64_t(cell->xLocCode) * 2), y(std::uint64_t(cell->yLocCode) * 2),
          z(std::uint64_t(cell->zLocCode) * 2), side(std::uint64_t(2) << cell->level) {}
    Point corner(const int offset[3]) const {
        return Point{x + std::uint64_t(offset[0]) * side, y + std::uint64_t(offset[1]) * side,
                     z + std::uint64_t(offset[2]) * side};
    }
    Point centre() const { return Point{x + side / 2, y + side / 2, z + side / 2}; }
    std::uint64_t x, y, z, side;
};

Point midpointOf(const Point& a, const Point& b) {
    return Point{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

Point faceCentreOf(const Point k[4]) {
    return Point{(k[0].x + k[1].x + k[2].x + k[3].x) / 4, (k[0].y + k[1].y + k[2].y + k[3].y) / 4,
                 (k[0].z + k[1].z + k[2].z + k[3].z) / 4};
}

std::vector<OTCell*> leavesBreadthFirst(Octree* tree) {
    std::vector<OTCell*> leaves;
    forEachLeafBreadthFirst(tree, [&leaves](OTCell* cell) { leaves.push_back(cell); });
    return leaves;
}

// The tets of one leaf, made through `lattice`: vertex(position, key, create) finds (or makes) the
// vertex at a point, and tet(a, b, c, d, case) makes a tet, in the order the lattice takes them.
template <class Lattice> void buildLeafTets(const Octree* tree, OTCell* cell, Lattice& lattice) {
    using Ref = typename Lattice::Ref;
    const LeafKeys keys(cell);
    Ref slot[9];
    vec3 pos[9];
    Point key[9];
    for (int i = 0; i < 8; ++i) {
        pos[i] = cornerOf(cell->bounds, SLOT_OFFSETS[i]);
        key[i] = keys.corner(SLOT_OFFSETS[i]);
        slot[i] = lattice.vertex(pos[i], key[i].key(), true);
    }
    pos[8] = cell->bounds.center();
    key[8] = keys.centre();
    slot[8] = lattice.vertex(pos[8], key[8].key(), true);
    const Ref Z = slot[8];

    for (int f = 0; f < 6; ++f) {
        OTCell* neighbor = tree->getNeighborAtLevel(cell, f, cell->level);
        Ref k[4];
        vec3 p[4];
        Point kk[4];
        for (int i = 0; i < 4; ++i) {
            const int c = FACE_VERTICES[f][i];
            k[i] = slot[c];
            p[i] = pos[c];
            kk[i] = key[c];
        }
        // A midpoint vertex exists exactly where a finer leaf has a corner.
        Ref mid[4];
        bool anyMid = false;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            mid[i] = lattice.vertex((p[i] + p[j]) * 0.5, midpointOf(kk[i], kk[j]).key(), false);
            anyMid = anyMid || mid[i];
        }
        const vec3 faceCentre = (((p[0] + p[1]) + p[2]) + p[3]) * 0.25;
        const std::uint64_t faceKey = faceCentreOf(kk).key();

        if (!neighbor) {
            // Boundary of the cube, or a coarser leaf across the face.
            Ref F = lattice.vertex(faceCentre, faceKey, true);
            if (!anyMid) {
                if (!FACE_DIAGONAL_BIT[f][cell->index()]) {
                    lattice.tet(Z, k[1], k[2], k[3], CaseDiagonal);
                    lattice.tet(Z, k[3], k[0], k[1], CaseDiagonal);
                } else {
                    lattice.tet(Z, k[0], k[1], k[2], CaseDiagonal);
                    lattice.tet(Z, k[2], k[3], k[0], CaseDiagonal);
                }
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                const Ref a = k[i], b = k[(i + 1) % 4], m = mid[i];
                if (!m) {
                    lattice.tet(Z, a, b, F, CaseFanEdge);
                } else {
                    lattice.tet(Z, a, m, F, CaseFanSplitEdge);
                    lattice.tet(Z, m, b, F, CaseFanSplitEdge);
                }
            }
        } else if (!neighbor->hasChildren()) {
            // A same-level leaf: the cell on the positive side builds both halves.
            if (f % 2 == 0) continue;
            const Ref N =
                lattice.vertex(neighbor->bounds.center(), LeafKeys(neighbor).centre().key(), false);
            const Ref F = lattice.vertex(faceCentre, faceKey, true);
            for (int i = 0; i < 4; ++i) {
                const Ref a = k[i], b = k[(i + 1) % 4], m = mid[i];
                if (SPLIT_ACROSS_CELLS) {
                    if (!m) {
                        lattice.tet(Z, a, b, F, CaseAcrossSameLevel);
                        lattice.tet(a, b, F, N, CaseAcrossSameLevel);
                    } else {
                        lattice.tet(Z, a, m, F, CaseAcrossSameLevelSplitEdge);
                        lattice.tet(a, m, F, N, CaseAcrossSameLevelSplitEdge);
                        lattice.tet(Z, m, b, F, CaseAcrossSameLevelSplitEdge);
                        lattice.tet(m, b, F, N, CaseAcrossSameLevelSplitEdge);
                    }
                } else if (!m) {
                    lattice.tet(Z, a, b, N, CaseAcrossSameLevel);
                } else {
                    lattice.tet(Z, a, m, N, CaseAcrossSameLevelSplitEdge);
                    lattice.tet(Z, m, b, N, CaseAcrossSameLevelSplitEdge);
                }
            }
        } else {
            // Finer leaves across the face: fan to their common corner at the face centre.
            const Ref F = lattice.vertex(faceCentre, faceKey, false);
            for (int i = 0; i < 4; ++i) {
                lattice.tet(Z, k[i], mid[i], F, CaseTowardsFiner);
                lattice.tet(Z, mid[i], k[(i + 1) % 4], F, CaseTowardsFiner);
            }
        }
    }
}

// The tets made at once, through the position map.
struct DirectLattice {
    using Ref = Vertex*;
    Ref vertex(const vec3& p, std::uint64_t, bool create) { return mesher.vertexForPosition(p, create); }
    void tet(Ref a, Ref b, Ref c, Ref d, int which) { mesh.createTet(a, b, c, d, which); }
    RivelMesherImp& mesher;
    TetMesh& mesh;
};

// A leaf's tets written down, on any thread, against the table that the vertex pass filled, to
// be made later in leaf order. The table only grows by the face centres that a leaf's tets make:
// each of them lies inside the face of that one leaf (two leaves of one level share their face
// centre, and only the one on the positive side asks for it), and no other leaf ever asks for
// it, so the leaf names it by its place in the list of new centres and it is made when the first
// of its tets is.
struct WrittenLattice {
    // A vertex of the table, or (odd) 2 * i + 1 for new centre i.
    using Ref = std::uintptr_t;
    struct WrittenTet {
        Ref v[4];
        int which;
    };
    Ref vertex(const vec3& p, std::uint64_t key, bool create) {
        const Ref found = Ref(findVertex(table, key));
        if (found || !create) return found;
        centres.push_back(p);
        return 2 * Ref(centres.size() - 1) + 1;
    }
    void tet(Ref a, Ref b, Ref c, Ref d, int which) { tets.push_back(WrittenTet{{a, b, c, d}, which}); }

    const LatticeTable& table;
    std::vector<WrittenTet> tets;
    std::vector<vec3> centres;
};

} // namespace

Vertex* RivelMesherImp::vertexForPosition(const vec3& position, bool create) {
    std::uint64_t key;
    // Only lattice positions are in the table; any other point goes through the map.
    if (!m_latticeTable.slots.empty() && positionKey(m_latticeTable, position, key)) {
        if (!create) return findVertex(m_latticeTable, key);
        return insertVertex(m_latticeTable, key, position);
    }
    vec3 key3 = position;
    auto warped = m_warpMap.find(position);
    if (warped != m_warpMap.end()) key3 = warped->second;
    auto found = m_vertexMap.find(key3);
    if (found != m_vertexMap.end()) return found->second;
    if (!create) return nullptr;
    Vertex* v = new Vertex();
    v->pos = key3;
    m_vertexMap.emplace(key3, v);
    return v;
}

void RivelMesherImp::emptyVertexMap() {
    // Vertices no tet took (face centres of diagonally split faces) never joined the mesh.
    for (const LatticeTable::Slot& s : m_latticeTable.slots)
        if (s.key != NO_KEY && s.vertex->index < 0) delete s.vertex;
    std::vector<LatticeTable::Slot>().swap(m_latticeTable.slots);
    m_latticeTable.count = 0;
    for (auto& entry : m_vertexMap)
        if (entry.second->index < 0) delete entry.second;
    m_vertexMap.clear();
}

void RivelMesherImp::createBackgroundVerts() {
    // A build that starts from an empty position map on an exact lattice finds its vertices by
    // their exact positions; the tolerance order would find the same ones.
    const bool exact =
        m_vertexMap.empty() && m_warpMap.empty() && m_latticeTable.slots.empty() && latticeIsExact(m_tree);
    if (exact) {
        m_latticeTable.slots.assign(1024, LatticeTable::Slot{NO_KEY, nullptr});
        m_latticeTable.unit = m_tree->bounds.size.x / 8192.0;
    }
    forEachLeafBreadthFirst(m_tree, [this, exact](OTCell* cell) {
        if (!exact) {
            for (const auto& offset : CELL_VERT_COORDS) vertexForPosition(cornerOf(cell->bounds, offset), true);
            vertexForPosition(cell->bounds.center(), true)->isCenter = true;
            return;
        }
        const LeafKeys keys(cell);
        for (const auto& offset : CELL_VERT_COORDS)
            insertVertex(m_latticeTable, keys.corner(offset).key(), cornerOf(cell->bounds, offset));
        insertVertex(m_latticeTable, keys.centre().key(), cell->bounds.center())->isCenter = true;
    });
}

void RivelMesherImp::createBackgroundTets() {
    TetMesh& mesh = *m_backgroundMesh;
    if (m_latticeTable.slots.empty()) {
        DirectLattice direct{*this, mesh};
        forEachLeafBreadthFirst(m_tree, [this, &direct](OTCell* cell) { buildLeafTets(m_tree, cell, direct); });
        return;
    }
    // On the table, the leaves' tets are written down in parallel, a round of leaves at a time,
    // and made in leaf order: the mesh is the one that making them leaf by leaf gives.
    const std::vector<OTCell*> leaves = leavesBreadthFirst(m_tree);
    const int threads = threadCount();
    constexpr size_t ROUND = 4096;
    std::vector<WrittenLattice> written;
    for (size_t first = 0; first < leaves.size(); first += ROUND) {
        const Chunks chunks(first, std::min(leaves.size(), first + ROUND), threads, 256);
        written.clear();
        for (int c = 0; c < chunks.count; ++c) written.push_back(WrittenLattice{m_latticeTable, {}, {}});
        parallelChunks(chunks, [&](size_t begin, size_t end, int c) {
            WrittenLattice& lattice = written[size_t(c)];
            for (size_t i = begin; i < end; ++i) buildLeafTets(m_tree, leaves[i], lattice);
        });
        for (WrittenLattice& lattice : written) {
            std::vector<Vertex*> made(lattice.centres.size(), nullptr);
            auto vertexOf = [&](WrittenLattice::Ref r) {
                if (!(r & 1)) return reinterpret_cast<Vertex*>(r);
                Vertex*& v = made[r >> 1];
                if (!v) {
                    v = new Vertex();
                    v->pos = lattice.centres[r >> 1];
                }
                return v;
            };
            for (const WrittenLattice::WrittenTet& t : lattice.tets) {
                Vertex* v[4];
                for (int i = 0; i < 4; ++i) v[i] = vertexOf(t.v[i]);
                mesh.createTet(v[0], v[1], v[2], v[3], t.which);
            }
        }
    }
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
