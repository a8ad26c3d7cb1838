// The mesher's alternative methods that no stage reaches: height-based alphas, the matrix triple,
// and the topology-respecting lattice pass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Capture.h"
#include "InterfaceFixtures.h"
#include "Matrix3x3.h"
#include "MesherFixtures.h"

using namespace Rivel;
using RivelTest::barycentric;
using RivelTest::capture;
using RivelTest::FunctionField;
using RivelTest::linesOf;
using RivelTest::MicroLattice;

namespace {

// Counts the lines that begin with the prefix; rfind with start 0 can match at the beginning
// alone, so the prefix later in a line does not count.
size_t countLines(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : linesOf(text)) n += line.rfind(prefix, 0) == 0;
    return n;
}

// ---- height-based alphas

TEST(AlphasAlt, OneTetTakesItsSmallestHeightOnEveryEdge) {
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, [](const vec3&) { return 1.0; });
    Volume volume({&m0}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}});
    L.imp.computeAlphasAlt(false);

    // The corner at the origin stands 1/sqrt(3) over the opposite face, the lowest of the four.
    const float L0 = float(alpha_init / std::sqrt(3.0));
    // Six edges with a half-edge in each direction.
    ASSERT_EQ(L.mesh().halfEdges.size(), 12u);
    for (auto& entry : L.mesh().halfEdges) {
        HalfEdge* h = entry.second;
        const double edge = length(h->vertex->pos - h->mate->vertex->pos);
        SCOPED_TRACE(h->mate->vertex->pos.toString() + " -> " + h->vertex->pos.toString());
        EXPECT_EQ(h->alphaLength, L0);
        // Every half-edge, also the ones into a rotation's fourth vertex, gets a finite fraction.
        ASSERT_TRUE(std::isfinite(h->alpha));
        // The fraction is the common length over the edge's own length: L0 on the three unit
        // edges, L0 / sqrt(2) on the other three. The division is done in double from the already
        // rounded float, so the exact comparison needs the same order of rounding.
        EXPECT_EQ(h->alpha, float(double(L0) / edge));
    }
}

TEST(AlphasAlt, LengthsAlreadyBelowEveryHeightStay) {
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, [](const vec3&) { return 1.0; });
    Volume volume({&m0}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}});
    for (auto& entry : L.mesh().halfEdges) {
        entry.second->alphaLength = 0.1f;
        entry.second->alpha = 0.25f;
    }
    L.imp.computeAlphasAlt(false);
    for (auto& entry : L.mesh().halfEdges) {
        EXPECT_EQ(entry.second->alphaLength, 0.1f);
        EXPECT_EQ(entry.second->alpha, 0.25f);
    }
}

TEST(AlphasAlt, AFlatTetChangesNothingAndDividesByNothing) {
    // All four vertices in one plane: the heights are 0 or not a number.
    const BoundingBox box(vec3(0, 0, 0), vec3(2, 2, 2));
    FunctionField m0(box, [](const vec3&) { return 1.0; });
    Volume volume({&m0}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{{0, 1, 2, 3}}});
    L.imp.computeAlphasAlt(false);
    for (auto& entry : L.mesh().halfEdges) {
        // Neither a zero height nor a NaN may reach the stored values, because a fraction of an
        // edge that is not finite would spoil the positions derived from it.
        EXPECT_TRUE(std::isfinite(entry.second->alpha));
        EXPECT_TRUE(std::isfinite(entry.second->alphaLength));
    }
}

// ---- the matrix triple

