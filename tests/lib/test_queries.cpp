/*
 * Checks the adjacency queries of TetMesh on one tet, or on two that share a face. The fixture's
 * build creates the tets, then the faces, then the bottom-up incidences, and each test calls it
 * first because the lookups read those structures. Most results are compared in exact order
 * through vertex indices or half-face numbers, so a change in traversal order fails here even if
 * the set of results is the same.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Capture.h"
#include "TetMesh.h"

using namespace Rivel;

namespace {

// The index is left for the mesh to assign. The tests count on numbers that follow the order of
// the corners given to createTet, so a to d are 0 to 3 and the fifth vertex is 4.
Vertex* vertexAt(double x, double y, double z) {
    Vertex* v = new Vertex();
    v->pos = vec3(x, y, z);
    return v;
}

std::vector<int> indicesOf(const std::vector<Vertex*>& vs) {
    std::vector<int> r;
    for (Vertex* v : vs) r.push_back(v->index);
    return r;
}

class Queries : public ::testing::Test {
protected:
    // T0 alone, or T0 and T1 sharing the face of vertices 1, 2, 3 (both of negative volume).
    void build(bool second) {
        RivelTest::capture([&] {
            Vertex *a = vertexAt(0, 0, 0), *b = vertexAt(1, 0, 0), *c = vertexAt(0, 1, 0), *d = vertexAt(0, 0, 1);
            T0 = mesh.createTet(a, b, c, d, 0);
            // Lists the shared corners as c, b, d, the reverse sense of T0, which gives both tets
            // the same sign of volume.
            if (second) T1 = mesh.createTet(vertexAt(1, 1, 1), c, b, d, 0);
            mesh.constructFaces();
            mesh.constructBottomUpIncidences(false);
        });
    }
    std::vector<size_t> numbers(const std::vector<HalfFace*>& fs) {
        std::vector<size_t> r;
        // Numbers 0 to 3 are the half-faces of T0 and 4 to 7 those of T1, which makes the expected
        // lists below readable.
        for (HalfFace* f : fs) r.push_back(mesh.halfFaceNumber(f));
        return r;
    }
    // The key is directed, so edge(0, 1) and edge(1, 0) are different half-edges. A pair that is
    // not in the mesh makes at() throw.
    HalfEdge* edge(int from, int to) { return mesh.halfEdges.at({from, to}); }
    // A half-edge stores the vertex it points to, so its start is read from its mate.
    int source(HalfEdge* e) { return e->mate->vertex->index; }

    TetMesh mesh;
    Tet* T0 = nullptr;
    Tet* T1 = nullptr;
};

} // namespace

TEST_F(Queries, FixedOrderFillsOfOneTet) {
    build(false);
    Vertex* v[4];
    HalfEdge* e[6];
    HalfFace* f[4];
    mesh.getAdjacencyListsForTet(T0, v, e, f);
    // The six edges run from the lower to the higher corner: 01, 02, 03, 12, 13, 23.
    const int to[6] = {1, 2, 3, 2, 3, 3}, from[6] = {0, 0, 0, 1, 1, 2};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(e[k]->vertex->index, to[k]);
        EXPECT_EQ(source(e[k]), from[k]);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], T0->verts[i]);
        EXPECT_EQ(f[i], mesh.halfFaceOf(T0, i));
    }
    Vertex* fv[3];
    HalfEdge* fe[3];
    mesh.getAdjacencyListsForFace(f[0], fv, fe);
    EXPECT_EQ(fe[0], edge(1, 2));
    EXPECT_EQ(fe[1], edge(2, 3));
    EXPECT_EQ(fe[2], edge(3, 1));
    // Vertex i of the filled list lies opposite edge i: edge 0 runs from 1 to 2, so vertex 0 is 3.
    // vertsAroundFace instead gives the end of each edge, hence 2, 3, 1 below.
    EXPECT_EQ(fv[0]->index, 3);
    EXPECT_EQ(fv[1]->index, 1);
    EXPECT_EQ(fv[2]->index, 2);
    EXPECT_EQ(indicesOf(mesh.vertsAroundFace(f[0])), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(indicesOf(mesh.vertsAroundTet(T0)), (std::vector<int>{0, 1, 2, 3}));

    // Before the mesher runs, only the four corners of the stencil are set.
    Vertex* points[15];
    mesh.getRightHandedVertexList(T0, points);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(points[i], i < 4 ? T0->verts[i] : nullptr) << i;
    // Cuts, triples and the quadruple land in their stencil positions.
    Vertex cut, triple, quad;
    // Both directions of the edge get the cut, so it is found whichever half-edge is read.
    e[4]->cut = e[4]->mate->cut = &cut;
    f[2]->triple = &triple;
    T0->quadruple = &quad;
    mesh.getRightHandedVertexList(T0, points);
    // The 15 positions are 4 corners, 6 cuts, 4 triples and 1 quadruple. Edge 4 lands at 4 + 4 = 8
    // and face 2 at 10 + 2 = 12.
    EXPECT_EQ(points[8], &cut);
    EXPECT_EQ(points[12], &triple);
    EXPECT_EQ(points[14], &quad);
    EXPECT_EQ(mesh.edgesAroundTet(T0), std::vector<HalfEdge*>(e, e + 6));
    EXPECT_EQ(mesh.facesAroundTet(T0), std::vector<HalfFace*>(f, f + 4));
}

TEST_F(Queries, NormalsAndStarsOfOneTet) {
    build(false);
    const double s = 1 / std::sqrt(3.0);
    // Face i lies opposite corner i and its normal points out of the tet. Face 0 is the slanted
    // one; the others lie in the coordinate planes.
    const vec3 normals[4] = {vec3(s, s, s), vec3(-1, 0, 0), vec3(0, -1, 0), vec3(0, 0, -1)};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(L2(mesh.halfFaceOf(T0, i)->normal() - normals[i]), 0, 1e-15) << i;
    Vertex* v0 = mesh.verts[0];
    std::vector<int> targets;
    for (HalfEdge* e : mesh.edgesAroundVertex(v0)) targets.push_back(e->vertex->index);
    EXPECT_EQ(targets, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(numbers(mesh.facesAroundVertex(v0)), (std::vector<size_t>{3, 1, 2}));
    EXPECT_EQ(numbers(mesh.facesAroundEdge(edge(0, 1))), (std::vector<size_t>{2, 3}));
    // One entry per face around the edge, without removing repeats. tetsAroundVertex below does
    // list T0 just once.
    EXPECT_EQ(mesh.tetsAroundEdge(edge(0, 1)), (std::vector<Tet*>{T0, T0}));
    EXPECT_EQ(numbers(mesh.facesIncidentToBothTetAndEdge(T0, edge(0, 1))), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(numbers(mesh.facesIncidentToBothTetAndEdge(T0, edge(1, 0))), (std::vector<size_t>{2, 3}));
    HalfFace* f1 = mesh.halfFaceOf(T0, 1);
    EXPECT_EQ(mesh.tetsAroundFace(f1), std::vector<Tet*>{T0});
    EXPECT_EQ(mesh.oppositeTetAcrossFace(T0, f1), nullptr);
    Tet other;
    // A tet that does not touch the face still gets an answer, the tet on the face's listed side.
    EXPECT_EQ(mesh.oppositeTetAcrossFace(&other, f1), T0);
    EXPECT_EQ(mesh.tetsAroundVertex(v0), std::vector<Tet*>{T0});
}

TEST_F(Queries, StarsAcrossASharedFace) {
    build(true);
    EXPECT_LT(T0->volume(), 0);
    EXPECT_LT(T1->volume(), 0);
    Vertex* v1 = mesh.verts[1];
    EXPECT_EQ(numbers(mesh.facesAroundVertex(v1)), (std::vector<size_t>{0, 7, 2, 3, 5}));
    // The shared face appears once, as 0 from T0, and its twin in T1 is not listed. That gives the
    // tets T0, T1, T0 for faces 0, 7, 3.
    EXPECT_EQ(numbers(mesh.facesAroundEdge(edge(1, 2))), (std::vector<size_t>{0, 7, 3}));
    EXPECT_EQ(mesh.tetsAroundEdge(edge(1, 2)), (std::vector<Tet*>{T0, T1, T0}));
    HalfFace* shared = mesh.halfFaceOf(T0, 0);
    EXPECT_EQ(mesh.tetsAroundFace(shared), (std::vector<Tet*>{T0, T1}));
    EXPECT_EQ(mesh.oppositeTetAcrossFace(T0, shared), T1);
    EXPECT_EQ(mesh.oppositeTetAcrossFace(T1, shared), T0);
    // Every interior edge is run through once in each direction by the faces that meet at it.
    for (auto& entry : mesh.halfEdges) {
        HalfEdge* e = entry.second;
        for (HalfFace* f : e->halfFaces) {
            int hits = 0;
            // Adds 1 for each match. Zero would mean that the face uses only the opposite
            // direction, and two that it lists the edge twice.
            for (HalfEdge* h : f->halfEdges) hits += h == e;
            EXPECT_EQ(hits, 1);
        }
    }
}

TEST_F(Queries, CheckedHalfFaceLookupsAnswerOnlyForTheCurrentArray) {
    build(true);
    for (Tet* t : {T0, T1}) {
        EXPECT_TRUE(mesh.hasHalfFaces(t));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh.tetOwningHalfFace(mesh.halfFaceOf(t, i)), t) << i;
    }
    HalfFace elsewhere;
    Tet unlisted;
    EXPECT_EQ(mesh.tetOwningHalfFace(nullptr), nullptr);
    EXPECT_EQ(mesh.tetOwningHalfFace(&elsewhere), nullptr);
    EXPECT_FALSE(mesh.hasHalfFaces(nullptr));
    // The default index alone would match T0, so the lookup must also compare the tet itself.
    EXPECT_FALSE(mesh.hasHalfFaces(&unlisted)); // index 0 names T0

    // A tet taken out of the list keeps its half-faces in the array, but no longer answers.
    mesh.tets.pop_back();
    EXPECT_EQ(mesh.tetOwningHalfFace(mesh.halfFaceOf(T1, 0)), nullptr);
    EXPECT_FALSE(mesh.hasHalfFaces(T1));
    EXPECT_EQ(mesh.tetOwningHalfFace(mesh.halfFaceOf(T0, 3)), T0);
    // Puts the list back in step with the half-face array.
    mesh.tets.push_back(T1);
}
