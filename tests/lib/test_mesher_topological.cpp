// The topological interface computation: cubic fits along edges, cuts where a third material
// passes between an edge's ends, the reports and badEdges, and the cut-moving triple step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Capture.h"
#include "InterfaceFixtures.h"
#include "LayerFixtures.h"
#include "MesherFixtures.h"

using namespace Rivel;
using RivelTest::AnalyticMesher;
using RivelTest::capture;
using RivelTest::FunctionField;
using RivelTest::linesOf;
using RivelTest::MicroLattice;

namespace {

using Field = std::function<double(const vec3&)>;

// Compared with the mesher's printed text character by character, and counted to tell how many
// edges were reported, so it has to follow any change of wording there.
const char* const REPORT_FIRST_LINE = "wow, unexpected for this dataset!";

// Restarts one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t countOccurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The root of g in [lo, hi], where g changes sign, by bisection.
double rootBetween(const std::function<double(double)>& g, double lo, double hi) {
    // The caller must pass an interval whose ends have opposite signs; without a change of sign
    // the loop just runs into one end. 200 halvings are far more than a double can resolve, so the
    // result is as exact as g itself.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        // Comparing with the sign at lo, rather than with a fixed sign, makes this work for rising
        // and falling functions alike and keeps the root between lo and hi.
        if ((g(lo) < 0) == (g(mid) < 0))
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// Three materials along x over a unit box; vertex 0 at x = 0 and vertex 1 at x = 1 are the edge
// under test, vertices 2 and 3 close the tet at x = 0.
struct EdgeFixture {
    // The position of a field in the vector becomes its material index, which is the number the
    // tests expect as a label. The volume is given raw pointers, so the fields stay owned by
    // `materials`, which is declared before `volume` and `lattice` and therefore destroyed after
    // them.
    EdgeFixture(std::vector<Field> fields) : box(vec3(0, 0, 0), vec3(1, 1, 1)) {
        std::vector<AbstractScalarField*> list;
        for (auto& f : fields) {
            materials.emplace_back(new FunctionField(box, f));
            list.push_back(materials.back().get());
        }
        volume.reset(new Volume(list, 0, 0, 0));
        lattice.reset(new MicroLattice(volume.get(), {{0, 0.5, 0.5}, {1, 0.5, 0.5}, {0, 1, 0.5}, {0, 0.5, 1}},
                                       {{{0, 1, 2, 3}}}));
    }
    // Directed from vertex 0 to vertex 1: `vertex` is the end at x = 1 and `mate->vertex` the end
    // at x = 0. The expectations on closestGeometry depend on this direction.
    HalfEdge* edge() { return lattice->edge(0, 1); }

    BoundingBox box;
    std::vector<std::unique_ptr<FunctionField>> materials;
    std::unique_ptr<Volume> volume;
    std::unique_ptr<MicroLattice> lattice;
};

// Material 2 rises above materials 0 and 1 between x = 0.24 and x = 0.77; every difference of two
// materials is a cubic in x with one root in [0, 1].
const Field BUMP0 = [](const vec3& p) {
    const double u = p.x - 0.5;
    return 1 - p.x + 0.5 * u * u * u;
};
// Together with BUMP0 this fixes the labels of the edge's ends: at x = 0 the three fields are
// 0.9375, 0 and 0.275, so material 0 wins; at x = 1 they are 0.0625, 1 and 0.525, so material 1
// wins.
const Field BUMP1 = [](const vec3& p) { return p.x; };
// At x = 0.5 this is 0.9 while the other two are 0.5, yet it wins at neither end. Looking at the
// end labels alone would miss it.
const Field BUMP2 = [](const vec3& p) {
    const double u = p.x - 0.5;
    return 0.9 - 2 * u * u + u * u * u;
};

// Coefficients come back constant term first, so 2 - x + 3x² - 0.5x³ is expected as {2, -1, 3,
// -0.5}. The samples sit at thirds of [0, 1], and the z of 7 must leave no trace in the result.
TEST(Lagrange, CubicThroughFourPoints) {
    struct Case {
        const char* name;
        std::function<double(double)> y;
        double expected[4];
    };
    const Case cases[] = {
        {"constant", [](double) { return 1.0; }, {1, 0, 0, 0}},
        {"identity", [](double x) { return x; }, {0, 1, 0, 0}},
        {"a full cubic", [](double x) { return 2 - x + 3 * x * x - 0.5 * x * x * x; }, {2, -1, 3, -0.5}},
    };
    RivelMesherImp imp;
    const double xs[4] = {0, 1.0 / 3, 2.0 / 3, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double coefficients[4];
        imp.computeLagrangePolynomial(vec3(xs[0], c.y(xs[0]), 7), vec3(xs[1], c.y(xs[1]), 7),
                                      vec3(xs[2], c.y(xs[2]), 7), vec3(xs[3], c.y(xs[3]), 7), coefficients);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(coefficients[k], c.expected[k], 1e-12) << k;
    }
}

TEST(TopologicalCut, AThirdMaterialBetweenTheEndsGetsTheCutInTheMiddleOfItsSpan) {
    EdgeFixture F({BUMP0, BUMP1, BUMP2});
    ASSERT_EQ(F.lattice->verts[0]->label, 0);
    ASSERT_EQ(F.lattice->verts[1]->label, 1);
    // badEdges is shared by all tests in the program, so only its growth says anything about this
    // call; its absolute size depends on what ran before.
    const size_t before = badEdges.size();
    HalfEdge* h = F.edge();
    const auto out = capture([&] { F.lattice->imp.computeTopologicalCutForEdge2(h); });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(badEdges.size(), before);

    // The reference crossings come from bisection on the fields themselves, independent of the
    // mesher's cubic fit. They are about 0.242 and 0.772, which puts the expected cut near 0.507,
    // just on vertex 1's side of the middle.
    const double r1 =
        rootBetween([](double x) { return BUMP0(vec3(x, 0, 0)) - BUMP2(vec3(x, 0, 0)); }, 0, 0.5);
    const double r2 =
        rootBetween([](double x) { return BUMP1(vec3(x, 0, 0)) - BUMP2(vec3(x, 0, 0)); }, 0.5, 1);
    ASSERT_NE(h->cut, nullptr);
    EXPECT_EQ(h->mate->cut, h->cut);
    Vertex* cut = h->cut;
    EXPECT_EQ(cut->label, 2);
    EXPECT_NEAR(cut->pos.x, 0.5 * (r1 + r2), 1e-5);
    EXPECT_EQ(cut->pos.y, 0.5);
    EXPECT_EQ(cut->pos.z, 0.5);
    EXPECT_EQ(F.volume->maxAt(cut->pos), 2);
    EXPECT_EQ(cut->order, 1);
    EXPECT_FALSE(cut->topologyFlag);
    // Membership names only the material that owns the cut; the labels of the two ends are left
    // out although the cut lies between them.
    EXPECT_EQ(cut->membership[2], 1);
    EXPECT_EQ(cut->membership[0], 0);
    EXPECT_EQ(cut->membership[1], 0);
    EXPECT_EQ(cut->closestGeometry, cut->pos.x < 0.5 ? h->mate->vertex : h->vertex);
    EXPECT_TRUE(h->evaluated);
    EXPECT_TRUE(h->mate->evaluated);
}

// Both crossings are needed for a cut. Here material 2 starts at 0.25 against 0 for material 1 and
// meets it near x = 0.19, but at x = 1 it is -0.03 against 0 for material 0, so the span has no
// beginning.
TEST(TopologicalCut, WithoutAFirstCrossingThereIsNoCut) {
    // Material 2 beats material 1 at x = 0 but never material 0 at x = 1.
    EdgeFixture F({[](const vec3& p) { return 1 - p.x; }, [](const vec3& p) { return p.x; },
                   [](const vec3& p) { return 0.3 * (1 - p.x) - 0.05 + 0.02 * p.x * p.x * p.x; }});
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear ? "linear" : "cubic");
        HalfEdge* h = F.edge();
        // One half-edge serves both forms, so the cut is cleared on both directions to keep one
        // pass from deciding the other's result.
        h->cut = h->mate->cut = nullptr;
        capture([&] {
            if (linear)
                F.lattice->imp.computeTopologicalCutForEdge(h);
            else
                F.lattice->imp.computeTopologicalCutForEdge2(h);
        });
        EXPECT_EQ(h->cut, nullptr);
    }
}

