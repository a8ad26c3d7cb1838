// Violation tests of interface points against lattice vertices and edges, with the alphas of
// stage 4 (0.4 as a float on every half-edge).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "InterfaceFixtures.h"
#include "MesherFixtures.h"

using namespace Rivel;
using RivelTest::FunctionField;
using RivelTest::MicroLattice;

namespace {

const BoundingBox BOX(vec3(0, 0, 0), vec3(4, 4, 4));

// One tet over the given corners, for a volume of `materials` flat fields.
struct OneTet {
    OneTet(const std::vector<vec3>& corners, int materials = 2)
        : flat(BOX, [](const vec3&) { return 0.0; }),
          volume(std::vector<AbstractScalarField*>(size_t(materials), &flat), 0, 0, 0),
          lattice(&volume, corners, {{{0, 1, 2, 3}}}) {}
    RivelMesherImp& imp() { return lattice.imp; }
    // A fresh interface point at p in the triple slot of half-face i (shared with no mate).
    Vertex* tripleAt(int i, const vec3& p) {
        Vertex* v = imp().newInterfacePoint();
        v->pos = p;
        v->order = 2;
        lattice.face(0, i)->triple = v;
        return v;
    }
    Vertex* quadrupleAt(const vec3& p) {
        Vertex* v = imp().newInterfacePoint();
        v->pos = p;
        v->order = 3;
        lattice.tet(0)->quadruple = v;
        return v;
    }
    FunctionField flat;
    Volume volume;
    MicroLattice lattice;
};

int sentinel;

} // namespace

// ---- cuts

TEST(CutViolations, NewCutsViolateWithinAlphaOfEitherEnd) {
    // Material 0 falls from A at S to 0 at D and material 1 rises from 0 to B, so the crossing is
    // at t = A / (A + B) of the edge from S (vertex 0) to D (vertex 1). The bounds are 0.4f and
    // 1 - 0.4f in single precision, 0.6000000238418579.
    struct Case {
        const char* name;
        float A, B;
        bool violating;
        int closest; // vertex 0 or 1
    };
    const Case cases[] = {
        {"t = 0", 0, 1, true, 0},
        {"t = 0.3", 3, 7, true, 0},
        {"t = 0.4", 2, 3, true, 0},
        {"t = 0.4000001", 4000001, 5999999, false, 0},
        {"t = 0.5", 1, 1, false, 1},
        {"t = 0.6", 3, 2, false, 1},
        {"t = 0.6000001", 6000001, 3999999, true, 1},
        {"t = 0.7", 7, 3, true, 1},
        {"t = 1", 1, 0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float A = c.A, B = c.B;
        FunctionField m0(BOX, [A](const vec3& p) { return double(A) * (1 - p.x); });
        FunctionField m1(BOX, [B](const vec3& p) { return double(B) * p.x; });
        Volume volume({&m0, &m1}, 0, 0, 0);
        MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}});
        L.setLabels({0, 1, 0, 0});
        L.computeInterfaces(false);
        Vertex* cut = L.edge(0, 1)->cut;
        ASSERT_NE(cut, nullptr);
        const double t = double(A) / (double(A) + double(B));
        EXPECT_EQ(cut->pos.x, t);
        EXPECT_EQ(cut->violating != 0, c.violating);
        EXPECT_EQ(cut->closestGeometry, L.verts[size_t(c.closest)]);
    }
}