// Three linear materials over the face z = 0 with corners (0,0,0), (1,0,0), (0,1,0), each
// dominating one corner, and the tet's apex above it.
struct MatrixTripleFixture {
    // The three functions belong to materials 0, 1 and 2 in this order, and the labels of the
    // corners follow from which one is largest there.
    MatrixTripleFixture(std::function<double(const vec3&)> f0, std::function<double(const vec3&)> f1,
                        std::function<double(const vec3&)> f2)
        : box(vec3(0, 0, 0), vec3(1, 1, 1)), m0(box, f0), m1(box, f1), m2(box, f2),
          volume({&m0, &m1, &m2}, 0, 0, 0),
          L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}}) {}

    // The face opposite the apex, its three edges cut as stage 5 cuts them.
    HalfFace* cutFace() {
        // Takes the face of tet 0 opposite its vertex 3. The cuts have to exist before
        // computeTripleForFace2 runs, since a face without three cuts gets no triple.
        HalfFace* f = L.face(0, 3);
        for (HalfEdge* h : f->halfEdges) L.imp.computeCutForEdge(h);
        return f;
    }

    // The declaration order matters: members are built from top to bottom, and the volume takes
    // the addresses of the fields while the lattice takes the address of the volume. Destruction
    // runs the other way, so nothing outlives what it points to.
    BoundingBox box;
    FunctionField m0, m1, m2;
    Volume volume;
    MicroLattice L;
};

// Solving f0 = f1 = f2 by hand gives a point near (0.307, 0.313), where all three materials are
// about 0.383. It lies inside the face, so no warning is expected.
TEST(MatrixTriple, LandsWhereTheThreeMaterialsAreEqual) {
    auto f0 = [](const vec3& p) { return 1 - 1.5 * p.x - 0.5 * p.y; };
    auto f1 = [](const vec3& p) { return 0.2 + 0.9 * p.x - 0.3 * p.y; };
    auto f2 = [](const vec3& p) { return 0.1 - 0.2 * p.x + 1.1 * p.y; };
    MatrixTripleFixture F(f0, f1, f2);
    ASSERT_EQ(F.L.verts[0]->label, 0);
    ASSERT_EQ(F.L.verts[1]->label, 1);
    ASSERT_EQ(F.L.verts[2]->label, 2);
    HalfFace* f = F.cutFace();

    // The example is asymmetric enough that the weights M^-1 1 miss the point by far.
    {
        Vertex* K[3];
        HalfEdge* e[3];
        F.L.mesh().getAdjacencyListsForFace(f, K, e);
        Matrix3x3 M;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) M(i, j) = F.volume.valueAt(K[i]->pos, K[j]->label);
        // Row i of M holds corner i and column j a material, so a point with corner weights w has
        // the material values M^T w. Equal values therefore need the transposed system; solving
        // with M itself leads to about (0.49, 0.25), where the materials are about 0.14, 0.56 and
        // 0.28.
        vec3 w = M.inverse() * vec3(1, 1, 1);
        // Scales the weights to sum to one, so that they describe a point in the plane of the
        // face.
        w = w / L1(w);
        const vec3 wrong = w.x * K[0]->pos + w.y * K[1]->pos + w.z * K[2]->pos;
        ASSERT_GT(std::fabs(f0(wrong) - f1(wrong)) + std::fabs(f1(wrong) - f2(wrong)), 0.05);
    }

    const auto out = capture([&] { F.L.imp.computeTripleForFace2(f); });
    EXPECT_EQ(out.out, "");
    Vertex* T = f->triple;
    ASSERT_NE(T, nullptr);
    // A vertex of order 2 is a triple, as opposed to order 1 for a cut.
    EXPECT_EQ(T->order, 2);
    EXPECT_EQ(T->pos.z, 0.0);
    EXPECT_NEAR(f0(T->pos), f1(T->pos), 1e-5) << T->pos.toString();
    EXPECT_NEAR(f1(T->pos), f2(T->pos), 1e-5) << T->pos.toString();
    // The triple is marked as belonging to each of the three materials that meet in it.
    for (int m = 0; m < 3; ++m) EXPECT_EQ(T->membership[m], 1);
    EXPECT_TRUE(f->evaluated);
}

