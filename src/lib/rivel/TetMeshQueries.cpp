/*
 * Answers adjacency queries by following links already stored in the mesh: vertices list their
 * half-edges and tets, half-edges their half-faces, and mates join the two sides of an edge or
 * face. Half-faces sit in one array, four in a row per tet, so the owner follows from position
 * alone. One table fixes the edge order for the per-tet queries.
 */
#include "TetMesh.h"

#include <cstdint>

namespace Rivel {

namespace {
// Edge e_k of a tet as (half-face of the tet, half-edge of that half-face), running from the lower
// slot to the higher one; indexed by k = 0..5 in the order (0,1) (0,2) (0,3) (1,2) (1,3) (2,3).
constexpr int EDGE_IN_FACE[6][2] = {{2, 1}, {3, 0}, {1, 1}, {0, 0}, {2, 2}, {0, 1}};
} // namespace

// The order of the half-edges sets the sign: a mate wound the other way gives the opposite normal,
// which facesAroundVertex relies on.
vec3 HalfFace::normal() const {
    const vec3& P0 = halfEdges[0]->vertex->rootPos();
    const vec3& P1 = halfEdges[1]->vertex->rootPos();
    const vec3& P2 = halfEdges[2]->vertex->rootPos();
    return normalize(cross(P1 - P0, P2 - P0));
}

Tet* TetMesh::tetOwningHalfFace(const HalfFace* f) const {
    // Compared as integers: a half-face of another array is no element of this one.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(halfFaces);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(f);
    if (!f || !halfFaces || at < first) return nullptr;
    const size_t n = (at - first) / sizeof(HalfFace);
    // The division rounds down, so the address is compared again to reject a pointer into the
    // middle of an element. Half-face 9 gives tet 9 / 4 = 2.
    if (n >= m_halfFaceCount || &halfFaces[n] != f || n / 4 >= tets.size()) return nullptr;
    return tets[n / 4];
}

// The slot must hold t itself, not just a valid index. Tet 2 needs half-faces 8 to 11, so a count
// of at least 12.
bool TetMesh::hasHalfFaces(const Tet* t) const {
    return t && t->index >= 0 && size_t(t->index) < tets.size() && tets[size_t(t->index)] == t &&
           4 * size_t(t->index) + 3 < m_halfFaceCount;
}

void TetMesh::getAdjacencyListsForFace(HalfFace* face, Vertex** v, HalfEdge** edges) {
    for (int j = 0; j < 3; ++j) edges[j] = face->halfEdges[j];
    // Vertex j lies opposite half-edge j.
    v[0] = face->halfEdges[1]->vertex;
    v[1] = face->halfEdges[2]->vertex;
    v[2] = face->halfEdges[0]->vertex;
}

void TetMesh::getAdjacencyListsForTet(Tet* tet, Vertex** v, HalfEdge** edges, HalfFace** f) {
    for (int i = 0; i < 4; ++i) {
        v[i] = tet->verts[i];
        f[i] = halfFaceOf(tet, i);
    }
    // Reads f, so the loop above must have filled it; k = 3, edge (1,2), is half-edge 0 of f[0].
    for (int k = 0; k < 6; ++k) edges[k] = f[EDGE_IN_FACE[k][0]]->halfEdges[EDGE_IN_FACE[k][1]];
}

// points needs room for 15 entries: corners at 0..3, edge cuts at 4..9, face triples at 10..13 and
// the quadruple at 14.
void TetMesh::getRightHandedVertexList(Tet* tet, Vertex** points) {
    for (int i = 0; i < 4; ++i) points[i] = tet->verts[i];
    for (int k = 0; k < 6; ++k) points[4 + k] = halfFaceOf(tet, EDGE_IN_FACE[k][0])->halfEdges[EDGE_IN_FACE[k][1]]->cut;
    for (int i = 0; i < 4; ++i) points[10 + i] = halfFaceOf(tet, i)->triple;
    points[14] = tet->quadruple;
}

std::vector<HalfEdge*> TetMesh::edgesAroundVertex(Vertex* v) { return v->halfEdges; }

std::vector<HalfFace*> TetMesh::facesAroundVertex(Vertex* v) {
    std::vector<HalfFace*> result;
    for (HalfEdge* e : v->halfEdges)
        for (HalfFace* f : e->halfFaces) {
            if (!f->mate) {
                result.push_back(f);
                continue;
            }
            vec3 n = f->normal();
            // Of two mates with opposed normals just one passes this test, so an interior face is
            // not listed from both sides.
            if (less(-1 * n, n)) result.push_back(f);
        }
    return result;
}

std::vector<Tet*> TetMesh::tetsAroundVertex(Vertex* v) { return v->tets; }

std::vector<HalfFace*> TetMesh::facesAroundEdge(HalfEdge* e) {
    std::vector<HalfFace*> result(e->halfFaces.begin(), e->halfFaces.end());
    // A mated half-face on this side is the same face as one already taken from e; boundary ones
    // would be missed.
    if (e->mate)
        for (HalfFace* f : e->mate->halfFaces)
            if (!f->mate) result.push_back(f);
    return result;
}

std::vector<Tet*> TetMesh::tetsAroundEdge(HalfEdge* e) {
    std::vector<Tet*> result;
    for (HalfFace* f : facesAroundEdge(e)) result.push_back(tetOfHalfFace(f));
    return result;
}

std::vector<Tet*> TetMesh::tetsAroundFace(HalfFace* f) {
    std::vector<Tet*> result{tetOfHalfFace(f)};
    if (f->mate) result.push_back(tetOfHalfFace(f->mate));
    return result;
}

std::vector<Vertex*> TetMesh::vertsAroundFace(HalfFace* f) {
    return {f->halfEdges[0]->vertex, f->halfEdges[1]->vertex, f->halfEdges[2]->vertex};
}

std::vector<Vertex*> TetMesh::vertsAroundTet(Tet* t) { return {t->verts[0], t->verts[1], t->verts[2], t->verts[3]}; }

std::vector<HalfFace*> TetMesh::facesAroundTet(Tet* t) {
    return {halfFaceOf(t, 0), halfFaceOf(t, 1), halfFaceOf(t, 2), halfFaceOf(t, 3)};
}

std::vector<HalfEdge*> TetMesh::edgesAroundTet(Tet* t) {
    std::vector<HalfEdge*> result;
    for (int k = 0; k < 6; ++k) result.push_back(halfFaceOf(t, EDGE_IN_FACE[k][0])->halfEdges[EDGE_IN_FACE[k][1]]);
    return result;
}

// A half-edge of the tet may run either way along e, so its mate is compared too.
std::vector<HalfFace*> TetMesh::facesIncidentToBothTetAndEdge(Tet* t, HalfEdge* e) {
    std::vector<HalfFace*> result;
    for (int i = 0; i < 4; ++i) {
        HalfFace* f = halfFaceOf(t, i);
        for (HalfEdge* h : f->halfEdges)
            if (h == e || (h && h->mate == e)) {
                result.push_back(f);
                break;
            }
    }
    return result;
}

// f may be either side of the face; null means that t has no neighbour there.
Tet* TetMesh::oppositeTetAcrossFace(Tet* t, HalfFace* f) {
    Tet* u = tetOfHalfFace(f);
    if (u != t) return u;
    return f->mate ? tetOfHalfFace(f->mate) : nullptr;
}

} // namespace Rivel