TEST(CutViolations, RetestMeasuresTheCutsDistanceFromItsEnds) {
    OneTet t({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    HalfEdge* h = t.lattice.edge(0, 1);
    Vertex* cut = t.imp().newInterfacePoint();
    h->cut = h->mate->cut = cut;
    struct Case {
        const char* name;
        vec3 at;
        bool violating;
        const void* closest; // &sentinel: kept from before
    };
    Vertex* S = t.lattice.verts[0];
    Vertex* D = t.lattice.verts[1];
    const Case cases[] = {
        {"0.3", {0.3, 0, 0}, true, S},
        {"0.4", {0.4, 0, 0}, true, S},
        {"0.4000001", {0.4000001, 0, 0}, false, &sentinel},
        {"0.5", {0.5, 0, 0}, false, &sentinel},
        {"0.6", {0.6, 0, 0}, false, &sentinel},
        {"0.6000001", {0.6000001, 0, 0}, true, D},
        {"0.7", {0.7, 0, 0}, true, D},
        // Off its edge, at distance 0.3 from S: measured by distance, so it still violates S.
        {"moved off the edge", {0, 0.3, 0}, true, S},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cut->pos = c.at;
        cut->violating = c.violating ? 0 : 1;
        cut->closestGeometry = &sentinel;
        t.imp().checkIfCutViolatesVertices(h);
        EXPECT_EQ(cut->violating != 0, c.violating);
        EXPECT_EQ(cut->closestGeometry, c.closest);
    }
    // The test reads the alphas of each direction on its own.
    h->mate->alpha = 0.1f;
    cut->pos = vec3(0.7, 0, 0);
    t.imp().checkIfCutViolatesVertices(h);
    EXPECT_FALSE(cut->violating);
}

// ---- triples against vertices and edges

namespace {

// An equilateral face (half-face 3 of the tet) with its corners in the face's own numbering.
struct EquilateralFace : OneTet {
    EquilateralFace() : OneTet({{1, 1, 1}, {2, 1, 1}, {1.5, 1 + std::sqrt(0.75), 1}, {1.5, 1.3, 2}}) {
        lattice.mesh().getAdjacencyListsForFace(face(), K, e);
        for (int i = 0; i < 3; ++i) P[i] = K[i]->pos;
        centroid = (P[0] + P[1] + P[2]) / 3.0;
    }
    HalfFace* face() { return lattice.face(0, 3); }
    Vertex* K[3];
    HalfEdge* e[3];
    vec3 P[3];
    vec3 centroid;
};

} // namespace

TEST(TripleViolations, ATripleViolatesTheCornerItLiesNear) {
    EquilateralFace F;
    struct Case {
        const char* name;
        vec3 at;
        int corner; // -1: none
    };
    const Case cases[] = {
        {"centroid", F.centroid, -1},
        {"near K0", F.P[0] + 0.1 * (F.centroid - F.P[0]), 0},
        // K0 is tested first, but only K1's region holds the point.
        {"near K1", F.P[1] + 0.1 * (F.centroid - F.P[1]), 1},
        {"near K2", F.P[2] + 0.1 * (F.centroid - F.P[2]), 2},
        {"on edge K0-K1 near K0", F.P[0] + 0.2 * (F.P[1] - F.P[0]), 0},
        {"on edge K0-K1 mid", 0.5 * (F.P[0] + F.P[1]), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex* T = F.tripleAt(3, c.at);
        T->violating = 1;
        T->closestGeometry = &sentinel;
        F.imp().checkIfTripleViolatesVertices(F.face());
        EXPECT_EQ(T->violating != 0, c.corner >= 0);
        EXPECT_EQ(T->closestGeometry, c.corner >= 0 ? static_cast<void*>(F.K[c.corner]) : nullptr);
    }
}

TEST(TripleViolations, ATripleNearAnEdgeHitsTheEdgeOfSmallestAngle) {
    EquilateralFace F;
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        // e_j joins the two corners other than K_j.
        const vec3 A = F.P[(j + 1) % 3], B = F.P[(j + 2) % 3];
        Vertex* T = F.tripleAt(3, 0.5 * (A + B));
        F.imp().checkIfTripleViolatesEdges(F.face());
        EXPECT_TRUE(T->violating);
        EXPECT_EQ(T->closestGeometry, F.e[j]);

        // Slightly inside, still within the thin wedge along e_j.
        T->pos = 0.5 * (A + B) + 0.02 * (F.P[j] - 0.5 * (A + B));
        F.imp().checkIfTripleViolatesEdges(F.face());
        EXPECT_TRUE(T->violating);
        EXPECT_EQ(T->closestGeometry, F.e[j]);
    }
    Vertex* T = F.tripleAt(3, F.centroid);
    T->violating = 1;
    T->closestGeometry = &sentinel;
    F.imp().checkIfTripleViolatesEdges(F.face());
    EXPECT_FALSE(T->violating);
    EXPECT_EQ(T->closestGeometry, &sentinel) << "a miss keeps the earlier geometry";
}

TEST(TripleViolations, ATripleMergedIntoACutIsNotTestedAgainstEdges) {
    EquilateralFace F;
    Vertex* T = F.tripleAt(3, 0.5 * (F.P[0] + F.P[1]));
    Vertex* cut = F.imp().newInterfacePoint();
    cut->order = 1;
    cut->pos = T->pos;
    T->parent = cut;
    T->violating = 1;
    T->closestGeometry = &sentinel;
    F.imp().checkIfTripleViolatesEdges(F.face());
    EXPECT_TRUE(T->violating);
    EXPECT_EQ(T->closestGeometry, &sentinel);
    // And a face without a triple is left alone.
    F.lattice.face(0, 0)->triple = nullptr;
    F.imp().checkIfTripleViolatesEdges(F.lattice.face(0, 0));
    F.imp().checkIfTripleViolatesVertices(F.lattice.face(0, 0));
}

// ---- quadruples

TEST(QuadrupleViolations, AQuadrupleViolatesTheCornerWhoseRegionHoldsItInEitherOrientation) {
    const vec3 o(1, 1, 1);
    const vec3 corners[4] = {o, o + vec3(1, 0, 0), o + vec3(0, 1, 0), o + vec3(0, 0, 1)};
    // Positive by cross(V1 - V0, V2 - V0) . (V3 - V0), then with V1 and V2 swapped: positive by
    // Tet::volume, as every lattice tet is.
    const int orders[2][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}};
    for (const auto& order : orders) {
        std::vector<vec3> at;
        for (int i : order) at.push_back(corners[i]);
        SCOPED_TRACE(order[1] == 1 ? "cross-positive" : "volume-positive");
        OneTet t(at);
        const double sign = dot(cross(at[1] - at[0], at[2] - at[0]), at[3] - at[0]);
        EXPECT_EQ(sign > 0, order[1] == 1);
        EXPECT_EQ(t.lattice.tet(0)->volume() > 0, order[1] == 2);
        const vec3 centroid = 0.25 * (at[0] + at[1] + at[2] + at[3]);

        Vertex* Q = t.quadrupleAt(centroid);
        Q->closestGeometry = &sentinel;
        t.imp().checkIfQuadrupleViolatesVertices(t.lattice.tet(0));
        EXPECT_FALSE(Q->violating) << "the centroid";
        EXPECT_EQ(Q->closestGeometry, &sentinel);

        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            vec3 p;
            for (int k = 0; k < 4; ++k) p += (k == i ? 0.7 : 0.1) * at[size_t(k)];
            Q->pos = p;
            t.imp().checkIfQuadrupleViolatesVertices(t.lattice.tet(0));
            EXPECT_TRUE(Q->violating);
            EXPECT_EQ(Q->closestGeometry, t.lattice.verts[size_t(i)]);
        }

        // Exactly on V0's plane through the alpha point of edge V0-V1 (inside the other two): the
        // test is strict. A little towards V0 it violates.
        const float alpha = t.lattice.edge(0, 1)->alpha;
        const vec3 E = double(1.0f - alpha) * at[0] + double(alpha) * at[1];
        Q->pos = E;
        t.imp().checkIfQuadrupleViolatesVertices(t.lattice.tet(0));
        EXPECT_FALSE(Q->violating) << "on the plane";
        Q->pos = E + 0.01 * (at[0] - E);
        t.imp().checkIfQuadrupleViolatesVertices(t.lattice.tet(0));
        EXPECT_TRUE(Q->violating);
        EXPECT_EQ(Q->closestGeometry, t.lattice.verts[0]);
    }
}

