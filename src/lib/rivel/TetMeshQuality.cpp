// Dihedral-angle quality and the removal of unwanted tets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "InterfacePoints.h"
#include "TetMesh.h"

namespace Rivel {

namespace {

// The six face pairs, always visited in this order.
constexpr int FACE_PAIRS[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Outward unit normal of face i (opposite vertex i), from root positions. A face of zero area
// gives NaN components: normalize does not test the length.
void outwardNormals(const Tet* t, vec3 n[4]) {
    for (int i = 0; i < 4; ++i) {
        const vec3& a = t->verts[faceCorner(i, 0)]->rootPos();
        const vec3& b = t->verts[faceCorner(i, 1)]->rootPos();
        const vec3& c = t->verts[faceCorner(i, 2)]->rootPos();
        n[i] = normalize(cross(b - a, c - a));
        vec3 d = normalize(t->verts[i]->rootPos() - a);
        if (dot(d, n[i]) > 0) n[i] = -1 * n[i];
    }
}

// In degrees. The shortened constant is kept: stored quality figures were made with it.
double dihedral(const vec3& ni, const vec3& nj) {
    double c = dot(ni, nj);
    if (c < -1) c = -1;
    if (c > 1) c = 1;
    return (std::acos(c) * 180) / (-3.14159265) + 180;
}

} // namespace

float Tet::minAngle() const {
    vec3 n[4];
    outwardNormals(this, n);
    float running = 180;
    for (const auto& p : FACE_PAIRS) {
        double angle = dihedral(n[p[0]], n[p[1]]);
        if (double(running) > angle) running = float(angle);
    }
    return running;
}

float Tet::maxAngle() const {
    vec3 n[4];
    outwardNormals(this, n);
    float running = 0;
    for (const auto& p : FACE_PAIRS) {
        double angle = dihedral(n[p[0]], n[p[1]]);
        if (angle > double(running)) running = float(angle);
    }
    return running;
}

double TetMesh::computeAngles() {
    float lowest = 180, highest = 0;
    small_angle_tets = 0;
    for (Tet* t : tets) {
        vec3 n[4];
        outwardNormals(t, n);
        bool small = false;
        for (const auto& p : FACE_PAIRS) {
            double e = dihedral(n[p[0]], n[p[1]]);
            float f = float(e);
            // A flat tet has an angle of 0, or undefined ones: it counts as small too.
            small = small || !(e >= SMALL_ANGLE);
            if (double(lowest) > e) lowest = f;
            if (e > double(highest)) {
                highest = f;
                if (f == 180.0f) {
                    t->bad = 1;
                    std::cout << "bad tet, vert orders { " << rootOrder(t->verts[0]) << ", "
                              << rootOrder(t->verts[1]) << ", " << rootOrder(t->verts[2]) << ", "
                              << rootOrder(t->verts[3]) << " } " << std::endl;
                    std::cout << "\t vertex positions: {" << t->verts[0]->rootPos() << ", "
                              << t->verts[1]->rootPos() << ", " << t->verts[2]->rootPos() << ", "
                              << t->verts[3]->rootPos() << "} " << std::endl;
                    std::cout << "\t exterior?: {" << int(t->verts[0]->exterior) << ", "
                              << int(t->verts[1]->exterior) << ", " << int(t->verts[2]->exterior) << ", "
                              << int(t->verts[3]->exterior) << "} " << std::endl;
                }
            }
        }
        small_angle_tets += small;
    }
    min_angle = lowest;
    max_angle = highest;
    return highest;
}

std::vector<Tet*>::iterator TetMesh::removeTet(std::vector<Tet*>::iterator position) {
    Tet* t = *position;
    for (Vertex* v : t->verts) {
        auto it = std::find(v->tets.begin(), v->tets.end(), t);
        if (it != v->tets.end()) v->tets.erase(it);
    }
    return tets.erase(position);
}

void TetMesh::removeTet(int) {}

template <typename Test> size_t TetMesh::removeTetsWhere(Test removes, bool verbose) {
    const size_t before = tets.size();
    for (auto it = tets.begin(); it != tets.end();) {
        if (!removes(*it)) {
            ++it;
            continue;
        }
        Tet* t = *it;
        it = removeTet(it);
        // Nothing refers to a removed tet once the adjacency is rebuilt below.
        delete t;
    }
    for (size_t j = 0; j < tets.size(); ++j) tets[j]->index = int(j);
    constructFaces();
    constructBottomUpIncidences(verbose);
    return before - tets.size();
}

void TetMesh::removeExternalTets() {
    // A mesh the mesher made knows its volume's box, and its vertices outside the box carry the
    // exterior label: the tets of that label are what lies outside the box, and taking them all
    // leaves a closed mesh that ends where the materials meet the exterior, on the box.
    const BoundingBox& box = volumeBounds;
    int exteriorLabel = -1;
    if (box.size.x > 0 && box.size.y > 0 && box.size.z > 0)
        for (const Vertex* v : verts)
            if (v->exterior && !v->parent) {
                exteriorLabel = v->label;
                break;
            }
    size_t removed = removeTetsWhere(
        [exteriorLabel](const Tet* t) {
            if (exteriorLabel >= 0) return int(std::uint8_t(t->material)) == exteriorLabel;
            return t->verts[0]->exterior && t->verts[1]->exterior && t->verts[2]->exterior &&
                   t->verts[3]->exterior;
        },
        false);
    std::cout << "Removed " << removed << " external tets from mesh." << std::endl;
}

void TetMesh::removeLockedTets() {
    // A vertex is free when one of its edges carries a genuine cut; a cut snapped onto a lattice
    // vertex has a root of order 0 and does not count.
    auto touchesCut = [](const Vertex* v) {
        for (const HalfEdge* e : v->halfEdges)
            if (isCut(e->cut)) return true;
        return false;
    };
    size_t removed = removeTetsWhere(
        [&](const Tet* t) {
            return !touchesCut(t->verts[0]) && !touchesCut(t->verts[1]) && !touchesCut(t->verts[2]) &&
                   !touchesCut(t->verts[3]);
        },
        false);
    std::cout << "Removed " << removed << " locked tets from mesh." << std::endl;
}

void TetMesh::removeMaterial(int m) {
    size_t removed = removeTetsWhere([m](const Tet* t) { return int(t->material) == m; }, false);
    std::cout << "Removed " << removed << " material " << m << " tets from mesh." << std::endl;
}

void TetMesh::removeOutsideBox(BoundingBox& box) {
    size_t removed = removeTetsWhere(
        [&box](const Tet* t) {
            for (const Vertex* v : t->verts)
                if (box.contains(v->rootPos())) return false;
            return true;
        },
        true);
    std::cout << "Removed " << removed << " tets from outside the bounds: [" << box.origin.toString()
              << " to " << box.maxCorner().toString() << std::endl;
}

} // namespace Rivel