TEST(MatrixTriple, AnEqualPointOutsideTheFaceWarnsOnceAndIsPulledOntoIt) {
    // Material 0 stays strong at the other two corners: the materials are equal at (5/6, 5/6).
    MatrixTripleFixture F([](const vec3& p) { return 1 - 0.1 * p.x - 0.1 * p.y; },
                          [](const vec3& p) { return p.x; }, [](const vec3& p) { return p.y; });
    HalfFace* f = F.cutFace();
    const auto out = capture([&] { F.L.imp.computeTripleForFace2(f); });
    EXPECT_EQ(out.out, "Triple location suggests topology is wrong\n");
    ASSERT_NE(f->triple, nullptr);
    // At (5/6, 5/6) the corner weights are -2/3, 5/6 and 5/6. With the first set to 0 and the
    // others divided by their sum 5/3, they become 0, 1/2 and 1/2.
    const vec3& p = f->triple->pos;
    // The negative weight is dropped: the middle of the far edge.
    EXPECT_NEAR(p.x, 0.5, 1e-9);
    EXPECT_NEAR(p.y, 0.5, 1e-9);
    EXPECT_EQ(p.z, 0.0);
}

TEST(MatrixTriple, ASingularMatrixGivesAPointOfTheFace) {
    // Corner 2 carries (-0.5, -0.5, 0): its row is a combination of the other two.
    MatrixTripleFixture F([](const vec3& p) { return 1 - p.x - 1.5 * p.y; },
                          [](const vec3& p) { return p.x - 0.5 * p.y; }, [](const vec3&) { return 0.0; });
    // The first two materials are -0.5 here and the third is 0, so the third wins and the face
    // still has three different labels, which it needs to get three cuts.
    ASSERT_EQ(F.L.verts[2]->label, 2);
    HalfFace* f = F.cutFace();
    capture([&] { F.L.imp.computeTripleForFace2(f); });
    ASSERT_NE(f->triple, nullptr);
    const vec3& p = f->triple->pos;
    // Without a usable inverse the weights could come out infinite or NaN, so this is asserted
    // before the barycentric weights are computed from the point.
    ASSERT_TRUE(RivelTest::finite(p)) << p.toString();
    const auto w = barycentric(F.L.verts[0]->pos, F.L.verts[1]->pos, F.L.verts[2]->pos, p);
    // Weights that are not negative put the point inside the face or on its border; the small
    // tolerance absorbs rounding.
    for (double wk : w) EXPECT_GE(wk, -1e-12);
    EXPECT_EQ(p.z, 0.0);
}

TEST(MatrixTriple, AFaceWithAnExteriorCornerTakesTheMidpointOfItsCuts) {
    // Corner (0, 0, 2) lies above the volume's box and carries the exterior label 2.
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, [](const vec3& p) { return 1 - p.x; });
    FunctionField m1(box, [](const vec3& p) { return p.x; });
    Volume volume({&m0, &m1}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}}, {{{0, 1, 2, 3}}});
    ASSERT_TRUE(L.verts[2]->exterior);
    // With materials 0 and 1 in the volume, the exterior label is the next number, 2.
    ASSERT_EQ(L.verts[2]->label, 2);
    HalfFace* f = L.face(0, 3);
    for (HalfEdge* h : f->halfEdges) L.imp.computeCutForEdge(h);
    capture([&] { L.imp.computeTripleForFace2(f); });
    ASSERT_NE(f->triple, nullptr);
    // The two cuts used are those on the edges that reach the exterior corner; the cut between the
    // two interior corners, on edge 0-1, does not enter the midpoint.
    const vec3 mid = 0.5 * (L.edge(0, 2)->cut->pos + L.edge(1, 2)->cut->pos);
    EXPECT_LT(length(f->triple->pos - mid), 1e-12) << f->triple->pos.toString();
    // The exterior label takes part in the membership like a material.
    for (int m = 0; m <= 2; ++m) EXPECT_EQ(f->triple->membership[m], 1);
}

// Corners 0 and 2 both carry material 0, so the edge between them has no cut and the face has two.
// It is still marked as evaluated, with its triple left null.
TEST(MatrixTriple, AFaceWithoutThreeCutsOnlyGetsMarked) {
    const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
    FunctionField m0(box, [](const vec3& p) { return 1 - p.x; });
    FunctionField m1(box, [](const vec3& p) { return p.x; });
    Volume volume({&m0, &m1}, 0, 0, 0);
    MicroLattice L(&volume, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}});
    HalfFace* f = L.face(0, 3);
    for (HalfEdge* h : f->halfEdges) L.imp.computeCutForEdge(h);
    L.imp.computeTripleForFace2(f);
    EXPECT_EQ(f->triple, nullptr);
    EXPECT_TRUE(f->evaluated);
}