TEST(QuadrupleViolations, OnTheLatticeNoCentroidViolatesAndEveryCornerRegionIsFound) {
    // Every lattice tet is positive by Tet::volume; the test must hold for that orientation.
    const BoundingBox box(vec3(0, 0, 0), vec3(6, 6, 6));
    FunctionField m0(box, [](const vec3& p) { return p.x; });
    RivelTest::FloatGrid sizing(6, 6, 6, 1.5f);
    Volume volume({&m0}, 0, 0, 0);
    volume.setSizingField(sizing.field.get());
    RivelMesher mesher(&volume);
    RivelTest::capture([&] {
        mesher.createBackgroundMesh();
        mesher.buildAdjacency();
        mesher.sampleVolume();
        mesher.computeAlphas();
    });
    TetMesh* mesh = mesher.getBackgroundMesh();
    RivelMesherImp& imp = *mesher.implementation();
    ASSERT_GT(mesh->tets.size(), 100u);
    size_t misses = 0, wrongCorner = 0, centroidFlagged = 0;
    for (Tet* t : mesh->tets) {
        ASSERT_GT(t->volume(), 0);
        Vertex* Q = imp.newInterfacePoint();
        Q->order = 3;
        t->quadruple = Q;
        Q->pos = 0.25 * (t->verts[0]->pos + t->verts[1]->pos + t->verts[2]->pos + t->verts[3]->pos);
        imp.checkIfQuadrupleViolatesVertices(t);
        centroidFlagged += Q->violating;
        for (int i = 0; i < 4; ++i) {
            Q->pos = vec3();
            for (int k = 0; k < 4; ++k) Q->pos += (k == i ? 0.7 : 0.1) * t->verts[k]->pos;
            imp.checkIfQuadrupleViolatesVertices(t);
            misses += !Q->violating;
            wrongCorner += Q->violating && Q->closestGeometry != t->verts[i];
        }
    }
    EXPECT_EQ(centroidFlagged, 0u);
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(wrongCorner, 0u);
    RivelTest::capture([&] { delete mesh; });
}