// With linear fields the crossings are exact: 1 - x = 0.6 at 0.4 and x = 0.6 at 0.6. Their middle
// is 0.5, equally far from both ends, so no end is violated.
TEST(TopologicalCut, TheLinearFormCutsBetweenTheLinearCrossings) {
    // Crossings of 0 and 2 at 0.4, of 1 and 2 at 0.6.
    EdgeFixture F({[](const vec3& p) { return 1 - p.x; }, [](const vec3& p) { return p.x; },
                   [](const vec3&) { return 0.6; }});
    HalfEdge* h = F.edge();
    const auto out = capture([&] { F.lattice->imp.computeTopologicalCutForEdge(h); });
    EXPECT_EQ(out.out, "");
    ASSERT_NE(h->cut, nullptr);
    EXPECT_EQ(h->cut->label, 2);
    EXPECT_NEAR(h->cut->pos.x, 0.5, 1e-6);
    EXPECT_EQ(h->cut->violating, 0);
}

// Solving 1 - x = 0.9 and 0.6 + x = 0.9 gives the two crossings, and their middle, 0.2, is close
// enough to x = 0 to violate that end. The cut is still placed at 0.2; only the flag and
// closestGeometry tell of the violation.
TEST(TopologicalCut, ACutNearAnEndViolatesIt) {
    // Crossings at 0.1 and 0.3.
    EdgeFixture F({[](const vec3& p) { return 1 - p.x; }, [](const vec3& p) { return 0.6 + p.x; },
                   [](const vec3&) { return 0.9; }});
    HalfEdge* h = F.edge();
    capture([&] { F.lattice->imp.computeTopologicalCutForEdge(h); });
    ASSERT_NE(h->cut, nullptr);
    EXPECT_NEAR(h->cut->pos.x, 0.2, 1e-6);
    EXPECT_EQ(h->cut->violating, 1);
    EXPECT_EQ(h->cut->closestGeometry, h->mate->vertex);
}