// ---- topology-respecting lattice

// Material 2 is the layer x in [lo, hi] of a unit box: materials 0 and 1 fall off linearly from
// either side of it, so every crossing along x is exactly where the layer begins or ends.
struct LayerVolume {
    // Material 2 is constant at 0.5, material 0 exceeds that for x below lo and material 1 for x
    // above hi. Materials 0 and 1 meet halfway below 0.5: for a layer from 0.1 to 0.15 both are
    // 0.475 at x = 0.125, so a comparison of the end materials alone would miss the layer.
    LayerVolume(double lo, double hi, double size = 1.0)
        : box(vec3(0, 0, 0), vec3(size, size, size)),
          m0(box, [lo](const vec3& p) { return 0.5 + (lo - p.x); }),
          m1(box, [hi](const vec3& p) { return 0.5 + (p.x - hi); }), m2(box, [](const vec3&) { return 0.5; }),
          volume({&m0, &m1, &m2}, 0, 0, 0), imp(&volume) {}

    // Box, fields, volume and mesher are built in this order because each one refers to those
    // before it.
    BoundingBox box;
    FunctionField m0, m1, m2;
    Volume volume;
    RivelMesherImp imp;
};

TEST(TopologyLattice, CrossingsNearAnEndWarpThatEndIntoTheLayer) {
    struct Case {
        const char* name;
        double lo, hi;
        bool safe;
        int warpedEnd; // 0 none, 1 the first, 2 the second
        double warpX;
        // Null where nothing may be printed.
        const char* line;
    };
    // The messages name the crossing with the first end's material 'ac' and the one with the
    // second end's 'bc', both as fractions of the segment. Two crossings near an end warp it
    // halfway between them, (0.1 + 0.15) / 2 = 0.125. A single one warps it halfway between
    // crossing and beta limit: (0.1 + 0.2) / 2 = 0.15 at the first end, (0.9 + 0.8) / 2 = 0.85 at
    // the second. Crossings at 0.4 and 0.6 are near neither end, so no warp is made and the result
    // is false.
    const Case cases[] = {
        {"both near the first end", 0.1, 0.15, true, 1, 0.125,
         "both 'ac' and 'bc' within beta range 0.2. ac = 0.1, bc = 0.15, beta = 0.2"},
        {"only ac near the first end", 0.1, 0.5, true, 1, 0.15, "only 'ac' within beta range 0.2"},
        {"both near the second end", 0.85, 0.9, true, 2, 0.875,
         "both 'ac' and 'bc' within beta range 0.8.beta = 0.8, ac = 0.85, bc = 0.9"},
        {"only bc near the second end", 0.5, 0.9, true, 2, 0.85, "only 'bc' within beta range 0.8"},
        {"both near the middle", 0.4, 0.6, false, 0, 0, nullptr},
    };
    const vec3 p1(0, 0.5, 0.5), p2(1, 0.5, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayerVolume V(c.lo, c.hi);
        bool safe = false;
        const auto out = capture([&] { safe = V.imp.checkSafetyBetween(p1, p2, true, true); });
        EXPECT_EQ(safe, c.safe);
        EXPECT_EQ(out.out, c.line ? std::string(c.line) + "\n" : std::string());
        if (c.warpedEnd == 0) {
            EXPECT_TRUE(V.imp.m_warpMap.empty());
            continue;
        }
        ASSERT_EQ(V.imp.m_warpMap.size(), 1u);
        const vec3 end = c.warpedEnd == 1 ? p1 : p2;
        EXPECT_TRUE(V.imp.posWasWarped(end));
        const vec3 w = V.imp.truePosOfPos(end);
        EXPECT_NEAR(w.x, c.warpX, 1e-6);
        EXPECT_EQ(w.y, 0.5);
        EXPECT_EQ(w.z, 0.5);
        // The warped end now lies in the layer.
        EXPECT_EQ(V.volume.maxAt(w), 2);
    }
}