TEST(QuadrupleViolations, TheFaceTestMarksAQuadrupleWithinAThousandthOfAFace) {
    // Corners V0 = (1,1,1), V1 = (2,1,1), V2 = (1,2,1), V3 = (1,1,2): a point's weight for V1, V2,
    // V3 is its offset from V0 along x, y, z, and the face opposite V_i is half-face i.
    struct Case {
        const char* name;
        vec3 p;
        int face; // the half-face named, -1 for none
    };
    const Case cases[] = {
        {"centroid", vec3(1.25, 1.25, 1.25), -1},
        {"a hundredth from three faces", vec3(1.01, 1.01, 1.01), -1},
        {"half a thousandth from the face opposite V2", vec3(1.3, 1.0005, 1.3), 2},
        {"on the face opposite V0", vec3(1.5, 1.3, 1.2), 0},
        {"just beyond the face opposite V3", vec3(1.002, 1.3, 0.99), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTet t({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}});
        Vertex* Q = t.quadrupleAt(c.p);
        Q->closestGeometry = &sentinel;
        t.imp().checkIfQuadrupleViolatesFaces(t.lattice.tet(0));
        EXPECT_EQ(bool(Q->violating), c.face >= 0);
        EXPECT_EQ(Q->closestGeometry, c.face >= 0 ? static_cast<void*>(t.lattice.face(0, c.face)) : &sentinel);
        EXPECT_EQ(Q->pos, c.p);
    }
}

TEST(QuadrupleViolations, TheEdgeTestAndTheFaceTestOfAMergedQuadrupleChangeNothing) {
    OneTet t({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}});
    Vertex* Q = t.quadrupleAt(vec3(1.01, 1.0001, 1.01));
    Q->violating = 0;
    Q->closestGeometry = &sentinel;
    t.imp().checkIfQuadrupleViolatesEdges(t.lattice.tet(0));
    EXPECT_FALSE(Q->violating);
    Q->parent = t.lattice.tet(0)->verts[0]; // merged into a lattice vertex
    t.imp().checkIfQuadrupleViolatesFaces(t.lattice.tet(0));
    EXPECT_FALSE(Q->violating);
    EXPECT_EQ(Q->closestGeometry, &sentinel);
}