// The difference of the two fields is g itself, with g(0) = 0.8 and g(1) = -0.8, so the ends get
// labels 0 and 1 and the roots are 0.2, 0.5 and 0.8. The cubic fit reproduces g, which is why the
// report can be compared as text.
TEST(TopologicalCut, AFitWithThreeCrossingsIsReportedAndItsEdgeRecorded) {
    // Two materials that swap three times along the edge: no cut, one report.
    auto g = [](double x) { return -10 * (x - 0.2) * (x - 0.5) * (x - 0.8); };
    EdgeFixture F({[g](const vec3& p) { return 0.5 + 0.5 * g(p.x); },
                   [g](const vec3& p) { return 0.5 - 0.5 * g(p.x); }});
    ASSERT_EQ(F.lattice->verts[0]->label, 0);
    ASSERT_EQ(F.lattice->verts[1]->label, 1);
    const size_t before = badEdges.size();
    HalfEdge* h = F.edge();
    const auto out = capture([&] { F.lattice->imp.computeTopologicalCutForEdge2(h); });
    EXPECT_EQ(h->cut, nullptr);

    const auto lines = linesOf(out.out);
    ASSERT_EQ(lines.size(), 4u) << out.out;
    EXPECT_EQ(lines[0], REPORT_FIRST_LINE);
    EXPECT_EQ(lines[1], "roots = [0.8, 0.5, 0.2] ");
    EXPECT_EQ(lines[2], "Points: [(0,0.8),(0.333333,-0.103704),(0.666666,0.103704),(1,-0.8)]");
    // Only the constant term, g(0) = 0.8, is compared; the later coefficients are left out of the
    // check.
    EXPECT_EQ(lines[3].rfind("Coefficients: a=0.8 ,b=", 0), 0u) << lines[3];

    // An edge is recorded as two consecutive points, start first, so the list grows by two for
    // each report.
    ASSERT_EQ(badEdges.size(), before + 2);
    EXPECT_EQ(badEdges[before], F.lattice->verts[0]->pos);
    EXPECT_EQ(badEdges[before + 1], F.lattice->verts[1]->pos);
}