TEST(TopologyLattice, SegmentsWithoutAThirdMaterialBetweenTheirEndsAreSafe) {
    const vec3 p1(0, 0.5, 0.5), p2(1, 0.5, 0.5);
    {
        // At x = 0 and x = 0.5 material 0 is the largest; the layer starts at 0.7, beyond the
        // segment.
        SCOPED_TRACE("one material at both ends");
        LayerVolume V(0.7, 0.8);
        EXPECT_TRUE(V.imp.checkSafetyBetween(p1, vec3(0.5, 0.5, 0.5), true, true));
    }
    {
        SCOPED_TRACE("two materials only");
        const BoundingBox box(vec3(0, 0, 0), vec3(1, 1, 1));
        FunctionField m0(box, [](const vec3& p) { return 1 - p.x; });
        FunctionField m1(box, [](const vec3& p) { return p.x; });
        Volume volume({&m0, &m1}, 0, 0, 0);
        RivelMesherImp imp(&volume);
        bool safe = false;
        const auto out = capture([&] { safe = imp.checkSafetyBetween(p1, p2, true, true); });
        EXPECT_TRUE(safe);
        EXPECT_EQ(out.out, "");
        EXPECT_TRUE(imp.m_warpMap.empty());
    }
}

TEST(TopologyLattice, AnAlreadyWarpedEndIsNotWarpedAgain) {
    LayerVolume V(0.1, 0.15);
    const vec3 p1(0, 0.5, 0.5), p2(1, 0.5, 0.5);
    // At x = 0.02 the end still lies outside the layer, which begins at 0.1, so the earlier warp
    // does not settle the segment. It is kept all the same, and the call reports failure.
    V.imp.setWarpForPosition(p1, vec3(0.02, 0.5, 0.5));
    bool safe = true;
    const auto out = capture([&] { safe = V.imp.checkSafetyBetween(p1, p2, true, true); });
    EXPECT_FALSE(safe);
    EXPECT_NE(out.out.find("BUT v1 already warped, can't fix.\n"), std::string::npos) << out.out;
    EXPECT_EQ(V.imp.truePosOfPos(p1), vec3(0.02, 0.5, 0.5));
}

TEST(TopologyLattice, AWarpWithNegativeComponentsIsNoWarp) {
    LayerVolume V(0.1, 0.15);
    const vec3 p(0.25, 0.5, 0.5);
    // The x of -1 makes the stored entry count as no warp, so the position maps to itself. A
    // position that was never set is not warped either.
    V.imp.setWarpForPosition(p, vec3(-1, 0.5, 0.5));
    EXPECT_FALSE(V.imp.posWasWarped(p));
    EXPECT_EQ(V.imp.truePosOfPos(p), p);
    EXPECT_FALSE(V.imp.posWasWarped(vec3(0.75, 0.5, 0.5)));
}

TEST(TopologyLattice, CellsAroundACentreAreTheLeavesTouchingIt) {
    LayerVolume V(0.4, 0.6, 16);
    V.imp.m_tree = new Octree(V.box); // the mesher owns and frees it
    OTCell* root = V.imp.m_tree->root();
    // The root of edge 16 is split into cells of edge 8, and its first child, the one at the
    // origin, into cells of edge 4.
    root->subdivide();
    root->children[0]->subdivide();

    std::vector<OTCell*> around;
    auto out = capture([&] { around = V.imp.cellsAroundPos(vec3(8, 8, 8)); });
    EXPECT_EQ(out.out, "Found root central cell\n");
    ASSERT_EQ(around.size(), 8u);
    // The first child is no leaf any more, so its place is taken by its own last child, whose far
    // corner is the centre (8, 8, 8). The other seven cells are still leaves and appear
    // themselves.
    EXPECT_EQ(around[0], root->children[0]->children[7]);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(around[size_t(i)], root->children[i]);

    // The centre of a cell one level down.
    capture([&] { around = V.imp.cellsAroundPos(vec3(4, 4, 4)); });
    ASSERT_EQ(around.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(around[size_t(i)], root->children[0]->children[i]);

    struct Case {
        const char* name;
        vec3 p;
    };
    const Case none[] = {{"a corner that is no centre", vec3(4, 8, 4)},
                         {"a centre of a leaf", vec3(12, 12, 12)},
                         {"outside the tree's box", vec3(20, 20, 20)},
                         {"below the box", vec3(-1, 3, 3)}};
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        capture([&] { around = V.imp.cellsAroundPos(c.p); });
        EXPECT_TRUE(around.empty());
        // Resetting where no cells are found has to be harmless, since the list is empty for each
        // of these points.
        capture([&] { V.imp.resetCellsAroundPos(c.p); });
    }

    // A mesher whose tree was not set finds no cells instead of reading through a missing tree.
    RivelMesherImp withoutTree(&V.volume);
    EXPECT_TRUE(withoutTree.cellsAroundPos(vec3(8, 8, 8)).empty());
}

