// Violation tests of interface points: whether a cut, triple or quadruple lies within the corner
// region that a lattice vertex's alphas cut off, and whether a triple lies in the thin wedge along
// a lattice edge. Snap and warp removes what these tests mark.
#include <cmath>

#include "InterfacePoints.h"
#include "RivelMesherImp.h"

namespace Rivel {

namespace {

double cosBetween(const vec3& u, const vec3& v) {
    return dot(normalize(u), normalize(v));
}

// The alpha of the edge `e` (either direction) measured from its end `from`.
float alphaFrom(const HalfEdge* e, const Vertex* from) {
    return e->mate->vertex == from ? e->alpha : e->mate->alpha;
}

// The point at fraction alpha of the edge from A towards B.
vec3 alphaPoint(const vec3& A, const vec3& B, float alpha) {
    return (1 - double(alpha)) * A + double(alpha) * B;
}

// [corner][plane]: the other vertex X of the edge whose alpha point the plane passes through, then
// the two vertices Y and Z that span it with that point.
constexpr int CORNER_PLANES[4][3][3] = {
    {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}},
    {{0, 3, 2}, {3, 2, 0}, {2, 0, 3}},
    {{0, 1, 3}, {3, 0, 1}, {1, 3, 0}},
    {{0, 2, 1}, {2, 1, 0}, {1, 0, 2}},
};

// [slot][slot]: the edge e0..e5 of a tet joining two vertex slots (-1 on the diagonal), in the
// order (0,1) (0,2) (0,3) (1,2) (1,3) (2,3) of getAdjacencyListsForTet.
constexpr int EDGE_OF_SLOTS[4][4] = {{-1, 0, 1, 2}, {0, -1, 3, 4}, {1, 3, -1, 5}, {2, 4, 5, -1}};

} // namespace

void RivelMesherImp::checkIfCutViolatesVertices(HalfEdge* h) {
    Vertex* cut = h->cut;
    if (!cut) return;
    Vertex* S = h->mate->vertex;
    Vertex* D = h->vertex;
    const vec3& PS = S->rootPos();
    // From distances, so that a cut moved off its edge is measured from S all the same.
    const double r = length(cut->rootPos() - PS) / length(D->rootPos() - PS);
    if (r <= double(h->alpha)) {
        cut->violating = 1;
        cut->closestGeometry = S;
        noteViolation(S);
    } else if (r >= double(1.0f - h->mate->alpha)) {
        cut->violating = 1;
        cut->closestGeometry = D;
        noteViolation(D);
    } else {
        cut->violating = 0;
    }
}

void RivelMesherImp::checkIfTripleViolatesVertices(HalfFace* f) {
    Vertex* triple = f->triple;
    if (!triple) return;
    Vertex* K[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, K, e);
    triple->violating = 0;
    triple->closestGeometry = nullptr;
    const vec3& PT = triple->rootPos();
    for (int i = 0; i < 3; ++i) {
        // Corner A = K_i; B = K_(i+1) is joined to it by e_(i+2), C = K_(i+2) by e_(i+1).
        Vertex* a = K[i];
        Vertex* b = K[(i + 1) % 3];
        Vertex* c = K[(i + 2) % 3];
        const vec3& A = a->rootPos();
        const vec3& B = b->rootPos();
        const vec3& C = c->rootPos();
        const vec3 QB = alphaPoint(A, B, alphaFrom(e[(i + 2) % 3], a));
        const vec3 QC = alphaPoint(A, C, alphaFrom(e[(i + 1) % 3], a));
        const bool seenFromC = cosBetween(A - C, PT - C) >= cosBetween(A - C, QB - C);
        const bool seenFromB = cosBetween(A - B, PT - B) >= cosBetween(A - B, QC - B);
        if (seenFromC && seenFromB) {
            triple->violating = 1;
            triple->closestGeometry = a;
            noteViolation(a);
            return;
        }
    }
}

void RivelMesherImp::checkIfQuadrupleViolatesVertices(Tet* t) {
    Vertex* quadruple = t->quadruple;
    if (!quadruple) return;
    Vertex* V[4];
    HalfEdge* e[6];
    HalfFace* f[4];
    m_backgroundMesh->getAdjacencyListsForTet(t, V, e, f);
    quadruple->violating = 0;
    const vec3& PQ = quadruple->rootPos();
    for (int i = 0; i < 4; ++i) {
        const vec3& A = V[i]->rootPos();
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const int x = CORNER_PLANES[i][k][0], y = CORNER_PLANES[i][k][1], z = CORNER_PLANES[i][k][2];
            const float alpha = alphaFrom(e[EDGE_OF_SLOTS[i][x]], V[i]);
            const vec3& X = V[x]->rootPos();
            const vec3 E = double(1.0f - alpha) * A + double(alpha) * X;
            const vec3 n = normalize(cross(V[y]->rootPos() - E, V[z]->rootPos() - E));
            // Strictly on A's side of the plane, whichever way the tet is oriented.
            const double sQ = dot(n, PQ - E);
            const double sA = dot(n, A - E);
            inside = (sQ < 0 && sA < 0) || (sQ > 0 && sA > 0);
        }
        if (inside) {
            quadruple->violating = 1;
            quadruple->closestGeometry = V[i];
            noteViolation(V[i]);
            return;
        }
    }
}