// Labels 0 to 2 index the three fields, so using 3 as an index would read past the list. Both
// forms must stop before any field lookup, yet still mark the edge evaluated.
TEST(TopologicalCut, AnEdgeLeavingTheVolumeIsNotLookedAt) {
    // Vertex 1 lies beyond the box and carries the exterior label 3, which names no field.
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, BUMP0), m1(box, BUMP1), m2(box, BUMP2);
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0.5, 0.5}, {2, 0.5, 0.5}, {0, 1, 0.5}, {0, 0.5, 1}}, {{{0, 1, 2, 3}}});
    ASSERT_TRUE(L.verts[1]->exterior);
    ASSERT_EQ(L.verts[1]->label, 3);
    const size_t before = badEdges.size();
    for (bool linear : {false, true}) {
        HalfEdge* h = L.edge(0, 1);
        const auto out = capture([&] {
            if (linear)
                L.imp.computeTopologicalCutForEdge(h);
            else
                L.imp.computeTopologicalCutForEdge2(h);
        });
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(h->cut, nullptr);
        EXPECT_TRUE(h->evaluated);
    }
    EXPECT_EQ(badEdges.size(), before);
}

TEST(TopologicalInterfaces, AThinLayerBetweenLatticeVerticesIsCutWithItsOwnLabel) {
    // The layer around x = 4.5 lies between the lattice planes x = 4 and x = 5.
    AnalyticMesher M(vec3(8, 8, 8), RivelTest::layerFields(4.5));
    M.prepare();
    const size_t before = badEdges.size();
    const auto out = capture([&] { M.imp().computeTopologicalInterfaces(true); });
    EXPECT_TRUE(M.imp().m_interfacesComputed);

    int cuts = 0;
    for (auto& entry : M.mesh().halfEdges) {
        HalfEdge* h = entry.second;
        Vertex* S = h->mate->vertex;
        Vertex* D = h->vertex;
        EXPECT_EQ(h->cut, h->mate->cut);
        // The map holds both directions of an edge. The mate check above covers both; everything
        // below, the count included, takes the direction with the smaller key first, so it matches
        // the printed number of cuts.
        if (!h->cut || entry.first.first > entry.first.second) continue;
        ++cuts;
        SCOPED_TRACE(S->pos.toString() + " -> " + D->pos.toString());
        EXPECT_NE(S->label, D->label);
        EXPECT_EQ(h->cut->label, 2);
        EXPECT_NE(h->cut->label, S->label);
        EXPECT_NE(h->cut->label, D->label);
        // On its edge, inside the layer.
        const vec3 d = D->pos - S->pos;
        const double t = dot(h->cut->pos - S->pos, d) / dot(d, d);
        EXPECT_GE(t, 0);
        EXPECT_LE(t, 1);
        // t is the cut's projection onto the edge as a fraction of its length; the remaining
        // distance shows the cut does not stray sideways.
        EXPECT_LT(length(h->cut->pos - (S->pos + t * d)), 1e-9);
        EXPECT_EQ(M.volume->maxAt(h->cut->pos), 2);
    }
    // Without this the checks in the loop could pass on a mesh that has no cuts at all.
    EXPECT_GT(cuts, 10);
    EXPECT_NE(out.out.find("Computing Topological Cuts..."), std::string::npos);
    EXPECT_NE(out.out.find(" done. [" + std::to_string(cuts) +
                           "]\n done. [0]\nComputing Quadruples... done. [0]\n"),
              std::string::npos)
        << out.out;
    EXPECT_EQ(out.err, "");
    // Every report records its edge: two points each.
    EXPECT_EQ(badEdges.size() - before, 2 * countOccurrences(out.out, REPORT_FIRST_LINE));
}

