/*
 * Builds tets, ties them to their corner vertices and owns both until the mesh is destroyed.
 * Making a tet enters it in each corner's list, and the adjacency passes find neighbours by
 * scanning those lists. The indices given here are positions in the mesh's arrays, by which face
 * records name tets and vertices.
 */
#include "TetMesh.h"

#include <iostream>
#include <unordered_set>

namespace Rivel {

// Row i is the face opposite corner i, wound so that its normal points towards corner i when the
// volume is positive.
const int VERT_FACE_LIST[4][3] = {{1, 2, 3}, {2, 0, 3}, {3, 0, 1}, {0, 2, 1}};

const int TET_EDGE_VERTS[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

Tet::Tet()
    : quadruple(nullptr), verts{}, tets{}, faces{}, index(0), parent(-1), material(-1), evaluated(0),
      stenciled(0), bad(0) {}

Tet::Tet(Vertex* v0, Vertex* v1, Vertex* v2, Vertex* v3, int m) : Tet() {
    verts[0] = v0;
    verts[1] = v1;
    verts[2] = v2;
    verts[3] = v3;
    material = std::int8_t(m);
    for (Vertex* v : verts) v->tets.push_back(this);
}

// The sign gives the orientation: corners (1,0,0), (0,1,0), (0,0,1), (0,0,0) give 1/6, and
// swapping any two gives -1/6.
double Tet::volume() const {
    const vec3& p0 = verts[0]->rootPos();
    const vec3& p1 = verts[1]->rootPos();
    const vec3& p2 = verts[2]->rootPos();
    const vec3& p3 = verts[3]->rootPos();
    return dot(p0 - p3, cross(p1 - p3, p2 - p3)) / 6.0;
}

TetMesh::TetMesh() : halfFaces(nullptr), min_angle(0), max_angle(0), small_angle_tets(0), time(0) {}

TetMesh::TetMesh(const std::vector<Vertex*>& v, const std::vector<Tet*>& t) : TetMesh() {
    verts = v;
    tets = t;
    computeBounds();
}

TetMesh::~TetMesh() {
    releaseFaces();
    std::cout << "TetMesh Going out of scope" << std::endl;
    if (!interfacePoints.empty()) {
        // Those the stencil stage put into `verts` go with the vertices below.
        std::unordered_set<const Vertex*> inVerts(verts.begin(), verts.end());
        for (Vertex* v : interfacePoints)
            if (!inVerts.count(v)) delete v;
    }
    for (Vertex* v : verts) delete v;
    for (Tet* t : tets) delete t;
    for (Vertex* v : m_unusedVertices) delete v;
}

// Takes ownership: the destructor deletes these as well as `verts`, so no vertex may be in both.
void TetMesh::keepUnusedVertices(const std::vector<Vertex*>& unused) {
    m_unusedVertices.insert(m_unusedVertices.end(), unused.begin(), unused.end());
}

void TetMesh::computeBounds() {
    // Starting from zero keeps the origin in the box: vertices spanning 2 to 5 on an axis give 0
    // to 5.
    vec3 lo(0, 0, 0), hi(0, 0, 0);
    for (Vertex* v : verts) {
        if (!v) continue;
        const vec3& p = v->rootPos();
        lo = vec3::min(lo, p);
        hi = vec3::max(hi, p);
    }
    bounds = BoundingBox(lo, hi - lo);
}

void TetMesh::updateBounds(Vertex* v) {
    const vec3& p = v->rootPos();
    vec3 lo = vec3::min(bounds.origin, p);
    vec3 hi = vec3::max(bounds.maxCorner(), p);
    bounds = BoundingBox(lo, hi - lo);
}

Tet* TetMesh::createTet(Vertex* v0, Vertex* v1, Vertex* v2, Vertex* v3, int material) {
    Vertex* v[4] = {v0, v1, v2, v3};
    bool hasNull = !v0 || !v1 || !v2 || !v3;
    bool repeated = v0 == v1 || v0 == v2 || v0 == v3 || v1 == v2 || v1 == v3 || v2 == v3;
    if (hasNull || repeated) std::cout << "PROBLEM! Creating NULL Tet" << std::endl;
    // A tet without four vertices cannot be built; every later reader would dereference null.
    if (hasNull) return nullptr;

    Tet* t = new Tet(v0, v1, v2, v3, material);
    t->index = int(tets.size());
    tets.push_back(t);
    for (Vertex* x : v) {
        // A negative index marks a vertex not yet in `verts`; setting it at once keeps a repeated
        // corner from being added twice.
        if (x->index < 0) {
            x->index = int(verts.size());
            verts.push_back(x);
        }
    }
    for (Vertex* x : v) updateBounds(x);
    return t;
}

} // namespace Rivel
