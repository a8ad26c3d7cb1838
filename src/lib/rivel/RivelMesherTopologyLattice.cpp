// The topology-respecting lattice: a refinement pass over the lattice octree, reached by no stage.
// Where a thin third material crosses a lattice segment (an edge, a centre-to-corner diagonal, a
// dual edge) close to one end, that end's warped position is recorded in the warp map, moving it
// into the layer; where the layer crosses elsewhere the cell is subdivided and its children are
// examined in turn.
#include <iostream>
#include <sstream>

#include "RivelMesherImp.h"

namespace Rivel {

namespace {

// How close to an end (as a fraction of the segment) both crossings must lie for a warp: the
// single-precision 0.2, and 1 minus it.
const double BETA = double(0.2f);
const double ONE_MINUS_BETA = 0.7999999970197678;

// A cell's centre is found when the searched point lies this close to it.
constexpr double CENTRE_TOLERANCE = 0.001;

// Corner k of a cell in the CELL_VERT_COORDS numbering.
vec3 cellCorner(const OTCell* cell, int k) {
    const vec3 lo = cell->bounds.minCorner();
    const vec3& s = cell->bounds.size;
    const int* unit = CELL_VERT_COORDS[k];
    return vec3(lo.x + unit[0] * s.x, lo.y + unit[1] * s.y, lo.z + unit[2] * s.z);
}

// Entry l (0..3) of row f of FACE_VERTICES, read as a CELL_VERT_COORDS corner. The rows list
// their corners in the lattice builder's slot numbering, so this reads the x faces as they are and
// swaps the y and z faces: the six rows still name the six faces, and the face dual edges of the
// y and z directions run to the edges of a face other than the one toward the neighbour.
vec3 cellFaceCorner(const OTCell* cell, int f, int l) {
    return cellCorner(cell, FACE_VERTICES[f][l]);
}

} // namespace

vec3 RivelMesherImp::truePosOfPos(const vec3& p) {
    const vec3 w = warpForPosition(p);
    return (w.x >= 0 && w.y >= 0 && w.z >= 0) ? w : p;
}

bool RivelMesherImp::posWasWarped(const vec3& p) {
    const vec3 w = warpForPosition(p);
    return w.x >= 0 && w.y >= 0 && w.z >= 0;
}

std::vector<OTCell*> RivelMesherImp::cellsAroundPos(const vec3& p) {
    std::vector<OTCell*> around;
    if (!m_tree) return around;
    OTCell* cell = m_tree->root();
    while (cell->hasChildren()) {
        if (length(cell->bounds.center() - p) < CENTRE_TOLERANCE) break;
        OTCell* next = nullptr;
        for (OTCell* child : cell->children) {
            if (child && child->bounds.contains(p)) {
                next = child;
                break;
            }
        }
        // A point outside the tree's box lies in no child.
        if (!next) return around;
        cell = next;
    }
    if (!(length(cell->bounds.center() - p) < CENTRE_TOLERANCE)) return around;
    std::cout << "Found root central cell" << std::endl;
    if (!cell->hasChildren()) return around;
    // From child i, always toward the centre: child 7 - i touches it at every level.
    for (int i = 0; i < 8; ++i) {
        OTCell* c = cell->children[i];
        while (c && c->hasChildren()) c = c->children[7 - i];
        if (c) around.push_back(c);
    }
    return around;
}

void RivelMesherImp::resetPosForCell(OTCell* cell) {
    for (int k = 0; k < 8; ++k) {
        const vec3 corner = cellCorner(cell, k);
        if (posWasWarped(corner)) m_warpMap.erase(corner);
    }
}

void RivelMesherImp::resetCellsAroundPos(const vec3& p) {
    for (OTCell* cell : cellsAroundPos(p)) {
        resetPosForCell(cell);
        cell->subdivide();
    }
}

bool RivelMesherImp::checkSafetyBetween(const vec3& p1, const vec3& p2, bool mayWarpFirst,
                                        bool mayWarpSecond) {
    if (!m_inputVolume) return true;
    const Volume& volume = *m_inputVolume;
    auto V = [&volume](const vec3& x, int m) { return double(volume.valueAt(x, m)); };

    const vec3 c = truePosOfPos(p1);
    const vec3 d = truePosOfPos(p2);
    const int a = volume.maxAt(c);
    const int b = volume.maxAt(d);
    if (a == b) return true;
    int i = -1;
    for (int m = 0; m < volume.numberOfMaterials() && i < 0; ++m)
        if (m != a && m != b) i = m;
    // Two materials only: nothing can pass between them.
    if (i < 0) return true;

    // The denominators below are positive: a dominates at c and b at d, and each crossing is
    // computed only when i beats the dominating material at the other end.
    double ac = -1;
    bool acValid = false;
    if (V(d, i) > V(d, a)) {
        const double t = (V(c, a) - V(c, i)) / (V(d, i) - V(d, a) + V(c, a) - V(c, i));
        const vec3 q = (1 - t) * c + t * d;
        if ((1 - t) * V(c, a) + t * V(d, a) > V(q, b) && t >= 0 && t <= 1) {
            ac = t;
            acValid = true;
        }
    }
    if (V(c, i) <= V(c, b)) return true;
    const double t = (V(c, i) - V(c, b)) / (V(d, b) - V(d, i) + V(c, i) - V(c, b));
    const vec3 q = (1 - t) * c + t * d;
    if (!((1 - t) * V(c, i) + t * V(d, i) > V(q, a))) return true;
    if (!(t >= 0 && t <= 1)) return true;
    const double bc = t;
    if (!acValid) return true;

    // Both crossings lie on the segment. Numbers in the default format whatever std::cout was set to.
    std::ostringstream line;
    auto print = [&line] {
        std::cout << line.str() << std::endl;
        line.str("");
    };
    // The end to move is already a warped one: the cells around it start over, finer.
    auto alreadyWarped = [&](const vec3& p, const char* which) {
        std::cout << "BUT " << which << " already warped, can't fix." << std::endl;
        resetCellsAroundPos(p);
        return false;
    };

    if (ac < BETA && bc < BETA) {
        line << "both 'ac' and 'bc' within beta range " << BETA << ". "
             << "ac = " << ac << ", bc = " << bc << ", beta = " << BETA;
        print();
        if (p1 != c) return alreadyWarped(p1, "v1");
        if (!mayWarpFirst) return false;
        const double s = (ac + bc) / 2;
        setWarpForPosition(c, (1 - s) * c + s * d);
        return true;
    }
    if (ac < BETA && BETA <= bc) {
        line << "only 'ac' within beta range " << BETA;
        print();
        if (p1 != c) return alreadyWarped(p1, "v1");
        if (!mayWarpFirst) return false;
        const double s = (ac + BETA) / 2;
        setWarpForPosition(c, (1 - s) * c + s * d);
        return true;
    }
    if (1 - ac < BETA && 1 - bc < BETA) {
        line << "both 'ac' and 'bc' within beta range " << ONE_MINUS_BETA << "."
             << "beta = " << ONE_MINUS_BETA << ", ac = " << ac << ", bc = " << bc;
        print();
        if (p2 != d) return alreadyWarped(p2, "v2");
        if (!mayWarpSecond) return false;
        const double s = (ac + bc) / 2;
        setWarpForPosition(d, (1 - s) * c + s * d);
        return true;
    }
    if (1 - bc < BETA && BETA <= 1 - ac) {
        line << "only 'bc' within beta range " << ONE_MINUS_BETA;
        print();
        if (p2 != d) return alreadyWarped(p2, "v2");
        if (!mayWarpSecond) return false;
        const double s = (bc + ONE_MINUS_BETA) / 2;
        setWarpForPosition(d, (1 - s) * c + s * d);
        return true;
    }
    return false;
}

void RivelMesherImp::createWarpedVertices(OTCell* cell) {
    vec3 centre(0, 0, 0);
    for (int k = 0; k < 8; ++k) centre = centre + 0.125 * truePosOfPos(cellCorner(cell, k));
    setWarpForPosition(cell->bounds.center(), centre);
    for (int f = 0; f < 6; ++f) {
        vec3 plain(0, 0, 0), warped(0, 0, 0);
        for (int l = 0; l < 4; ++l) {
            const vec3 corner = cellFaceCorner(cell, f, l);
            plain = plain + 0.25 * corner;
            warped = warped + 0.25 * truePosOfPos(corner);
        }
        setWarpForPosition(plain, warped);
    }
}

void RivelMesherImp::makeCellRespectTopology(OTCell* cell) {
    if (!cell) return;
    if (cell->hasChildren()) {
        for (OTCell* child : cell->children) makeCellRespectTopology(child);
        return;
    }

    const vec3 centre = cell->bounds.center();
    bool safe = true;
    const char* suffix = "";
    bool edgeFailed = false;

    for (int e = 0; e < 12 && safe; ++e)
        safe = checkSafetyBetween(cellCorner(cell, CELL_EDGE_VERTS[e][0]),
                                  cellCorner(cell, CELL_EDGE_VERTS[e][1]), true, true);
    if (!safe) edgeFailed = true;

    if (safe) {
        for (int k = 0; k < 8 && safe; ++k)
            safe = checkSafetyBetween(centre, cellCorner(cell, k), true, true);
        if (!safe) suffix = " for diagonal";
    }

    // A same-level neighbour (or one a level finer, which the lookup never returns) across each face.
    auto neighbourAcross = [&](int direction) -> OTCell* {
        OTCell* n = m_tree ? m_tree->getNeighborAtLevel(cell, direction, cell->level) : nullptr;
        if (n && (n->level == cell->level || n->level == cell->level - 1)) return n;
        return nullptr;
    };

    if (safe) {
        for (int d = 0; d < 6 && safe; ++d) {
            const OTCell* n = neighbourAcross(d);
            if (n) safe = checkSafetyBetween(centre, 0.5 * (centre + n->bounds.center()), true, true);
        }
        if (!safe) suffix = "  DUAL EDGE!! ";
    }

    if (safe) {
        // From the midpoint of the two centres to the edge midpoints of row k's face.
        for (int k = 0; k < 6 && safe; ++k) {
            const OTCell* n = neighbourAcross(k);
            if (!n) continue;
            const vec3 x = 0.5 * (centre + n->bounds.center());
            for (int l = 0; l < 4 && safe; ++l)
                safe = checkSafetyBetween(
                    x, 0.5 * (cellFaceCorner(cell, k, l) + cellFaceCorner(cell, k, (l + 1) % 4)), true, true);
        }
        if (!safe) suffix = " face dual edge.. ";
    }

    if (safe) return;
    std::cout << "Subdividing to respect topology: Level " << unsigned(cell->level) << suffix << std::endl;
    cell->subdivide();
    if (edgeFailed) createWarpedVertices(cell);
    if (cell->hasChildren())
        for (OTCell* child : cell->children) makeCellRespectTopology(child);
}

void RivelMesherImp::subdivideTreeToTopology() {
    if (!m_tree || !m_inputVolume) return;
    for (OTCell* leaf : m_tree->getAllLeaves()) makeCellRespectTopology(leaf);
}

} // namespace Rivel
