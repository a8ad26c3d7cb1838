/*
 * Checks the fast marching that SizingFieldCreator::proceed runs on a VoxelMesh, where arrival
 * times spread from seed samples at a given speed. A test builds a grid, writes the seed values
 * into m_values, marches with the same coordinates listed as seeds, then reads m_values and
 * m_known back. The seed values must be in the grid before the march, because the seed list
 * carries coordinates only. Early tests compare against distances that can be worked out by hand,
 * and the last one against a plain reference marching kept in this same source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>

#include "Capture.h"
#include "SizingFieldCreator.h"

using Rivel::SizingFieldCreator;
using Rivel::Triple;
using Rivel::VoxelMesh;

namespace {

// Runs proceed with its console lines captured, so that the grid's deallocation lines stay quiet.
RivelTest::Captured march(VoxelMesh& grid, std::vector<Triple> seeds, double speed) {
    // The grid is changed in place through the reference; the returned capture matters only to a
    // test that reads the console text.
    return RivelTest::capture([&] { SizingFieldCreator::proceed(grid, seeds, speed, 0.0); });
}

// Each grid prints its deallocation line; keep them out of the test log.
struct QuietGrid {
    // The default member initialiser below has already created the mesh when this body runs, so
    // init has an object to work on.
    explicit QuietGrid(int w, int h, int d) { grid->init(w, h, d); }
    ~QuietGrid() {
        // Resetting here destroys the mesh while output is captured; left to the member's own
        // destruction, the line would be printed after the capture had ended.
        RivelTest::capture([this] { grid.reset(); });
    }
    std::unique_ptr<VoxelMesh> grid = std::make_unique<VoxelMesh>();
    VoxelMesh& operator*() { return *grid; }
};

// Returns a reference so that tests can both seed and read a sample. Indices are not checked, so
// callers must stay inside the grid.
double& at(VoxelMesh& g, int x, int y, int z) {
    return g.m_values[x][y][z];
}

} // namespace

TEST(SizingFastMarching, InitGivesUnknownGridOfNoValue) {
    // Three different sides, so that a mix-up of axes shows in the size checks.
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
    // A bare pointer instead of QuietGrid, whose destructor would swallow the very line under
    // test.
    auto* g = new VoxelMesh();
    std::ostringstream address;
    // The address is formatted before the delete and through a stream, as pointer text differs
    // between platforms.
    address << static_cast<const void*>(g);
    const auto out = RivelTest::capture([g] { delete g; });
    EXPECT_EQ(out.out, "Deallocating VoxelMesh!: " + address.str() + "\n");
}

// A point seed: face neighbours 1, the axes exact (second order), every value between the Euclidean
// and the L1 distance.
TEST(SizingFastMarching, PointSeedLiesBetweenEuclideanAndL1Distance) {
    // With the seed at index 10 of 0..20, there are ten samples on either side along each axis.
    const int n = 21, c = 10;
    QuietGrid q(n, n, n);
    VoxelMesh& g = *q;
    at(g, c, c, c) = 0.0;
    march(g, {{c, c, c}}, 1.0);

    EXPECT_DOUBLE_EQ(at(g, c - 1, c, c), 1.0);
    EXPECT_DOUBLE_EQ(at(g, c, c + 1, c), 1.0);
    EXPECT_DOUBLE_EQ(at(g, c, c, c - 1), 1.0);
    // The diagonal sample sees two known neighbours of value 1, one per axis. Solving 2u² - 4u + 1
    // = 0 for the larger root gives 1 + sqrt(0.5), about 1.707, against a true distance of 1.414.
    EXPECT_NEAR(at(g, c + 1, c + 1, c), 1.0 + std::sqrt(0.5), 1e-12);
    for (int k = 1; k <= c; ++k) {
        SCOPED_TRACE(k);
        // Second order keeps the axes exact. For k = 2 the samples behind hold 1 and 0, so t = (4
        // * 1 - 0) / 3 = 4/3, and adding 1 / 1.5 gives 2.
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
    // Three steps of 1/5 each.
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
    // The planes lie at the low end, in the interior and at the high end of an axis, so the front
    // travels up, both ways and down.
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
                    // Speed 2 makes a step cost 0.5: the row y = 7 is four steps from the plane y
                    // = 3 and must hold 2.
                    ASSERT_NEAR(at(g, x, y, z), std::abs(p[c.axis] - c.plane) / 2.0, 1e-12)
                        << x << " " << y << " " << z;
                }
    }
}

TEST(SizingFastMarching, EmptySeedListTouchesNoValueAndClearsFlags) {
    QuietGrid q(3, 3, 3);
    VoxelMesh& g = *q;
    // A value and two flags that differ from the fresh state: the value has to survive the march,
    // the flags have to be reset by it.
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
    // The front from sample 0 reaches sample 4 with value 4, well before the seed's own entry of
    // 10 would have its turn.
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
    // Same value as on the diagonal of the cube, since the neighbours at z = -1 and z = 1 lie
    // outside the grid and add no term.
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
    // Speed 0 makes the step 1/0. The face neighbours of the seed become infinite, and further out
    // the quadratic subtracts infinity from infinity, which gives NaN.
    const auto out = march(g, {{2, 2, 2}}, 0.0);
    EXPECT_NE(out.out.find("Problem with proceed\n"), std::string::npos);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) {
                const double v = at(g, x, y, z);
                ASSERT_TRUE(g.m_known[x][y][z]);
                ASSERT_FALSE(std::isnan(v)) << x << " " << y << " " << z;
                // The centre is left out because it is the seed, set to 0.
                if (x != 2 || y != 2 || z != 2) {
                    ASSERT_EQ(v, HUGE_VAL);
                }
            }
}

namespace {

// The marching written plainly on the nested grid with the standard priority queue: what the
// optimised loop must reproduce bit for bit, ties included.
void referenceMarch(VoxelMesh& g, const std::vector<Triple>& seeds, double speed) {
    const int W = int(g.sizeX()), H = int(g.sizeY()), D = int(g.sizeZ());
    for (auto& slice : g.m_known)
        for (auto& row : slice) row.assign(row.size(), false);
    auto inside = [&](int x, int y, int z) { return x >= 0 && y >= 0 && z >= 0 && x < W && y < H && z < D; };
    // Samples outside the grid count as unknown. value() has no such check, so it may be called
    // only after known() has returned true for the same sample.
    auto known = [&](int x, int y, int z) { return inside(x, y, z) && g.m_known[x][y][z]; };
    auto value = [&](int x, int y, int z) { return g.m_values[x][y][z]; };
    std::vector<std::vector<std::vector<bool>>> isSeed(
        size_t(W), std::vector<std::vector<bool>>(size_t(H), std::vector<bool>(size_t(D), false)));
    const int axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Builds a*u² + b*u + c = 0 from at most one known neighbour per axis and returns the larger
    // root. It is called only next to a sample just marked known, so at least one axis contributes
    // and a is not zero.
    auto solve = [&](int x, int y, int z, bool firstOrderOnly) {
        double a = 0.0, b = 0.0, c = -1.0 / (speed * speed);
        for (const auto& e : axes) {
            const bool mk = known(x - e[0], y - e[1], z - e[2]), pk = known(x + e[0], y + e[1], z + e[2]);
            int side = 0;
            // The smaller of two known neighbours is used; on a tie the strict comparison leaves
            // the choice to the minus side.
            if (pk && (!mk || value(x - e[0], y - e[1], z - e[2]) > value(x + e[0], y + e[1], z + e[2])))
                side = 1;
            else if (mk)
                side = -1;
            if (side == 0) continue;
            const int x1 = x + side * e[0], y1 = y + side * e[1], z1 = z + side * e[2];
            const int x2 = x1 + side * e[0], y2 = y1 + side * e[1], z2 = z1 + side * e[2];
            const double t1 = value(x1, y1, z1);
            // Second order needs a known, smaller sample behind a neighbour that is not a seed.
            // With seeds 0 and 0.5 side by side at speed 1, the next sample gets 0.5 + 1 = 1.5;
            // second order would give 1.333.
            if (!firstOrderOnly && known(x2, y2, z2) && value(x2, y2, z2) < t1 && !isSeed[x1][y1][z1]) {
                // Multiplying by 1.0 / 3.0 can round differently from dividing by 3.0, which
                // counts in a comparison of bits.
                const double t = (4.0 * t1 - value(x2, y2, z2)) * (1.0 / 3.0);
                a += 2.25;
                b += -4.5 * t;
                c += 2.25 * t * t;
            } else {
                a += 1.0;
                b += -2.0 * t1;
                c += t1 * t1;
            }
        }
        return (std::sqrt(b * b - 4.0 * a * c) - b) / (2.0 * a);
    };
    std::priority_queue<Rivel::QueueIndex, std::vector<Rivel::QueueIndex>, Rivel::CompareDist> queue;
    for (const Triple& s : seeds) {
        // All seeds are marked before the marching loop starts, so solve sees the full set from
        // its first call.
        isSeed[s.x][s.y][s.z] = true;
        queue.push(Rivel::QueueIndex{s.x, s.y, s.z, value(s.x, s.y, s.z)});
    }
    const int steps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    while (!queue.empty()) {
        // A copy, because the pushes below may move the heap's storage while the entry is still in
        // use.
        const Rivel::QueueIndex e = queue.top();
        // A sample can be queued several times, once for each neighbour settled before it and for
        // each listing as a seed. The first entry to surface settles it; later ones are dropped
        // here.
        if (g.m_known[e.x][e.y][e.z]) {
            queue.pop();
            continue;
        }
        g.m_known[e.x][e.y][e.z] = true;
        g.m_values[e.x][e.y][e.z] = e.dist;
        for (const auto& s : steps) {
            const int nx = e.x + s[0], ny = e.y + s[1], nz = e.z + s[2];
            if (!inside(nx, ny, nz) || g.m_known[nx][ny][nz]) continue;
            double u = solve(nx, ny, nz, false);
            if (std::isnan(u)) u = solve(nx, ny, nz, true);
            queue.push(Rivel::QueueIndex{nx, ny, nz, u});
        }
        // The settled entry leaves only after its neighbours are pushed. The order of equal
        // distances in a binary heap depends on the sequence of operations, so popping earlier
        // could change how ties resolve.
        queue.pop();
    }
}

} // namespace

// Seeds of few distinct values (ties everywhere, as the medial seeds 0 and 0.5 make them), listed
// twice at times, on grids whose sides cross the working layout's brick sizes: every value and
// flag equals the plain marching's, bit for bit.
TEST(SizingFastMarching, MatchesThePlainMarchingBitForBit) {
    struct Case {
        int w, h, d;
        double speed;
        int seeds;
    };
    const Case cases[] = {{1, 1, 9, 1.0, 2},    {2, 3, 1, 5.0, 1},     {3, 17, 4, 1.0, 5},
                          {9, 7, 6, 5.0, 12},   {16, 15, 14, 1.0, 40}, {23, 9, 30, 5.0, 60},
                          {31, 33, 6, 1.0, 25}, {12, 12, 12, 2.0, 1},  {34, 30, 28, 5.0, 300}};
    // A fixed seed and plain remainders give the same cases on every platform, as the generator's
    // output is set by the standard while that of the library's distributions is not.
    std::mt19937 random(20261226);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d));
        QuietGrid fast(c.w, c.h, c.d), plain(c.w, c.h, c.d);
        std::vector<Triple> seeds;
        for (int i = 0; i < c.seeds; ++i) {
            // Braces evaluate their elements from left to right, so x, y and z are drawn in a
            // fixed order.
            const Triple t{int(random() % unsigned(c.w)), int(random() % unsigned(c.h)),
                           int(random() % unsigned(c.d))};
            seeds.push_back(t);
            if (random() % 4 == 0) seeds.push_back(t);
            // Yields 0, 0.5 or 1. When a position is drawn again, the later value replaces the
            // earlier one in both grids.
            const double v = 0.5 * double(random() % 3);
            at(*fast, t.x, t.y, t.z) = v;
            at(*plain, t.x, t.y, t.z) = v;
        }
        // Stale flags from an earlier pass must not matter.
        (*fast).m_known[0][0][0] = true;
        march(*fast, seeds, c.speed);
        RivelTest::capture([&] { referenceMarch(*plain, seeds, c.speed); });
        for (int x = 0; x < c.w; ++x)
            for (int y = 0; y < c.h; ++y)
                for (int z = 0; z < c.d; ++z) {
                    const double a = at(*fast, x, y, z), b = at(*plain, x, y, z);
                    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                        << x << " " << y << " " << z << ": " << a << " " << b;
                    ASSERT_EQ((*fast).m_known[x][y][z], (*plain).m_known[x][y][z])
                        << x << " " << y << " " << z;
                }
    }
}