TEST(TopologyLattice, ResettingAroundACentreDropsTheCornerWarpsAndRefines) {
    LayerVolume V(0.4, 0.6, 16);
    V.imp.m_tree = new Octree(V.box);
    OTCell* root = V.imp.m_tree->root();
    root->subdivide();
    // The origin is a corner of the first child alone, while (8, 8, 8) is shared by all eight
    // children; both warps must go.
    V.imp.setWarpForPosition(vec3(0, 0, 0), vec3(0.5, 0, 0));
    V.imp.setWarpForPosition(vec3(8, 8, 8), vec3(8.5, 8, 8));
    V.imp.setWarpForPosition(vec3(3, 3, 3), vec3(3.5, 3, 3)); // no corner of those cells
    capture([&] { V.imp.resetCellsAroundPos(vec3(8, 8, 8)); });
    EXPECT_FALSE(V.imp.posWasWarped(vec3(0, 0, 0)));
    EXPECT_FALSE(V.imp.posWasWarped(vec3(8, 8, 8)));
    EXPECT_TRUE(V.imp.posWasWarped(vec3(3, 3, 3)));
    // Each of the eight cells is split, so the segments that were too coarse are examined again at
    // half the length with fresh corners.
    for (OTCell* child : root->children) EXPECT_TRUE(child->hasChildren());
}

TEST(TopologyLattice, TheTreeIsRefinedAroundAThinLayerUntilEverySegmentIsSafe) {
    // A layer of material 2 across x in [7.2, 7.8] of a 16-cube.
    LayerVolume V(7.2, 7.8, 16);
    V.imp.m_tree = new Octree(V.box);
    // Going by the beta ranges above, an edge from x = 0 to 16 has its crossings at 0.45 and
    // 0.4875, near neither end, so it must be split. An edge from 0 to 8 has them at 0.9 and
    // 0.975, where the end at 8 can be warped to 7.5, into the layer.
    const auto first = capture([&] { V.imp.subdivideTreeToTopology(); });
    EXPECT_GT(countLines(first.out, "Subdividing to respect topology: Level "), 0u) << first.out;
    EXPECT_FALSE(V.imp.m_warpMap.empty());

    // Every recorded warp leaves its position inside the box.
    for (const auto& entry : V.imp.m_warpMap)
        EXPECT_TRUE(V.box.contains(entry.second)) << entry.second.toString();

    // A second pass finds nothing left to refine.
    const auto second = capture([&] { V.imp.subdivideTreeToTopology(); });
    EXPECT_EQ(countLines(second.out, "Subdividing to respect topology: Level "), 0u) << second.out;
}

// The third material that could hide between two ends does not exist here, so even the undivided
// root passes: nothing is printed, split or warped.
TEST(TopologyLattice, TwoMaterialsLeaveTheTreeAsItIs) {
    const BoundingBox box(vec3(0, 0, 0), vec3(16, 16, 16));
    FunctionField m0(box, [](const vec3& p) { return 8 - p.x; });
    FunctionField m1(box, [](const vec3& p) { return p.x - 8; });
    Volume volume({&m0, &m1}, 0, 0, 0);
    RivelMesherImp imp(&volume);
    imp.m_tree = new Octree(box);
    const auto out = capture([&] { imp.subdivideTreeToTopology(); });
    EXPECT_EQ(out.out, "");
    EXPECT_FALSE(imp.m_tree->root()->hasChildren());
    EXPECT_TRUE(imp.m_warpMap.empty());
}

} // namespace