int RivelMesherImp::edgeViolatedByTriple(HalfFace* f) const {
    Vertex* triple = f->triple;
    // A triple merged into a lattice vertex or a cut is no longer tested against edges.
    if (!isTriple(triple)) return NOT_TESTED;
    Vertex* K[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, K, e);
    const vec3& PT = triple->rootPos();
    double best = 100000;
    int violated = NO_EDGE;
    for (int j = 0; j < 3; ++j) {
        // e_j joins A = K_(j+1) and B = K_(j+2); C = K_j lies opposite.
        Vertex* a = K[(j + 1) % 3];
        Vertex* b = K[(j + 2) % 3];
        Vertex* c = K[j];
        const vec3& A = a->rootPos();
        const vec3& B = b->rootPos();
        const vec3& C = c->rootPos();
        // B-C is e_(j+1), A-C is e_(j+2).
        const vec3 X = alphaPoint(B, C, alphaFrom(e[(j + 1) % 3], b));
        const vec3 Y = alphaPoint(A, C, alphaFrom(e[(j + 2) % 3], a));
        const double cA = cosBetween(B - A, PT - A);
        const double cB = cosBetween(A - B, PT - B);
        const bool hit = cA > cosBetween(B - A, X - A) || cB > cosBetween(A - B, Y - B);
        if (!hit) continue;
        const double cAc = clamp(cA, -1, 1), cBc = clamp(cB, -1, 1);
        const double angle = std::acos(cAc > cBc ? cAc : cBc);
        if (best > angle) {
            violated = j;
            best = angle;
        }
    }
    return violated;
}

void RivelMesherImp::markTripleEdgeViolation(HalfFace* f, int violated) {
    if (violated == NOT_TESTED) return;
    Vertex* triple = f->triple;
    triple->violating = 0;
    if (violated == NO_EDGE) return; // closestGeometry keeps its value
    triple->violating = 1;
    triple->closestGeometry = f->halfEdges[violated];
}

void RivelMesherImp::checkIfTripleViolatesEdges(HalfFace* f) {
    markTripleEdgeViolation(f, edgeViolatedByTriple(f));
}

void RivelMesherImp::checkIfQuadrupleViolatesEdges(Tet*) {}

int RivelMesherImp::faceViolatedByQuadruple(Tet* t) const {
    // A quadruple within a thousandth of the tet's height of one of its faces (the margin at which
    // conforming pins a quadruple onto a face) would leave the stencil tets on that face flat: it
    // violates the face, and the face phase merges it into the face's triple.
    Vertex* quadruple = t->quadruple;
    if (!isQuadruple(quadruple)) return NOT_TESTED;
    Vertex* V[4];
    HalfEdge* e[6];
    HalfFace* f[4];
    m_backgroundMesh->getAdjacencyListsForTet(t, V, e, f);
    vec3 P[4];
    for (int i = 0; i < 4; ++i) P[i] = V[i]->rootPos();
    auto volume = [](const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
        return dot(a - d, cross(b - d, c - d));
    };
    // Weights are ratios of signed volumes, whichever way the tet is oriented.
    const double whole = volume(P[0], P[1], P[2], P[3]);
    if (!(std::fabs(whole) > 0)) return NO_FACE;
    const vec3& PQ = quadruple->rootPos();
    int nearest = NO_FACE;
    double smallest = FACE_VIOLATION_MARGIN;
    for (int i = 0; i < 4; ++i) {
        vec3 Q[4] = {P[0], P[1], P[2], P[3]};
        Q[i] = PQ;
        const double weight = volume(Q[0], Q[1], Q[2], Q[3]) / whole;
        if (weight < smallest) {
            smallest = weight;
            nearest = i;
        }
    }
    return nearest;
}

void RivelMesherImp::markQuadrupleFaceViolation(Tet* t, int face) {
    // Leaves a quadruple that violates no face as it was.
    if (face < 0) return;
    t->quadruple->violating = 1;
    t->quadruple->closestGeometry = m_backgroundMesh->halfFaceOf(t, face);
}

void RivelMesherImp::checkIfQuadrupleViolatesFaces(Tet* t) {
    markQuadrupleFaceViolation(t, faceViolatedByQuadruple(t));
}

} // namespace Rivel