// A cut needs a third material, which does not exist here, so none may appear. The fit is tried
// all the same: from x = 3 to x = 5, g goes from 0.36 to -0.36 through all three roots. Passing
// false silences the progress lines but not these reports.
TEST(TopologicalInterfaces, TwoMaterialsGetNoCutButTheirFitsAreStillReported) {
    auto g = [](double x) { return -(x - 3.2) * (x - 4.0) * (x - 4.8); };
    AnalyticMesher M(vec3(8, 8, 8),
                     {[g](const vec3& p) { return g(p.x); }, [g](const vec3& p) { return -g(p.x); }});
    M.prepare();
    const size_t before = badEdges.size();
    const auto out = capture([&] { M.imp().computeTopologicalInterfaces(false); });
    EXPECT_EQ(out.out.find("Computing"), std::string::npos);
    for (auto& entry : M.mesh().halfEdges) EXPECT_EQ(entry.second->cut, nullptr);
    // Edges across the three swaps see more than one crossing.
    const size_t reports = countOccurrences(out.out, REPORT_FIRST_LINE);
    EXPECT_GT(reports, 0u);
    EXPECT_EQ(badEdges.size() - before, 2 * reports);
}

TEST(TopologicalInterfaces, QuadruplesAreMarkedAndSilent) {
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, BUMP0), m1(box, BUMP1), m2(box, BUMP2);
    Volume volume({&m0, &m1, &m2}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}});
    L.setLabels({2, 1, 0, 3});
    // Gives every edge a cut, so that the tet counts as cut on all sides; the labels are set by
    // hand as well, and the fields play no part in them.
    for (auto& entry : L.mesh().halfEdges) entry.second->cut = L.verts[0];
    const auto out = capture([&] { L.imp.computeTopologicalQuadrupleForTet(L.tet(0)); });
    EXPECT_EQ(out.err, "");
    Vertex* Q = L.tet(0)->quadruple;
    ASSERT_NE(Q, nullptr);
    EXPECT_TRUE(Q->topologyFlag);
    EXPECT_EQ(Q->order, 3);
    // Not the strongest field at this point: at x = 0.25 material 2 has about 0.759 and material 1
    // only 0.25. The position is simply the mean of the four corners.
    EXPECT_EQ(Q->label, 1);
    EXPECT_EQ(Q->pos, vec3(0.25, 0.25, 0.25));
    for (int m = 0; m <= 3; ++m) EXPECT_EQ(Q->membership[m], 1);
}

// The two tets share the face of vertices 1, 2 and 3. The count is of half-faces, so one shared
// face with its triple set on both sides prints as 2. With a single material there are no cuts and
// no quadruples.
TEST(TopologicalInterfaces, HalfFacesThatAlreadyCarryATripleAreCountedOnBothSides) {
    const BoundingBox box(vec3(0, 0, 0), vec3(2, 2, 2));
    FunctionField m0(box, [](const vec3&) { return 1.0; });
    Volume volume({&m0}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                   {{{0, 1, 2, 3}}, {{1, 2, 3, 4}}});
    HalfFace* shared = L.face(0, 0);
    ASSERT_NE(shared->mate, nullptr);
    shared->triple = shared->mate->triple = L.verts[1];
    const auto out = capture([&] { L.imp.computeTopologicalInterfaces(true); });
    EXPECT_EQ(out.out,
              "Computing Topological Cuts... done. [0]\n done. [2]\nComputing Quadruples... done. [0]\n");
}

// ---- the cut-moving triple step

