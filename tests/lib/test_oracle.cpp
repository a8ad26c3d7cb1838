// The sizing field oracle: refinement to the voxel size and to the sampled sizes, lookups, and
// its match with the mesher's octree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Capture.h"
#include "MesherFixtures.h"
#include "Octree.h"
#include "SizingFieldOracle.h"

using namespace Rivel;
using RivelTest::FloatGrid;
using RivelTest::FunctionField;

namespace {
const BoundingBox BOX10(vec3(0, 0, 0), vec3(10, 10, 10));

// Builds an oracle, keeping its "MinSF = " line off the test's output.
std::unique_ptr<SizingFieldOracle> oracleOver(AbstractScalarField* field, const BoundingBox& box) {
    std::unique_ptr<SizingFieldOracle> oracle;
    RivelTest::capture([&] { oracle = std::make_unique<SizingFieldOracle>(field, box); });
    return oracle;
}

// The level at which cells of the root cube `rootSide` have side `side`.
int levelOfSide(double rootSide, double side) {
    return 12 - int(std::lround(std::log2(rootSide / side)));
}
} // namespace

TEST(Oracle, RefinesToTheVoxelSizeThenToTheSampledSizes) {
    struct Case {
        const char* name;
        float value;
        double leafSide;
        const char* line;
    };
    const Case cases[] = {
        {"sizes above the voxel: the voxel rule stops at 0.625", 4.0f, 0.625, "MinSF = 4"},
        {"sizes below the voxel: split on to 0.15625", 0.3f, 0.15625, "MinSF = 0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloatGrid grid(10, 10, 10, c.value);
        std::unique_ptr<SizingFieldOracle> oracle;
        auto out = RivelTest::capture(
            [&] { oracle = std::make_unique<SizingFieldOracle>(grid.field.get(), BOX10); });
        EXPECT_EQ(RivelTest::linesOf(out.out), std::vector<std::string>{c.line});
        int leafLevel = levelOfSide(10, c.leafSide);
        for (const vec3 p : {vec3(0, 0, 0), vec3(3.3, 7.1, 9.9)}) {
            int x = int(p.x / 10 * 4096), y = int(p.y / 10 * 4096), z = int(p.z / 10 * 4096);
            int mask = ~((1 << leafLevel) - 1);
            EXPECT_TRUE(oracle->isLeaf(x & mask, y & mask, z & mask, leafLevel)) << p.toString();
            EXPECT_FALSE(oracle->hasCell(x, y, z, leafLevel - 1));
            EXPECT_EQ(oracle->getMinLFS(x & mask, y & mask, z & mask, leafLevel), double(c.value));
            EXPECT_EQ(oracle->domainClass(x & mask, y & mask, z & mask, leafLevel), 1);
        }
        EXPECT_EQ(oracle->getMinLFS(0, 0, 0, 12), double(c.value));
        size_t leaves = size_t(1) << (3 * (12 - leafLevel));
        EXPECT_EQ(oracle->cellCount(), (8 * leaves - 1) / 7); // a full tree down to the leaves
        EXPECT_EQ(RivelTest::capture([&] { oracle->sanityTest1(); }).out,
                  "Sanity Check for Octree Consistency Passed!\n");
    }
}

TEST(Oracle, CellsOutsideTheDomainAreNotSplitAndHoldNoLimit) {
    FloatGrid grid(10, 10, 5, 4.0f);
    auto oracle = oracleOver(grid.field.get(), BoundingBox(vec3(0, 0, 0), vec3(10, 10, 5)));
    EXPECT_EQ(oracle->domainClass(0, 0, 0, 12), 3); // the root straddles z = 5
    EXPECT_EQ(oracle->domainClass(0, 0, 2048, 11), 2);
    EXPECT_TRUE(oracle->isLeaf(0, 0, 2048, 11));
    EXPECT_EQ(oracle->getMinLFS(0, 0, 2048, 11), SizingFieldOracle::NoLimit);
    EXPECT_EQ(oracle->domainClass(0, 0, 0, 11), 1); // z from 0 to 5: inside, ends on the face
    EXPECT_EQ(oracle->getMinLFS(0, 0, 0, 12), 4.0);

    // A fractional far corner is truncated: with z size 4.5 the domain ends at z = 4, so the cell
    // from z = 0 to 5 straddles it and the cell from z = 5 up lies outside.
    FloatGrid thin(10, 10, 5, 4.0f);
    oracle = oracleOver(thin.field.get(), BoundingBox(vec3(0, 0, 0), vec3(10, 10, 4.5)));
    EXPECT_EQ(oracle->domainClass(0, 0, 0, 11), 3);
    EXPECT_EQ(oracle->domainClass(0, 0, 2048, 11), 2);
}

TEST(Oracle, RootOutsideAnswersNoLimit) {
    FloatGrid grid(10, 10, 1, 4.0f);
    auto oracle = oracleOver(grid.field.get(), BoundingBox(vec3(0, 0, 0), vec3(10, 10, 0.5)));
    EXPECT_EQ(oracle->getMinLFS(0, 0, 0, 12), SizingFieldOracle::NoLimit);
    EXPECT_EQ(oracle->cellCount(), 1u);
}

TEST(Oracle, LevelZeroLeafKeepsItsSmallestSampleAndDeeperLookupsAnswerNoLimit) {
    // Tiny only at the sample point of the origin corner: one chain of cells reaches level 0.
    FunctionField field(BoundingBox(vec3(0, 0, 0), vec3(1, 1, 1)),
                        [](const vec3& p) { return p == vec3(0.5, 0.5, 0.5) ? 1e-6 : 10.0; });
    auto oracle = oracleOver(&field, BoundingBox(vec3(0, 0, 0), vec3(1, 1, 1)));
    EXPECT_TRUE(oracle->isLeaf(0, 0, 0, 0));
    EXPECT_EQ(oracle->getMinLFS(0, 0, 0, 0), double(float(1e-6)));
    // (2, 0, 0) lies under the level-1 leaf (2, 0, 0): no cell of level 0 there.
    EXPECT_TRUE(oracle->isLeaf(2, 0, 0, 1));
    EXPECT_EQ(oracle->getMinLFS(2, 0, 0, 0), SizingFieldOracle::NoLimit);
}

TEST(Oracle, FieldsWithoutVoxelsSkipTheVoxelRule) {
    // Value 4 everywhere: a float grid splits to its voxel size (0.625), a function field only
    // until the side is not above 4 (2.5).
    FunctionField field(BOX10, [](const vec3&) { return 4.0; });
    auto oracle = oracleOver(&field, BOX10);
    EXPECT_TRUE(oracle->isLeaf(0, 0, 0, levelOfSide(10, 2.5)));
    EXPECT_EQ(oracle->cellCount(), 1u + 8u + 64u);
}

TEST(Oracle, KnowsWhatItWasBuiltFrom) {
    FloatGrid a(10, 10, 10, 4.0f), b(10, 10, 10, 4.0f);
    auto oracle = oracleOver(a.field.get(), BOX10);
    EXPECT_TRUE(oracle->isBuiltFor(a.field.get(), BOX10));
    EXPECT_FALSE(oracle->isBuiltFor(b.field.get(), BOX10));
    EXPECT_FALSE(oracle->isBuiltFor(a.field.get(), BoundingBox(vec3(0, 0, 0), vec3(10, 10, 9))));
    // Setting a field does not rebuild: the tree is still the one built from `a`.
    oracle->setSizingField(b.field.get());
    EXPECT_FALSE(oracle->isBuiltFor(b.field.get(), BOX10));

    SizingFieldOracle empty(nullptr, BOX10);
    EXPECT_FALSE(empty.hasTree());
    EXPECT_EQ(empty.getMinLFS(0, 0, 0, 12), SizingFieldOracle::NoLimit);
}

TEST(Oracle, CoversTheSameCubeAsTheMeshersOctree) {
    const BoundingBox box(vec3(0, 0, 0), vec3(10.3, 7, 3));
    FunctionField field(box, [](const vec3&) { return 100.0; });
    auto oracle = oracleOver(&field, box);
    Octree tree(box);
    EXPECT_EQ(oracle->rootSize(), tree.root()->bounds.size.x);
}

TEST(Oracle, DiagnosticsPassOnAConsistentTreeAndPrintItDepthFirst) {
    FunctionField field(BOX10, [](const vec3&) { return 6.0; });
    auto oracle = oracleOver(&field, BOX10);
    EXPECT_EQ(RivelTest::capture([&] { oracle->sanityTest2(); }).out,
              "Sanity Check for Octree Consistency Passed!\n");
    auto out = RivelTest::capture([&] { oracle->printTree(11); });
    auto lines = RivelTest::linesOf(out.out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "6");
    EXPECT_EQ(lines[1], "\t6");
    EXPECT_EQ(RivelTest::linesOf(RivelTest::capture([&] { oracle->printTree(12); }).out).size(), 1u);
}

namespace {
// What a leaf must hold by the refinement rule: the smallest of its eight corner samples and,
// when it lies in the cell, the voxel centre nearest its far corner, each moved by half a voxel.
double leafRuleValue(const AbstractScalarField& field, const vec3& o, double s) {
    const vec3 shift(0.5, 0.5, 0.5);
    double m = 1e300;
    for (int i = 0; i < 8; ++i)
        m = std::min(m, field.valueAt(o + vec3((i & 1) * s, ((i >> 1) & 1) * s, ((i >> 2) & 1) * s) + shift));
    const vec3 far = o + vec3(s, s, s);
    const vec3 ninth = vec3(double(int(far.x)), double(int(far.y)), double(int(far.z))) + shift;
    if (BoundingBox(o, vec3(s, s, s)).contains(ninth)) m = std::min(m, field.valueAt(ninth));
    return m;
}

// Checks every leaf below a cell against the rule; returns the number of leaves checked.
size_t checkLeaves(const SizingFieldOracle& oracle, const AbstractScalarField& field, const vec3& origin,
                   double side, int x, int y, int z, int level) {
    if (oracle.domainClass(x, y, z, level) == 2) return 0;
    if (oracle.isLeaf(x, y, z, level)) {
        EXPECT_EQ(float(oracle.getMinLFS(x, y, z, level)), float(leafRuleValue(field, origin, side)))
            << "leaf at " << origin.toString() << " side " << side;
        return 1;
    }
    size_t leaves = 0;
    const double h = 0.5 * side;
    const int b = level - 1;
    for (int i = 0; i < 8; ++i)
        leaves +=
            checkLeaves(oracle, field, origin + vec3((i & 1) * h, ((i >> 1) & 1) * h, ((i >> 2) & 1) * h), h,
                        x | ((i & 1) << b), y | (((i >> 1) & 1) << b), z | (((i >> 2) & 1) << b), b);
    return leaves;
}
} // namespace

// Leaves of voxel size share corners, which the oracle samples once per block of leaves: every
// leaf still holds exactly what sampling its own points gives, on boxes at the origin and off it,
// with sizes that split some voxel-size leaves further.
TEST(Oracle, EveryLeafHoldsTheSmallestOfItsOwnSamples) {
    struct Case {
        const char* name;
        BoundingBox box;
    };
    const Case cases[] = {{"at the origin", BoundingBox(vec3(0, 0, 0), vec3(12, 9, 10))},
                          {"off the origin", BoundingBox(vec3(0.3, 1.7, 0.9), vec3(12, 9, 10))}};
    FloatGrid grid(
        24, 18, 20,
        [](int i, int j, int k) { return 0.4f + 0.9f * float((i * 7 + j * 13 + k * 5) % 11) / 10.0f; }, 0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto oracle = oracleOver(grid.field.get(), c.box);
        EXPECT_GT(checkLeaves(*oracle, *grid.field, c.box.origin, oracle->rootSize(), 0, 0, 0, 12), 10000u);
    }
}

// A size that is not finite and positive would refine without end; it counts as the voxel size,
// so the tree is the one of a field holding the voxel size there, and one line says how many such
// values the build read.
TEST(Oracle, InvalidSizesCountAsTheVoxelSize) {
    const float bad[] = {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    auto withCorner = [](float value) {
        return FloatGrid(10, 10, 10, [value](int i, int j, int k) { return i + j + k == 0 ? value : 4.0f; });
    };
    FloatGrid reference = withCorner(1.0f);
    auto expected = oracleOver(reference.field.get(), BOX10);
    for (float value : bad) {
        SCOPED_TRACE(value);
        FloatGrid grid = withCorner(value);
        std::unique_ptr<SizingFieldOracle> oracle;
        SizingFieldOracle::Limits limits;
        limits.voxelSize = 1.0;
        auto out = RivelTest::capture(
            [&] { oracle = std::make_unique<SizingFieldOracle>(grid.field.get(), BOX10, limits); });
        EXPECT_EQ(out.err,
                  "Sizing field: " + std::to_string(oracle->invalidValueCount()) +
                      " values read are not finite and positive; each counts as the voxel size 1.\n");
        EXPECT_GT(oracle->invalidValueCount(), 0u);
        EXPECT_EQ(out.out, "MinSF = 1\n");
        EXPECT_EQ(oracle->cellCount(), expected->cellCount());
        EXPECT_EQ(oracle->latticeLeafCount(), expected->latticeLeafCount());
    }
    // Sound sizes print nothing more.
    EXPECT_EQ(expected->invalidValueCount(), 0u);
}

// Sizes far below the voxel size ask for more cells than any lattice could hold: the build stops
// at the limit instead of refining to level 0, and says so.
TEST(Oracle, RefinementStopsAtItsCellLimit) {
    FloatGrid grid(2, 2, 2, 1e-30f);
    SizingFieldOracle::Limits limits;
    limits.maxCells = 10000;
    std::unique_ptr<SizingFieldOracle> oracle;
    RivelTest::capture([&] {
        oracle = std::make_unique<SizingFieldOracle>(grid.field.get(),
                                                     BoundingBox(vec3(0, 0, 0), vec3(2, 2, 2)), limits);
    });
    EXPECT_TRUE(oracle->exhausted());
    EXPECT_LT(oracle->cellCount(), 20000u);
    FloatGrid fine(2, 2, 2, 0.1f);
    EXPECT_FALSE(oracleOver(fine.field.get(), BoundingBox(vec3(0, 0, 0), vec3(2, 2, 2)))->exhausted());
}

// The lattice's leaf count is that of the mesher's rule applied through the lookups: a cell splits
// while its side exceeds its value in single precision.
TEST(Oracle, LatticeLeafCountFollowsTheMeshersRule) {
    FunctionField sizes(BOX10, [](const vec3& p) { return 0.3 + 0.5 * length(p - vec3(3, 4, 5)); });
    auto oracle = oracleOver(&sizes, BOX10);
    std::function<size_t(int, int, int, int, double)> leaves = [&](int x, int y, int z, int level,
                                                                   double side) {
        if (level == 0 || !(side > double(float(oracle->getMinLFS(x, y, z, level))))) return size_t(1);
        size_t n = 0;
        const int half = 1 << (level - 1);
        for (int i = 0; i < 8; ++i)
            n += leaves(x + (i & 1) * half, y + ((i >> 1) & 1) * half, z + ((i >> 2) & 1) * half, level - 1,
                        side / 2);
        return n;
    };
    const size_t expected = leaves(0, 0, 0, 12, 10.0);
    EXPECT_GT(expected, 100u);
    EXPECT_EQ(oracle->latticeLeafCount(), expected);
}

// The root's subtrees built on four threads make the tree of one thread, cell for cell (the depth
// first listing of every value), with the same counts; so does a build stopped at its cell limit,
// which then runs in the one order.
TEST(Oracle, FourThreadsBuildTheTreeOfOne) {
    FloatGrid grid(
        24, 20, 18,
        [](int i, int j, int k) {
            if (i == 7 && j == 3 && k == 5) return -1.0f;
            return float(0.2 + 0.15 * ((i * 7 + j * 3 + k * 5) % 11));
        },
        0.5);
    const BoundingBox box(vec3(0, 0, 0), vec3(12, 10, 9));
    for (size_t maxCells : {size_t(SIZE_MAX), size_t(3000)}) {
        SCOPED_TRACE(maxCells);
        std::string listing[2];
        size_t cells[2], leaves[2], invalid[2];
        bool exhausted[2];
        for (int run = 0; run < 2; ++run) {
            SizingFieldOracle::Limits limits;
            limits.maxCells = maxCells;
            limits.threads = run == 0 ? 1 : 4;
            std::unique_ptr<SizingFieldOracle> oracle;
            RivelTest::capture(
                [&] { oracle = std::make_unique<SizingFieldOracle>(grid.field.get(), box, limits); });
            listing[run] = RivelTest::capture([&] { oracle->printTree(0); }).out;
            cells[run] = oracle->cellCount();
            leaves[run] = oracle->latticeLeafCount();
            invalid[run] = oracle->invalidValueCount();
            exhausted[run] = oracle->exhausted();
        }
        EXPECT_GT(cells[0], 1000u);
        EXPECT_TRUE(listing[0] == listing[1]);
        EXPECT_EQ(cells[0], cells[1]);
        EXPECT_EQ(leaves[0], leaves[1]);
        EXPECT_EQ(invalid[0], invalid[1]);
        EXPECT_GT(invalid[0], 0u);
        EXPECT_EQ(exhausted[0], exhausted[1]);
        EXPECT_EQ(exhausted[0], maxCells != SIZE_MAX);
    }
}

// An oracle that keeps only the cells the mesher's refinement reaches answers every cell the
// mesher asks about as the whole tree does, prints the same line and counts the same, on one
// thread and on four, and holds far fewer cells.
TEST(Oracle, KeepingOnlyTheCellsTheLatticeReachesAnswersTheLatticeAlike) {
    FloatGrid grid(
        40, 36, 30,
        [](int i, int j, int k) {
            if (i == 7 && j == 3 && k == 5) return -1.0f;
            const double d = std::sqrt((i - 20.0) * (i - 20.0) + (j - 15.0) * (j - 15.0) + (k - 12.0) * (k - 12.0));
            return float(0.3 + 0.2 * std::fabs(d - 9.0));
        },
        0.5);
    const BoundingBox box(vec3(0, 0, 0), vec3(20, 18, 15));
    struct Build {
        std::vector<double> asked; // codes, level and answer of every cell the mesher asks about
        std::string console;
        size_t cells, leaves, invalid;
    };
    auto build = [&](bool onlyReached, int threads) {
        SizingFieldOracle::Limits limits;
        limits.threads = threads;
        limits.onlyCellsTheLatticeReaches = onlyReached;
        std::unique_ptr<SizingFieldOracle> oracle;
        Build b;
        b.console = RivelTest::capture([&] {
                        oracle = std::make_unique<SizingFieldOracle>(grid.field.get(), box, limits);
                    }).out;
        std::function<void(int, int, int, int, double)> ask = [&](int x, int y, int z, int level, double side) {
            const double value = oracle->getMinLFS(x, y, z, level);
            b.asked.insert(b.asked.end(), {double(x), double(y), double(z), double(level), value});
            if (level == 0 || !(side > double(float(value)))) return;
            const int half = 1 << (level - 1);
            for (int i = 0; i < 8; ++i)
                ask(x + (i & 1) * half, y + ((i >> 1) & 1) * half, z + ((i >> 2) & 1) * half, level - 1, side / 2);
        };
        ask(0, 0, 0, 12, oracle->rootSize());
        b.cells = oracle->cellCount();
        b.leaves = oracle->latticeLeafCount();
        b.invalid = oracle->invalidValueCount();
        return b;
    };
    const Build whole = build(false, 1);
    EXPECT_GT(whole.asked.size(), 5000u);
    EXPECT_GT(whole.invalid, 0u);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const Build kept = build(true, threads);
        EXPECT_TRUE(kept.asked == whole.asked);
        EXPECT_EQ(kept.console, whole.console);
        EXPECT_EQ(kept.leaves, whole.leaves);
        EXPECT_EQ(kept.invalid, whole.invalid);
        EXPECT_LT(kept.cells * 4, whole.cells);
    }
}
