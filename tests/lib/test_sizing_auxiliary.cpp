/*
 * Checks the building blocks of the sizing computation one at a time: grid lookup, 3 x 3 matrices,
 * curvature and difference quotients at an interface, the range-minimum octree and the logarithmic
 * transforms. The fixture gives each of its tests a ball volume and a creator built over it
 * without the adaptive passes, and the tests then call the creator's members directly or work on
 * small grids of their own. Expected values are worked out by hand, from the ball's geometry or by
 * a brute-force scan. The creator holds a pointer to the ball's volume, so it has to go first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <unistd.h>

#include "Capture.h"
#include "test_sizing_fields.h"

using namespace SizingTest;
using Rivel::FeatureOctant;
using Rivel::SizingFieldCreator;
using Rivel::Triple;
using Rivel::VoxelMesh;

namespace {

// Console output of construction and teardown is swallowed by capture(), so the test log shows
// only the tests.
class SizingAuxiliary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = RivelTest::scratchDir(
            std::string("auxiliary_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The working directory belongs to the whole process. If the change fails, the fatal
        // assertion in SetUp() keeps the test body from running.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Radius 4 around the middle of a 12-unit cube leaves 2 units to every face, so the ball's
        // surface is not cut by the box.
        ball = std::make_unique<TwoMaterials>(new BallField(vec3(6, 6, 6), 4, vec3(12, 12, 12)));
        RivelTest::capture([this] {
            creator = std::make_unique<SizingFieldCreator>(&ball->volume, 5.0f, 1.0f, 1.0f, 0, false);
        });
    }
    // The grids print a line when they are destroyed, so they are released inside a capture and
    // not left to the fixture's destructor.
    void TearDown() override {
        RivelTest::capture([this] {
            creator.reset();
            grids.clear();
        });
    }
    // Each mesh has its own allocation, so a reference returned earlier stays valid when a later
    // call makes the vector grow. Tests that hold a value grid and a mask grid at once rely on
    // this.
    VoxelMesh& grid(int w, int h, int d) {
        grids.push_back(std::make_unique<VoxelMesh>());
        grids.back()->init(w, h, d);
        return *grids.back();
    }

    std::unique_ptr<TwoMaterials> ball;
    std::unique_ptr<SizingFieldCreator> creator;
    std::vector<std::unique_ptr<VoxelMesh>> grids;
};

} // namespace

TEST_F(SizingAuxiliary, RecordsAndGridTest) {
    const Rivel::QueueIndex q = SizingFieldCreator::make_index(1, 2, 3);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.z, 3);
    EXPECT_EQ(q.dist, 0.0);
    const Triple t = SizingFieldCreator::make_triple(4, 5, 6);
    EXPECT_EQ(t.y, 5);

    VoxelMesh& g = grid(2, 3, 4);
    struct Case {
        int x, y, z;
        bool inside;
    };
    // The upper bounds are exclusive, and each failing case breaks just one of them, or the lower
    // bound of x.
    const Case cases[] = {{0, 0, 0, true},  {1, 2, 3, true},  {2, 0, 0, false},
                          {0, 3, 0, false}, {0, 0, 4, false}, {-1, 0, 0, false}};
    for (const auto& c : cases) {
        Rivel::QueueIndex index = SizingFieldCreator::make_index(c.x, c.y, c.z);
        EXPECT_EQ(SizingFieldCreator::exists(index, g), c.inside) << c.x << " " << c.y << " " << c.z;
    }
    VoxelMesh& empty = grid(0, 0, 0);
    Rivel::QueueIndex origin = SizingFieldCreator::make_index(0, 0, 0);
    EXPECT_FALSE(SizingFieldCreator::exists(origin, empty));
}

// Grid indices, no half-sample offset: trilinear between the layers around each coordinate.
TEST_F(SizingAuxiliary, FeatureGridLookupIsTrilinear) {
    // The mesh is overwritten in place, so the lookup reads known numbers. The squared y term
    // makes it bent along y: at y = 3.25 the expected value is 0.75 * 79 + 0.25 * 114 = 87.75, a
    // blend of two layers and not the formula's own value. The last case sits on the highest
    // index, with no layer beyond it.
    auto& v = creator->m_featureMesh.m_values;
    for (size_t x = 0; x < v.size(); ++x)
        for (size_t y = 0; y < v[x].size(); ++y)
            for (size_t z = 0; z < v[x][y].size(); ++z) v[x][y][z] = 3.0 * x + 5.0 * y * y + 7.0 * z;
    struct Case {
        double x, y, z, expected;
    };
    const Case cases[] = {
        {2, 3, 4, v[2][3][4]},
        {2.5, 3, 4, 0.5 * (v[2][3][4] + v[3][3][4])},
        {2, 3.25, 4, 0.75 * v[2][3][4] + 0.25 * v[2][4][4]},
        {11, 11, 11, v[11][11][11]},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(creator->valueAt(c.x, c.y, c.z), c.expected);
}

TEST_F(SizingAuxiliary, MatrixOperations) {
    vec3 identity[3] = {vec3::unitX, vec3::unitY, vec3::unitZ};
    vec3 inverse[3];
    ASSERT_TRUE(SizingFieldCreator::find_inv(identity, inverse));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(inverse[i], identity[i]);

    // Two equal rows make the determinant zero. The nines in the output array show that a refused
    // inversion leaves it unwritten.
    vec3 singular[3] = {vec3(1, 2, 3), vec3(1, 2, 3), vec3(0, 1, 5)};
    vec3 untouched[3] = {vec3(9, 9, 9), vec3(9, 9, 9), vec3(9, 9, 9)};
    EXPECT_FALSE(SizingFieldCreator::find_inv(singular, untouched));
    EXPECT_EQ(untouched[0], vec3(9, 9, 9));

    // The determinant is 29, so an inverse exists; the zeros and the lack of symmetry make swapped
    // rows and columns visible.
    vec3 a[3] = {vec3(2, 1, 0), vec3(-1, 3, 2), vec3(0.5, 0, 4)};
    vec3 b[3], product[3];
    ASSERT_TRUE(SizingFieldCreator::find_inv(a, b));
    SizingFieldCreator::mult(a, b, product);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product[i][j], i == j ? 1.0 : 0.0, 1e-12);

    EXPECT_DOUBLE_EQ(SizingFieldCreator::trace(a), 9.0);
    EXPECT_DOUBLE_EQ(SizingFieldCreator::fnorm(a), std::sqrt(4 + 1 + 1 + 9 + 4 + 0.25 + 16));
    // The product may be written over one of its factors.
    vec3 c[3] = {a[0], a[1], a[2]};
    // Works only if the factors are read before their entries are overwritten; otherwise later
    // entries of a row would be computed from finished ones.
    SizingFieldCreator::mult(c, b, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i][i], 1.0, 1e-12);
}

// The radius of curvature of a spherical interface is its radius (sample units), within the half
// sample by which the one-sided second differences look outward.
TEST_F(SizingAuxiliary, CurvatureOfABallIsItsRadius) {
    const vec3 centre(6, 6, 6);
    const double r = 4.0;
    const vec3 directions[] = {vec3(1, 0, 0), normalize(vec3(1, 1, 0)), normalize(vec3(-1, 2, 0.5)),
                               normalize(vec3(1, 1, 1))};
    for (const vec3& n : directions) {
        // Lies on the interface itself, where the two materials are equal.
        const vec3 p = centre + r * n;
        EXPECT_NEAR(creator->curvature(&ball->volume, p.x, p.y, p.z, 0, 1), r, 0.7) << n.toString();
    }
    // F is the difference of the two materials: 2 (r - |p - c|).
    EXPECT_NEAR(creator->Fval(&ball->volume, 6, 6, 7, 0, 1), 2.0 * (r - 1.0), 1e-6);
}

TEST_F(SizingAuxiliary, FloatFieldQuotientLooksTowardTheSmallerNeighbour) {
    std::vector<float> samples(8 * 2 * 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) samples[x + 8 * (y + 2 * z)] = float((x - 4) * (x - 4));
    Rivel::ScalarField<float> field(samples.data(), 8, 2, 2);
    // Sample i sits at i + 0.5. At 6.5 (value 4) the neighbours at +-0.25 read 5.25 and 3.25, at 2.5
    // they read 3.25 and 5.25: the quotient looks toward the smaller one.
    EXPECT_DOUBLE_EQ(SizingFieldCreator::Gradval(6.5, 1, 1, &field, 0), (3.25 - 4.0) / -0.25);
    EXPECT_DOUBLE_EQ(SizingFieldCreator::Gradval(2.5, 1, 1, &field, 0), (3.25 - 4.0) / 0.25);
}

// Range minima over the samples whose mask is 0, against a brute-force scan.
TEST_F(SizingAuxiliary, RangeMinimumTreeAnswersEveryBox) {
    {
        VoxelMesh& values = grid(2, 2, 2);
        VoxelMesh& mask = grid(2, 2, 2);
        for (int i = 0; i < 8; ++i) {
            // The bits of i are the coordinates, so i = 5 is sample (1, 0, 1) with value 15, the
            // only one whose mask is 0 and thus the only one that counts.
            values.m_values[i & 1][(i >> 1) & 1][i >> 2] = 10.0 + i;
            mask.m_values[i & 1][(i >> 1) & 1][i >> 2] = i == 5 ? 0.0 : 1.0;
        }
        FeatureOctant root{0, 0, 0, 1, 1, 1, {}, 0.0};
        EXPECT_EQ(SizingFieldCreator::compute_size(values, mask, &root, 0), 15.0);
        EXPECT_EQ(root.value, 15.0);
        // The root lives on the stack, so only the nodes below it are freed.
        SizingFieldCreator::freeFeatureOctantChildren(&root);

        // Both corners are inclusive, so this box is one sample. Its mask is 1, and 1e10 stands
        // for a box without any counted sample.
        FeatureOctant single{1, 0, 0, 1, 0, 0, {}, 0.0};
        EXPECT_EQ(SizingFieldCreator::compute_size(values, mask, &single, 0), 1e10);
    }

    // Unequal sides that are not powers of two force uneven splits in the tree.
    const int W = 7, H = 5, D = 6;
    VoxelMesh& values = grid(W, H, D);
    VoxelMesh& mask = grid(W, H, D);
    // The fixed seed repeats the same grid and boxes on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 100.0);
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            for (int z = 0; z < D; ++z) {
                values.m_values[x][y][z] = uniform(random);
                // About three samples in ten count, so small boxes often hold none and exercise
                // the 1e10 result too.
                mask.m_values[x][y][z] = uniform(random) < 30.0 ? 0.0 : 1.0;
            }
    FeatureOctant root{0, 0, 0, W - 1, H - 1, D - 1, {}, 0.0};
    SizingFieldCreator::compute_size(values, mask, &root, 0);
    for (int trial = 0; trial < 300; ++trial) {
        int lo[3], hi[3];
        const int size[3] = {W, H, D};
        for (int a = 0; a < 3; ++a) {
            std::uniform_int_distribution<int> pick(0, size[a] - 1);
            lo[a] = pick(random);
            hi[a] = pick(random);
            // Orders the corners; equal picks stay and give a box one sample thick.
            if (lo[a] > hi[a]) std::swap(lo[a], hi[a]);
        }
        double expected = 1e10;
        for (int x = lo[0]; x <= hi[0]; ++x)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int z = lo[2]; z <= hi[2]; ++z)
                    if (mask.m_values[x][y][z] == 0.0)
                        expected = std::min(expected, values.m_values[x][y][z]);
        const double found = SizingFieldCreator::search_size(values, Triple{lo[0], lo[1], lo[2]},
                                                             Triple{hi[0], hi[1], hi[2]}, &root);
        // Exact equality is right here, as a minimum picks a stored value and does no arithmetic.
        ASSERT_EQ(found, expected) << lo[0] << lo[1] << lo[2] << " " << hi[0] << hi[1] << hi[2];
    }
    SizingFieldCreator::freeFeatureOctantChildren(&root);
}

TEST_F(SizingAuxiliary, LogarithmicTransformsAreInverse) {
    VoxelMesh& g = grid(2, 1, 1);
    g.m_values[0][0][0] = 100.0;
    g.m_values[1][0][0] = 0.5;
    // Only listed samples are transformed: 100 becomes log10(100) + 1 = 3, while 0.5 stays. The
    // way back covers the whole grid, so 3 returns to 10^(3 - 1) = 100 and the untouched 0.5 turns
    // into 10^(0.5 - 1).
    std::vector<Triple> first{{0, 0, 0}};
    Rivel::takeTheLog(g, first);
    EXPECT_DOUBLE_EQ(g.m_values[0][0][0], 3.0);
    EXPECT_DOUBLE_EQ(g.m_values[1][0][0], 0.5);
    Rivel::exponentiate(g);
    EXPECT_DOUBLE_EQ(g.m_values[0][0][0], 100.0);
    EXPECT_DOUBLE_EQ(g.m_values[1][0][0], std::pow(10.0, -0.5));
}

TEST(SizingAuxiliaryDeathTest, NaNEndsTheTransforms) {
    // Called inside the EXPECT_EXIT statements, so the grid is made in the child process that is
    // expected to exit.
    auto withNaN = [] {
        auto* g = new VoxelMesh();
        g->init(1, 1, 1);
        g->m_values[0][0][0] = std::nan("");
        return g;
    };
    // The NaN sample has to be listed, because takeTheLog() looks at listed samples only.
    std::vector<Triple> samples{{0, 0, 0}};
    EXPECT_EXIT(Rivel::takeTheLog(*withNaN(), samples), ::testing::ExitedWithCode(255),
                "NAN in takeTheLog\\(\\)");
    EXPECT_EXIT(Rivel::exponentiate(*withNaN()), ::testing::ExitedWithCode(255), "NAN in exponentiate\\(\\)");
}