// Face z = 0 of a unit tet: corners (0,0,0) and (0,1,0) of material 0, (1,0,0) of material 1.
struct TripleStepFixture {
    // The initialisers follow the order of the members, which matters: the volume takes the
    // addresses of the fields and the lattice takes that of the volume. The unmarked cut is added
    // in the body because it needs the finished lattice.
    TripleStepFixture()
        : box(vec3(0, 0, 0), vec3(1, 1, 1)), m0(box, BUMP0), m1(box, BUMP1), m2(box, BUMP2),
          volume({&m0, &m1, &m2}, 0, 0, 0),
          L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}}) {
        plainCut = addCut(L.edge(0, 1), vec3(0.5, 0, 0), false);
    }
    // The point comes from the mesher and the fixture does not free it. `marked` sets
    // topologyFlag, which tells a cut made for a third material from a plain one; the triple step
    // chooses its case by it. Both directions of the edge must share the cut.
    Vertex* addCut(HalfEdge* h, const vec3& p, bool marked) {
        Vertex* c = L.imp.newInterfacePoint();
        c->pos = p;
        c->order = 1;
        c->topologyFlag = marked;
        h->cut = h->mate->cut = c;
        return c;
    }
    // The face opposite vertex 3. Its edge between vertices 0 and 2 joins equal labels and carries
    // no cut, which leaves edges 0-1 and 1-2 to decide the case.
    HalfFace* face() { return L.face(0, 3); }

    BoundingBox box;
    FunctionField m0, m1, m2;
    Volume volume;
    MicroLattice L;
    Vertex* plainCut;
};

// One marked and one plain cut is the case the step handles. The crossings on the plain edge are
// near 0.242 and 0.772, so from 0.5 the first is nearer, and the cut moves to about 0.252, just
// inside the span of material 2. Only the cut changes: the face is marked evaluated but gets no
// triple.
TEST(TopologicalTriple, ThePlainCutMovesJustPastTheNearerCrossing) {
    TripleStepFixture F;
    ASSERT_EQ(F.L.verts[0]->label, 0);
    ASSERT_EQ(F.L.verts[1]->label, 1);
    ASSERT_EQ(F.L.verts[2]->label, 0);
    F.addCut(F.L.edge(1, 2), vec3(0.5, 0.5, 0), true);
    capture([&] { F.L.imp.computeTopologicalTripleForFace(F.face()); });
    // Along L = (0,0,0) to H = (1,0,0): 0 meets 2 first, then 1 meets 2.
    const double r1 =
        rootBetween([](double x) { return BUMP0(vec3(x, 0, 0)) - BUMP2(vec3(x, 0, 0)); }, 0, 0.5);
    EXPECT_NEAR(F.plainCut->pos.x, r1 + 0.01, 1e-5);
    EXPECT_EQ(F.plainCut->pos.y, 0.0);
    EXPECT_EQ(F.face()->triple, nullptr);
    EXPECT_TRUE(F.face()->evaluated);
}

// The step needs a plain cut to move. With both cuts marked it has none, so it must say so on the
// error stream and return with the positions untouched.
TEST(TopologicalTriple, ACaseItDoesNotUnderstandLeavesTheCutAndGoesOn) {
    TripleStepFixture F;
    // Both edges between different labels carry marked cuts: there is no plain edge.
    F.plainCut->topologyFlag = true;
    F.addCut(F.L.edge(1, 2), vec3(0.5, 0.5, 0), true);
    const auto out = capture([&] { F.L.imp.computeTopologicalTripleForFace(F.face()); });
    EXPECT_EQ(out.err, "Failed to understand a Topological Triple case; the cut stays where it is.\n");
    EXPECT_EQ(F.plainCut->pos, vec3(0.5, 0, 0));
}

// Two plain cuts are the ordinary two-material face, so unlike the case above this one has to pass
// without any message.
TEST(TopologicalTriple, WithoutAMarkedCutNothingHappens) {
    TripleStepFixture F;
    F.addCut(F.L.edge(1, 2), vec3(0.5, 0.5, 0), false);
    const auto out = capture([&] { F.L.imp.computeTopologicalTripleForFace(F.face()); });
    EXPECT_EQ(out.out + out.err, "");
    EXPECT_EQ(F.plainCut->pos, vec3(0.5, 0, 0));
}

} // namespace
