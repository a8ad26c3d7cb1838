#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "Capture.h"
#include "SizingFieldCreator.h"

using Rivel::SizingFieldCreator;
using Rivel::Triple;
using Rivel::VoxelMesh;

namespace {

// Runs proceed with its console lines captured, so that the grid's deallocation lines stay quiet.
RivelTest::Captured march(VoxelMesh& grid, std::vector<Triple> seeds, double speed) {
    return RivelTest::capture([&] { SizingFieldCreator::proceed(grid, seeds, speed, 0.0); });
}

// Each grid prints its deallocation line; keep them out of the test log.
struct QuietGrid {
    explicit QuietGrid(int w, int h, int d) { grid->init(w, h, d); }
    ~QuietGrid() {
        RivelTest::capture([this] { grid.reset(); });
    }
    std::unique_ptr<VoxelMesh> grid = std::make_unique<VoxelMesh>();
    VoxelMesh& operator*() { return *grid; }
};

double& at(VoxelMesh& g, int x, int y, int z) {
    return g.m_values[x][y][z];
}

} // namespace

TEST(SizingFastMarching, InitGivesUnknownGridOfNoValue) {
    QuietGrid q(2, 3, 4);
    VoxelMesh& g = *q;
    ASSERT_EQ(g.sizeX(), 2u);
    ASSERT_EQ(g.sizeY(), 3u);
    ASSERT_EQ(g.sizeZ(), 4u);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 4; ++z) {
                EXPECT_FALSE(g.m_known[x][y][z]);
                EXPECT_EQ(g.m_values[x][y][z], 1e10);
            }
}

TEST(SizingFastMarching, DestructorReportsItsAddress) {
    auto* g = new VoxelMesh();
    std::ostringstream address;
    address << static_cast<const void*>(g);
    const auto out = RivelTest::capture([g] { delete g; });
    EXPECT_EQ(out.out, "Deallocating VoxelMesh!: " + address.str() + "\n");
}

// A point seed: face neighbours 1, the axes exact (second order), every value between the Euclidean
// and the L1 distance.
TEST(SizingFastMarching, PointSeedLiesBetweenEuclideanAndL1Distance) {
    const int n = 21, c = 10;
    QuietGrid q(n, n, n);
    VoxelMesh& g = *q;
    at(g, c, c, c) = 0.0;
    march(g, {{c, c, c}}, 1.0);

    EXPECT_DOUBLE_EQ(at(g, c - 1, c, c), 1.0);
    EXPECT_DOUBLE_EQ(at(g, c, c + 1, c), 1.0);
    EXPECT_DOUBLE_EQ(at(g, c, c, c - 1), 1.0);
    EXPECT_NEAR(at(g, c + 1, c + 1, c), 1.0 + std::sqrt(0.5), 1e-12);
    for (int k = 1; k <= c; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(at(g, c + k, c, c), k, 1e-9);
        EXPECT_NEAR(at(g, c, c - k, c), k, 1e-9);
        EXPECT_NEAR(at(g, c, c, c + k), k, 1e-9);
    }
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
                const double dx = std::abs(x - c), dy = std::abs(y - c), dz = std::abs(z - c);
                const double v = at(g, x, y, z);
                ASSERT_TRUE(g.m_known[x][y][z]);
                ASSERT_GE(v, std::sqrt(dx * dx + dy * dy + dz * dz) - 1e-9) << x << " " << y << " " << z;
                ASSERT_LE(v, dx + dy + dz + 1e-9) << x << " " << y << " " << z;
            }
}

// Speed s makes every step cost 1/s: the same field, divided by s.
TEST(SizingFastMarching, SpeedDividesTheField) {
    const int n = 9, c = 4;
    QuietGrid slow(n, n, n), fast(n, n, n);
    at(*slow, c, c, c) = 0.0;
    at(*fast, c, c, c) = 0.0;
    march(*slow, {{c, c, c}}, 1.0);
    march(*fast, {{c, c, c}}, 5.0);
    EXPECT_NEAR(at(*fast, c + 3, c, c), 0.6, 1e-12);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) ASSERT_NEAR(at(*fast, x, y, z), at(*slow, x, y, z) / 5.0, 1e-9);
}

