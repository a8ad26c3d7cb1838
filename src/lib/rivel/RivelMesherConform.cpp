// Where the interface points around a warped lattice vertex go: quadruples and triples keep their
// barycentric place in the moved tet or face, triples slide along their quadruple's line onto the
// moved face, cuts onto the stretched edge where it meets the interface triangles. Every result is
// staged (nextPos) or returned; the vertex phase commits it.
#include <cmath>
#include <iostream>
#include <utility>

#include "InterfacePoints.h"
#include "RivelMesherImp.h"

namespace Rivel {

// [row] = {cut slot, triple slot} of getRightHandedVertexList: the two faces at each edge.
const std::int32_t completeInterfaceTable[12][2] = {{4, 13}, {4, 12}, {5, 13}, {5, 11}, {6, 12}, {6, 11},
                                                    {7, 13}, {7, 10}, {8, 12}, {8, 10}, {9, 11}, {9, 10}};

namespace {

// Coordinates (l0, l1, l2) of P in P - X3 = l0 (X0 - X3) + l1 (X1 - X3) + l2 (X2 - X3), by the
// rows of the inverse matrix. A flat (X0..X3) gives infinite or undefined coordinates.
void apexSolve(const vec3& X0, const vec3& X1, const vec3& X2, const vec3& X3, const vec3& P, double l[3]) {
    const vec3 a = X0 - X3, b = X1 - X3, c = X2 - X3, d = P - X3;
    const vec3 r0 = cross(b, c), r1 = cross(c, a), r2 = cross(a, b);
    const double det = dot(a, r0);
    l[0] = dot(r0, d) / det;
    l[1] = dot(r1, d) / det;
    l[2] = dot(r2, d) / det;
}

// The half-edge or its mate points to x, and the half-edge or its mate points to y.
bool joins(const HalfEdge* h, const Vertex* x, const Vertex* y) {
    return hasEnd(h, x) && hasEnd(h, y);
}

// Slot 0 takes v when v is a corner (the first match), so that W stands in for it there.
template <size_t N> void moveToFront(Vertex* (&verts)[N], const Vertex* v) {
    for (size_t i = 0; i < N; ++i)
        if (verts[i] == v) {
            std::swap(verts[0], verts[i]);
            return;
        }
}

} // namespace

void RivelMesherImp::conformQuadruple(Tet* t, Vertex* v, const vec3& W) {
    Vertex* Q = t ? t->quadruple : nullptr;
    if (!Q) return;
    Q->conformedFace = nullptr;
    Q->conformedEdge = nullptr;
    Q->conformedVertex = nullptr;

    Vertex* verts[4];
    HalfEdge* edges[6];
    HalfFace* faces[4];
    m_backgroundMesh->getAdjacencyListsForTet(t, verts, edges, faces);
    moveToFront(verts, v);
    const vec3 X[4] = {W, verts[1]->rootPos(), verts[2]->rootPos(), verts[3]->rootPos()};
    Vertex* rQ = Q->root();
    const vec3 P = rQ->pos;

    double l[4];
    apexSolve(X[0], X[1], X[2], X[3], P, l);
    l[3] = 1 - l[0] - l[1] - l[2];

    // The first two coordinates below 0.001 pin the quadruple onto the edge they leave, a single
    // one onto the face opposite its corner.
    int small[2];
    int count = 0;
    for (int i = 0; i < 4 && count < 2; ++i)
        if (l[i] < 0.001) small[count++] = i;
    if (count == 2) {
        l[small[0]] = l[small[1]] = 0;
        int rest[2], r = 0;
        for (int i = 0; i < 4; ++i)
            if (i != small[0] && i != small[1]) rest[r++] = i;
        for (HalfEdge* h : edges)
            if (joins(h, verts[rest[0]], verts[rest[1]])) {
                Q->conformedEdge = h;
                break;
            }
    } else if (count == 1) {
        l[small[0]] = 0;
        for (HalfFace* f : faces) {
            bool touches = false;
            for (HalfEdge* h : f->halfEdges) touches = touches || (h && h->vertex == verts[small[0]]);
            if (!touches) {
                Q->conformedFace = f;
                break;
            }
        }
    }
    const double sum = l[0] + l[1] + l[2] + l[3];
    for (int i = 0; i < 3; ++i) l[i] /= sum;
    vec3 next = l[0] * X[0] + l[1] * X[1] + l[2] * X[2] + (1 - l[0] - l[1] - l[2]) * X[3];

    // A flat moved tet has no barycentric frame: the quadruple stays where it is, unpinned.
    if (!isFinite(next)) {
        next = P;
        Q->conformedFace = nullptr;
        Q->conformedEdge = nullptr;
    }
    rQ->nextPos = next;
}

void RivelMesherImp::conformTriple(HalfFace* f, Vertex* v, const vec3& W) {
    Vertex* T = f ? f->triple : nullptr;
    if (!T) return;
    Vertex* verts[3];
    HalfEdge* edges[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, verts, edges);
    moveToFront(verts, v);
    const vec3 X0 = W, X1 = verts[1]->rootPos(), X2 = verts[2]->rootPos();
    const vec3 n = normalize(cross(normalize(X2 - X0), normalize(X1 - X0)));
    Vertex* rT = T->root();
    const vec3 P = rT->nextPos;

    double l[3];
    apexSolve(X0, X1, X2, X0 + n, P, l);
    auto edgeJoining = [&edges, &verts](int a, int b) -> HalfEdge* {
        for (HalfEdge* h : edges)
            if (joins(h, verts[a], verts[b])) return h;
        return nullptr;
    };
    if (l[0] < 0.001) {
        l[0] = 0;
        T->conformedEdge = edgeJoining(1, 2);
    } else if (l[1] < 0.001) {
        l[1] = 0;
        T->conformedEdge = edgeJoining(0, 2);
    } else if (l[2] < 0.001) {
        l[2] = 0;
        T->conformedEdge = edgeJoining(0, 1);
    } else {
        T->conformedEdge = nullptr;
    }
    const double sum = l[0] + l[1] + l[2];
    const vec3 next = (l[0] / sum) * X0 + (l[1] / sum) * X1 + (l[2] / sum) * X2;

    // A flat moved face (W on the line of the other corners) or a result at the origin corner:
    // report it and keep the staged place, or the unmoved one when that is undefined too. The
    // triple then claims no edge, so no cut is pulled onto it.
    if (next == vec3::zero || !isFinite(next)) {
        std::cerr << "Error Conforming Triple!" << std::endl;
        rT->nextPos = isFinite(P) ? P : rT->pos;
        T->conformedEdge = nullptr;
        return;
    }
    rT->nextPos = next;
}

Tet* RivelMesherImp::getInnerTet(HalfFace* f, Vertex*, const vec3& W) {
    TetMesh& mesh = *m_backgroundMesh;
    const std::vector<Tet*> tets = mesh.tetsAroundFace(f);
    if (tets.size() == 1 || !f->triple) return tets[0];
    const vec3 T = f->triple->rootPos();
    const vec3 dir = normalize(W - T);
    // The apex of a tet at f: its vertex that none of f's half-edges points to.
    auto apexDirection = [&f, &T](Tet* t) {
        for (Vertex* p : t->verts) {
            bool onFace = false;
            for (HalfEdge* h : f->halfEdges) onFace = onFace || (h && h->vertex == p);
            if (!onFace) return normalize(p->rootPos() - T);
        }
        return vec3();
    };
    const vec3 da = apexDirection(tets[0]), db = apexDirection(tets[1]);
    return float(dot(da, dir)) > float(dot(db, dir)) ? tets[0] : tets[1];
}

Tet* RivelMesherImp::getInnerTet(HalfEdge* e, Vertex*, const vec3& W) {
    TetMesh& mesh = *m_backgroundMesh;
    const vec3 m = 0.5 * (e->vertex->rootPos() + e->mate->vertex->rootPos());
    const vec3 dir = W - m;
    const vec3 cut = e->cut ? e->cut->rootPos() : m;
    const std::vector<Tet*> tets = mesh.tetsAroundEdge(e);
    // First a tet whose hit is away from the cut, then any tet with a hit.
    for (int pass = 0; pass < 2; ++pass)
        for (Tet* t : tets)
            for (int i = 0; i < 4; ++i) {
                HalfFace* g = mesh.halfFaceOf(t, i);
                if (!g->halfEdges[0] || !g->halfEdges[1] || !g->halfEdges[2]) continue;
                vec3 hit;
                if (!triangle_intersection(g->halfEdges[0]->vertex, g->halfEdges[1]->vertex,
                                           g->halfEdges[2]->vertex, m, dir, hit, 1e-8f, m_lengthUnit))
                    continue;
                if (pass == 1 || length(hit - cut) > 0.001 * m_lengthUnit) return t;
            }
    std::cerr << "WARNING: Failed to find Inner Tet for Edge" << std::endl;
    return nullptr;
}

vec3 RivelMesherImp::projectTriple(HalfFace* f, Vertex* q, Vertex* v, const vec3& W) {
    const vec3 T = f->triple ? f->triple->rootPos() : W;
    if (!q) return T;
    Vertex* verts[3] = {f->halfEdges[0]->vertex, f->halfEdges[1]->vertex, f->halfEdges[2]->vertex};
    moveToFront(verts, v);
    const vec3 X0 = W, X1 = verts[1]->rootPos(), X2 = verts[2]->rootPos();
    const vec3 n = normalize(cross(X1 - X0, X2 - X0));
    const vec3 d = q->rootPos() - T;
    if (length(d) < 0.00001 * m_lengthUnit || dot(d, n) == 0) return T;
    return T + (dot(X0 - T, n) / dot(d, n)) * d;
}

vec3 RivelMesherImp::projectCut(HalfEdge* e, Tet* inner, Vertex* v, const vec3& W) {
    Vertex* K = e->cut;
    if (!K) return W;
    const vec3 cut = K->rootPos();
    if (e->vertex->exterior || e->mate->vertex->exterior) return cut;
    const vec3 O = (e->vertex == v ? e->mate->vertex : e->vertex)->rootPos();
    if (!inner) {
        // The cut keeps its fraction of the stretched edge.
        const double r = length(cut - O) / length(v->rootPos() - O);
        return O + r * (W - O);
    }

    Vertex* slots[15];
    m_backgroundMesh->getRightHandedVertexList(inner, slots);
    Vertex* Q = inner->quadruple;
    const vec3 dir = normalize(W - O);
    Vertex* rootOfCut = K->root();
    const double unit = m_lengthUnit;
    auto touchesCut = [rootOfCut, &cut, unit](Vertex* p) {
        return p->root() == rootOfCut || length(p->rootPos() - cut) < 0.0000001 * unit;
    };
    float best = float(10000 * unit);
    vec3 result;
    if (Q) {
        for (const auto& row : completeInterfaceTable) {
            Vertex* Kr = slots[row[0]];
            Vertex* R = slots[row[1]];
            if (!Kr || !R) continue;
            if (!touchesCut(Kr) && !touchesCut(R) && !touchesCut(Q)) continue;
            vec3 hit;
            float dist = 0;
            if (triangle_intersect(Kr, R, Q, O, dir, hit, dist, 0, unit) && dist < best) {
                best = dist;
                result = hit;
            }
        }
    }
    if (result == vec3::zero) result = cut;

    // Keep the cut on the stretched edge, between the fixed end and W. The parameter is the
    // projection onto the edge direction, which stays defined for edges across the x axis.
    const double edgeLength = length(W - O);
    const double s = dot(result - O, dir);
    if (s < 0 || s > edgeLength) result = O + clamp(s, 0, edgeLength) * dir;
    return result;
}

bool triangle_intersection(Vertex* a, Vertex* b, Vertex* c, vec3 origin, vec3 dir, vec3& hit, float eps,
                           double unit) {
    if (a == b || b == c || a == c) return false;
    const vec3 pa = a->rootPos(), pb = b->rootPos(), pc = c->rootPos();
    const double tolerance = eps * unit;
    if (length(pa - pb) < tolerance || length(pb - pc) < tolerance || length(pa - pc) < tolerance)
        return false;
    const vec3 e1 = pa - pc, e2 = pb - pc;
    dir = normalize(dir);
    const vec3 p = cross(dir, e2);
    const double det = dot(e1, p);
    // The determinant is an area (dir is a unit vector).
    if (std::fabs(det) < tolerance * unit) return false;
    const vec3 s = origin - pc;
    const double u = dot(s, p) / det;
    if (u < double(-0.001f) || u > double(1.001f)) return false;
    const vec3 q = cross(s, e1);
    const double w = dot(dir, q) / det;
    if (w < double(-0.001f) || u + w > double(1.002f)) return false;
    const double t = dot(e2, q) / det;
    hit = origin + t * dir;
    return t >= 0.01 * unit;
}

bool triangle_intersect(Vertex* a, Vertex* b, Vertex* c, vec3 origin, vec3 dir, vec3& hit, float& dist,
                        float, double unit) {
    if (a->root() == b->root() || b->root() == c->root() || a->root() == c->root()) {
        hit = vec3(-2, -2, -2);
        return false;
    }
    const vec3 pa = a->rootPos(), pb = b->rootPos(), pc = c->rootPos();
    const double tooClose = double(0.0000001f) * unit;
    if (length(pa - pb) < tooClose || length(pb - pc) < tooClose || length(pa - pc) < tooClose) {
        hit = vec3(-3, -3, -3);
        return false;
    }
    plane_intersect(a, b, c, origin, dir, hit, float(0.0001f * unit));

    // The point of the triangle seen from its apex, with negative weights dropped.
    const vec3 apex = pa + unit * normalize(cross(normalize(pc - pa), normalize(pb - pa)));
    double l[3];
    apexSolve(pa, pb, pc, apex, hit, l);
    for (double& x : l)
        if (!(x >= 0)) x = 0;
    const double sum = l[0] + l[1] + l[2];
    const vec3 P = (l[0] / sum) * pa + (l[1] / sum) * pb + (l[2] / sum) * pc;

    // Its foot on the line.
    const double k = dot(P - origin, dir) / dot(dir, dir);
    const vec3 along = k * dir;
    double L = length(along);
    if (dot(along, dir) < 0) L = -L;
    hit = origin + L * dir;
    dist = float(length(P - hit));
    return true;
}

} // namespace Rivel