// A plane of seeds gives exact distances to the plane.
TEST(SizingFastMarching, PlaneSeedGivesExactDistances) {
    struct Case {
        const char* name;
        int axis;
        int plane;
    };
    const Case cases[] = {{"x = 0", 0, 0}, {"y = 3 in the middle", 1, 3}, {"z = last", 2, 6}};
    const int size[3] = {12, 8, 7};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuietGrid q(size[0], size[1], size[2]);
        VoxelMesh& g = *q;
        std::vector<Triple> seeds;
        for (int x = 0; x < size[0]; ++x)
            for (int y = 0; y < size[1]; ++y)
                for (int z = 0; z < size[2]; ++z) {
                    const int p[3] = {x, y, z};
                    if (p[c.axis] != c.plane) continue;
                    seeds.push_back({x, y, z});
                    at(g, x, y, z) = 0.0;
                }
        march(g, seeds, 2.0);
        for (int x = 0; x < size[0]; ++x)
            for (int y = 0; y < size[1]; ++y)
                for (int z = 0; z < size[2]; ++z) {
                    const int p[3] = {x, y, z};
                    ASSERT_NEAR(at(g, x, y, z), std::abs(p[c.axis] - c.plane) / 2.0, 1e-12)
                        << x << " " << y << " " << z;
                }
    }
}

TEST(SizingFastMarching, EmptySeedListTouchesNoValueAndClearsFlags) {
    QuietGrid q(3, 3, 3);
    VoxelMesh& g = *q;
    at(g, 1, 1, 1) = 7.0;
    g.m_known[1][1][1] = true;
    g.m_known[0][2][1] = true;
    march(g, {}, 1.0);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z) {
                EXPECT_FALSE(g.m_known[x][y][z]);
                EXPECT_EQ(at(g, x, y, z), (x == 1 && y == 1 && z == 1) ? 7.0 : 1e10);
            }
}

// A seed whose own value is larger than what reaches it from another seed takes the marched value; a
// seed listed twice is settled once.
TEST(SizingFastMarching, SmallerMarchedValueOverwritesASeed) {
    QuietGrid q(6, 1, 1);
    VoxelMesh& g = *q;
    at(g, 0, 0, 0) = 0.0;
    at(g, 4, 0, 0) = 10.0;
    march(g, {{0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, 1.0);
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(at(g, x, 0, 0), x, 1e-12) << x;
}

// A grid one sample thick along z: that axis never contributes, the plane behaves as in 2-D.
TEST(SizingFastMarching, ThinAxisNeverContributes) {
    QuietGrid q(7, 7, 1);
    VoxelMesh& g = *q;
    at(g, 3, 3, 0) = 0.0;
    march(g, {{3, 3, 0}}, 1.0);
    EXPECT_DOUBLE_EQ(at(g, 4, 3, 0), 1.0);
    EXPECT_NEAR(at(g, 4, 4, 0), 1.0 + std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(at(g, 6, 3, 0), 3.0, 1e-9);
}

// An update without a real root (here: infinite values, from an infinite step) falls back to the
// one-axis value instead of queueing NaN, which would break the heap order.
TEST(SizingFastMarching, NaNUpdateFallsBackToTheOneAxisValue) {
    const int n = 5;
    QuietGrid q(n, n, n);
    VoxelMesh& g = *q;
    at(g, 2, 2, 2) = 0.0;
    const auto out = march(g, {{2, 2, 2}}, 0.0);
    EXPECT_NE(out.out.find("Problem with proceed\n"), std::string::npos);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
                const double v = at(g, x, y, z);
                ASSERT_TRUE(g.m_known[x][y][z]);
                ASSERT_FALSE(std::isnan(v)) << x << " " << y << " " << z;
                if (x != 2 || y != 2 || z != 2) {
                    ASSERT_EQ(v, HUGE_VAL);
                }
            }
}
