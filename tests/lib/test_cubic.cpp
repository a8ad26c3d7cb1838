// The smooth evaluators of the voxel field: Catmull-Rom kernels and tricubic values, the
// coefficient-form tricubic value and gradient, Keys cubic convolution and B-spline weighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "ConstantField.h"
#include "ScalarField.h"

using namespace Rivel;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps a field together with the buffer it reads. Members are initialised in declaration order,
// so samples must stay ahead of field, whose constructor takes samples.data(). The buffer is
// filled after the field is built, so the field has to read through the pointer at evaluation
// time.
template <typename T> struct Grid {
    std::vector<T> samples;
    ScalarField<T> field;
    template <typename F>
    Grid(int w, int h, int d, F f) : samples(size_t(w) * h * d), field(samples.data(), w, h, d) {
        // x runs fastest, then y, then z. In a 4 x 3 x 5 grid, sample (2, 1, 3) lands at 2 + 4 *
        // (1 + 3 * 3) = 42. The casts to size_t keep the index product out of int arithmetic.
        for (int k = 0; k < d; ++k)
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) samples[i + size_t(w) * (j + size_t(h) * k)] = T(f(i, j, k));
    }
};

// n samples along one axis (0 = x, 1 = y, 2 = z) and one along the others.
Grid<double> line(int axis, const std::vector<double>& values) {
    // Two of the three indices stay 0, so i + j + k in the generator is the running index on
    // whichever axis holds the n samples.
    const int n = int(values.size());
    return Grid<double>(axis == 0 ? n : 1, axis == 1 ? n : 1, axis == 2 ? n : 1,
                        [&](int i, int j, int k) { return values[size_t(i + j + k)]; });
}
// The two other axes sit at 0.5, the centre of their single voxel under cell centring and unit
// voxel size, so they add no interpolation of their own.
vec3 along(int axis, double world) {
    vec3 p(0.5, 0.5, 0.5);
    p[axis] = world;
    return p;
}

// Degree 2 on every axis: Catmull-Rom and Keys reproduce it.
double quadratic(double x, double y, double z) {
    return (1 + 0.5 * x - 0.25 * x * x) * (2 - y + 0.125 * y * y) * (-1 + 0.75 * z + 0.5 * z * z);
}
// Degree 1 on each axis, for the B-spline test. The quadratic above would not do there, because
// B-spline weighting adds 1/3 to the square of a grid coordinate instead of reproducing it.
double multilinear(double x, double y, double z) {
    return 1.5 + 2 * x - 3 * y + 0.5 * z + 0.25 * x * y - 1.25 * y * z + 0.75 * x * z + 0.125 * x * y * z;
}

using ValueOf = std::function<double(const ScalarField<double>&, const vec3&)>;
using GradientOf = std::function<vec3(const ScalarField<double>&, const vec3&)>;

struct NamedValue {
    const char* name;
    ValueOf value;
};
// The lambdas give the four evaluators one signature, so the tests for constant, non-finite and
// far-away input can loop over them. An entry added here is held to all of those expectations,
// including NaN for a NaN coordinate.
const NamedValue valueEvaluators[] = {
    {"tricubic", [](const ScalarField<double>& f, const vec3& p) { return f.tricubicValueAt(p); }},
    {"cached tricubic",
     [](const ScalarField<double>& f, const vec3& p) { return f.cachedTricubicValueAt(p); }},
    {"Keys", [](const ScalarField<double>& f, const vec3& p) { return f.convolutionTricubicValueAt(p); }},
    {"B-spline", [](const ScalarField<double>& f, const vec3& p) { return f.convolutionValueAt(p); }},
};

} // namespace

TEST(CubicKernels, CatmullRomRows) {
    // At 0.5 the four weights are -1/16, 9/16, 9/16, -1/16, so the row gives (-1 + 18 + 36 - 8) /
    // 16 = 45/16. The derivative weights 1/8, -11/8, 11/8, -1/8 give 15/8.
    const double ramp[4] = {1, 2, 4, 8};
    EXPECT_EQ(cubicInterpolate(ramp, 0), 2.0);
    EXPECT_DOUBLE_EQ(cubicInterpolate(ramp, 1), 4.0);
    EXPECT_EQ(cubicInterpolate(ramp, 0.5), 45.0 / 16);
    EXPECT_EQ(cubicGradientInterpolate(ramp, 0.5), 15.0 / 8);
    const double step[4] = {0, 0, 1, 1};
    EXPECT_EQ(cubicInterpolate(step, 0.5), 0.5);
    // The derivative form is the derivative of the value form.
    for (double t : {-0.5, 0.1, 0.7, 1.3}) {
        // Two of the parameters lie outside 0 to 1, so both forms must extend the same polynomial
        // there instead of clamping t.
        const double e = 1e-6;
        EXPECT_NEAR(cubicGradientInterpolate(ramp, t),
                    (cubicInterpolate(ramp, t + e) - cubicInterpolate(ramp, t - e)) / (2 * e), 1e-8);
    }
}

TEST(CubicKernels, BlocksGiveValuesAndMixedDerivatives) {
    double flat2[4][4], flat3[4][4][4], xy[4][4], xyz[4][4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            flat2[i][j] = 3.5;
            // Index 1 is where the parameter is 0, so i - 1 is the coordinate of a tap and the
            // block samples the product x * y.
            xy[i][j] = (i - 1) * (j - 1);
            for (int k = 0; k < 4; ++k) {
                flat3[i][j][k] = 3.5;
                // The extra terms 2x and -z make the axes unequal, so swapped parameters would
                // change the value. At (0.3, 0.5, 0.25) the block gives 0.0375 + 0.6 - 0.25 =
                // 0.3875.
                xyz[i][j][k] = (i - 1) * (j - 1) * (k - 1) + 2.0 * (i - 1) - (k - 1);
            }
        }
    for (double t : {0.0, 0.3, 0.8}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(bicubicInterpolate(flat2, t, 1 - t), 3.5);
        EXPECT_EQ(tricubicInterpolate(flat3, t, 0.5, 1 - t), 3.5);
        EXPECT_EQ(bicubicGradientInterpolate(flat2, t, 0.5), 0.0);
        EXPECT_EQ(tricubicGradientInterpolate(flat3, t, 0.5, 0.25), 0.0);
        // Linear data along every axis are reproduced, so the mixed derivative of xy is 1.
        EXPECT_NEAR(bicubicInterpolate(xy, t, 0.25), t * 0.25, 1e-15);
        EXPECT_NEAR(bicubicGradientInterpolate(xy, t, 0.25), 1.0, 1e-15);
        EXPECT_NEAR(tricubicInterpolate(xyz, t, 0.5, 0.25), t * 0.5 * 0.25 + 2 * t - 0.25, 1e-15);
        // This is the third mixed derivative, once along each axis. The terms 2x and -z drop out
        // of it and x * y * z leaves 1.
        EXPECT_NEAR(tricubicGradientInterpolate(xyz, t, 0.5, 0.25), 1.0, 1e-15);
    }
}

TEST(Cubic, SmoothInterpolatorsReproduceDegreeTwoButNotCubics) {
    // 6 x 5 x 7 cell-centred samples of a polynomial of degree 2 per axis.
    Grid<double> g(6, 5, 7, [](int i, int j, int k) { return quadratic(i, j, k); });
    // Catmull-Rom reads one sample below the base and two above it, and repeated border samples
    // would spoil a quadratic, so its range starts at 1. Keys makes up the value before the first
    // sample by extrapolation that is exact for degree 2, so it may cover the whole grid.
    struct Case {
        const char* name;
        double lo, hi; // grid coordinates where the evaluator is exact, on every axis (hi = last index - hi)
        std::function<double(const vec3&)> value;
    };
    const ScalarField<double>& f = g.field;
    const Case cases[] = {
        {"tricubic (taps inside)", 1, 2, [&](const vec3& p) { return f.tricubicValueAt(p); }},
        {"cached tricubic (taps inside)", 1, 2, [&](const vec3& p) { return f.cachedTricubicValueAt(p); }},
        {"Keys (whole grid)", 0, 0, [&](const vec3& p) { return f.convolutionTricubicValueAt(p); }},
    };
    const int last[3] = {5, 4, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (double tx : {0.0, 0.25, 0.6, 0.999})
            for (double ty : {0.0, 0.5, 0.875})
                for (double tz : {0.125, 0.75}) {
                    // Maps the fraction onto the exact range of the evaluator. Along x, tx = 0.6
                    // gives 1 + 0.6 * (5 - 2 - 1) = 2.2 for the tricubic rows and 0.6 * 5 = 3 for
                    // Keys.
                    const double gx = c.lo + tx * (last[0] - c.hi - c.lo);
                    const double gy = c.lo + ty * (last[1] - c.hi - c.lo);
                    const double gz = c.lo + tz * (last[2] - c.hi - c.lo);
                    EXPECT_NEAR(c.value(vec3(gx + 0.5, gy + 0.5, gz + 0.5)), quadratic(gx, gy, gz), 1e-12)
                        << gx << " " << gy << " " << gz;
                }
    }
    // A cubic along x is not reproduced, by either kernel.
    Grid<double> cubic(6, 1, 1, [](int i, int, int) { return i * i * i; });
    // World 1.75 is grid 1.25. The taps 0, 1, 8, 27 give 2.046875 there, while the cube is
    // 1.953125.
    EXPECT_NE(cubic.field.tricubicValueAt(1.75, 0.5, 0.5), 1.25 * 1.25 * 1.25);
    EXPECT_NE(cubic.field.convolutionTricubicValueAt(1.75, 0.5, 0.5), 1.25 * 1.25 * 1.25);
}

TEST(Cubic, BSplineReproducesMultilinearDataInsideTheSamples) {
    Grid<double> g(5, 4, 6, [](int i, int j, int k) { return multilinear(i, j, k); });
    // At 3.9 the base sample is 3 and the fourth tap falls on 5, one past the last index. The
    // exact result expected here requires that tap to continue the line rather than repeat sample
    // 4.
    for (double gx : {0.0, 0.4, 2.5, 3.9})
        for (double gy : {0.0, 1.25, 2.99})
            for (double gz : {0.1, 3.3, 4.75}) {
                const vec3 p(gx + 0.5, gy + 0.5, gz + 0.5);
                EXPECT_NEAR(g.field.convolutionValueAt(p), multilinear(gx, gy, gz), 1e-12);
                const vec3 grad = g.field.convolutionGradientAt(p);
                // The expected components are the partial derivatives of the multilinear function
                // written out by hand, in grid units, which equal world units here because the
                // voxel size is 1.
                EXPECT_NEAR(grad.x, 2 + 0.25 * gy + 0.75 * gz + 0.125 * gy * gz, 1e-12);
                EXPECT_NEAR(grad.y, -3 + 0.25 * gx - 1.25 * gz + 0.125 * gx * gz, 1e-12);
                EXPECT_NEAR(grad.z, 0.5 - 1.25 * gy + 0.75 * gx + 0.125 * gx * gy, 1e-12);
            }
}

// The B-spline is left out because it smooths: a lone sample of 6 between zeros reads 4 at its own
// position. For the others the parameter is 0 at a sample, where the kernel hands back the second
// tap. Border samples are included, so made-up or repeated neighbours must have no weight there.
TEST(Cubic, SamplesAreHitByTheInterpolators) {
    Grid<double> g(4, 3, 5, [](int i, int j, int k) { return 7 * i - 3 * j * j + k * k * k; });
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                const vec3 p(i + 0.5, j + 0.5, k + 0.5);
                const double s = 7 * i - 3 * j * j + k * k * k;
                EXPECT_EQ(g.field.tricubicValueAt(p), s);
                EXPECT_EQ(g.field.cachedTricubicValueAt(p), s);
                EXPECT_NEAR(g.field.convolutionTricubicValueAt(p), s, 1e-12);
            }
}

TEST(Cubic, ConstantSamplesGiveTheConstantEverywhere) {
    Grid<double> g(3, 4, 2, [](int, int, int) { return -2.5; });
    Grid<unsigned char> bytes(3, 4, 2, [](int, int, int) { return 255; });
    // The points cover the interior, far outside on several axes, just past the maximum corner (3,
    // 4, 2), and the minimum corner. With equal samples, border handling can change the answer
    // only if the weights fail to sum to 1.
    for (const vec3 p : {vec3(1.2, 2.7, 0.9), vec3(-40, 0.5, 1e6), vec3(3.1, 4.2, 2.3), vec3(0, 0, 0)}) {
        SCOPED_TRACE(p.toString());
        for (const auto& e : valueEvaluators) {
            SCOPED_TRACE(e.name);
            EXPECT_NEAR(e.value(g.field, p), -2.5, 1e-14);
        }
        EXPECT_EQ(bytes.field.cachedTricubicValueAt(p), 255.0);
        EXPECT_EQ(bytes.field.cachedTricubicGradientAt(p), vec3(0, 0, 0));
        EXPECT_EQ(g.field.tricubicGradientAt(p), vec3(0, 0, 0));
        // The B-spline derivative weights cancel only up to rounding, so this gradient gets a
        // tolerance where the two above are compared exactly.
        const vec3 spline = g.field.convolutionGradientAt(p);
        EXPECT_NEAR(std::fabs(spline.x) + std::fabs(spline.y) + std::fabs(spline.z), 0, 1e-13);
    }
}

TEST(Cubic, CatmullRomBorderTables) {
    struct Case {
        const char* name;
        std::vector<double> samples;
        double world;
        double expected;
    };
    // Beyond either end the nearest sample is repeated. World 0 is grid -0.5, whose taps on {1, 3,
    // 5, 7} are 1, 1, 1, 3, giving (-1 + 9 + 9 - 3) / 16 = 0.875. At the maximum corner the taps
    // 32, 48, 48, 48 give 49, so a value may leave the range of the samples.
    const Case cases[] = {
        {"step below the first sample", {0, 1, 1, 1}, 0.0, -1.0 / 16},
        {"four ramp below, grid -0.5", {1, 3, 5, 7}, 0.0, 0.875},
        {"four ramp below, grid -0.25", {1, 3, 5, 7}, 0.25, 0.859375},
        {"four ramp at grid -1", {1, 3, 5, 7}, -0.5, 1},
        {"four ramp at grid -1.5", {1, 3, 5, 7}, -1, 1},
        {"overshoot between zeros", {0, 0, 10, 0}, 0.5 + 0.5, 5 * 0.25 * (0.5 - 1)},
        {"0,16,32,48 at the minimum corner", {0, 16, 32, 48}, 0, -1},
        {"0,16,32,48 at 0.25", {0, 16, 32, 48}, 0.25, -9.0 / 8},
        {"0,16,32,48 at the first sample", {0, 16, 32, 48}, 0.5, 0},
        {"0,16,32,48 at 1", {0, 16, 32, 48}, 1, 7},
        {"0,16,32,48 at the maximum corner", {0, 16, 32, 48}, 4, 49},
        {"0,16,32,48 far above", {0, 16, 32, 48}, 10, 48},
        {"0,16,32,48 far below", {0, 16, 32, 48}, -10, 0},
    };
    for (const auto& c : cases)
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(axis));
            Grid<double> g = line(axis, c.samples);
            const vec3 p = along(axis, c.world);
            EXPECT_DOUBLE_EQ(g.field.tricubicValueAt(p), c.expected);
            EXPECT_DOUBLE_EQ(g.field.cachedTricubicValueAt(p), c.expected);
        }
}

TEST(Cubic, CachedFormAgreesWithTheNestedForm) {
    Grid<float> g(5, 3, 4,
                  [](int i, int j, int k) { return std::sin(i * 1.3 + j * 0.7) * std::cos(k * 0.9); });
    g.field.setScale(vec3(0.5, 2, 1.5));
    g.field.setBounds(BoundingBox(vec3(-1, 2, 0.25), vec3(1, 1, 1)));
    // Each loop starts below the box origin (-1, 2, 0.25), so the two forms are compared outside
    // the grid as well as within it.
    for (double x = -2.0; x < 2.5; x += 0.37)
        for (double y = 0; y < 10; y += 1.9)
            for (double z = -1; z < 8; z += 1.3) {
                const vec3 p(x, y, z);
                // The two forms do their arithmetic in different orders and may differ by
                // rounding. The overloads compared below it must agree to the last bit.
                EXPECT_NEAR(g.field.cachedTricubicValueAt(p), g.field.tricubicValueAt(p), 1e-13);
                EXPECT_EQ(g.field.cachedTricubicValueAt(p), g.field.cachedTricubicValueAt(x, y, z));
                EXPECT_EQ(g.field.cachedTricubicGradientAt(p), g.field.cachedTricubicGradientAt(x, y, z));
            }
}

TEST(Cubic, CachedGradientTables) {
    struct Case {
        const char* name;
        CenteringType centring;
        std::vector<double> samples;
        double world;
        double expected;
    };
    const std::vector<double> ramp16 = {0, 16, 32, 48}, squares = {0, 1, 4, 9, 16, 25};
    // At a sample the slope is half the difference of its neighbours, with the end sample
    // repeated: (16 - 0) / 2 = 8 at the first voxel centre. Centring shifts the grid coordinate by
    // half a voxel, so world 2 on the squares is grid 2 for nodes, slope 4, but grid 1.5 for
    // cells, slope 3.
    const Case cases[] = {
        {"minimum corner", CellCentered, ramp16, 0, -2},
        {"x = 0.25", CellCentered, ramp16, 0.25, 1.5},
        {"centre of the first voxel", CellCentered, ramp16, 0.5, 8},
        {"x = 1", CellCentered, ramp16, 1, 18},
        {"centre of the last voxel", CellCentered, ramp16, 3.5, 8},
        {"maximum corner", CellCentered, ramp16, 4, -2},
        {"far above", CellCentered, ramp16, 10, 0},
        {"far below", CellCentered, ramp16, -10, 0},
        {"squares, node, x = 2", NodeCentered, squares, 2, 4},
        {"squares, cell, x = 2", CellCentered, squares, 2, 3},
        {"squares, node, x = 2.25", NodeCentered, squares, 2.25, 4.5},
        {"squares, cell, x = 2.25", CellCentered, squares, 2.25, 3.5},
    };
    for (const auto& c : cases)
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(axis));
            Grid<double> g = line(axis, c.samples);
            g.field.setCenterType(c.centring);
            // Node-centred, the single samples of the other axes sit at 0.
            vec3 p = c.centring == NodeCentered ? vec3(0, 0, 0) : vec3(0.5, 0.5, 0.5);
            p[axis] = c.world;
            const vec3 grad = g.field.cachedTricubicGradientAt(p);
            // The two components not set below rely on a default vec3 being zero, so the test also
            // catches slope leaking into the other axes.
            vec3 expected;
            expected[axis] = c.expected;
            EXPECT_NEAR(grad.x, expected.x, 1e-12);
            EXPECT_NEAR(grad.y, expected.y, 1e-12);
            EXPECT_NEAR(grad.z, expected.z, 1e-12);
        }
}

TEST(Cubic, CachedGradientIsPerGridUnitAndMatchesFiniteDifferences) {
    Grid<double> g(
        6, 5, 6, [](int i, int j, int k) { return std::cos(0.8 * i) * (j - 2.0) * (j - 2.0) + 0.3 * k * i; });
    g.field.setScale(vec3(2, 0.5, 3));
    const vec3 s = g.field.scale();
    // All four taps on each axis stay inside the grid for these points, so border handling plays
    // no part in the comparison.
    for (const vec3 grid : {vec3(1.3, 1.7, 2.2), vec3(2.6, 2.1, 1.4), vec3(3.45, 1.05, 2.9)}) {
        SCOPED_TRACE(grid.toString());
        // Turns a cell-centred grid coordinate into world space: grid 1.3 with a voxel size of 2
        // is (1.3 + 0.5) * 2 = 3.6.
        const vec3 p((grid.x + 0.5) * s.x, (grid.y + 0.5) * s.y, (grid.z + 0.5) * s.z);
        const vec3 grad = g.field.cachedTricubicGradientAt(p);
        const double h = 1e-6;
        auto v = [&](double dx, double dy, double dz) {
            return g.field.cachedTricubicValueAt(p.x + dx, p.y + dy, p.z + dz);
        };
        // World-unit differences times the voxel size give grid units.
        EXPECT_NEAR(grad.x, (v(h, 0, 0) - v(-h, 0, 0)) / (2 * h) * s.x, 1e-7);
        EXPECT_NEAR(grad.y, (v(0, h, 0) - v(0, -h, 0)) / (2 * h) * s.y, 1e-7);
        EXPECT_NEAR(grad.z, (v(0, 0, h) - v(0, 0, -h)) / (2 * h) * s.z, 1e-7);
    }
    // A ramp of slope 1 per sample stays (1, 0, 0) whatever the voxel size.
    Grid<double> ramp(6, 4, 4, [](int i, int, int) { return i; });
    ramp.field.setScale(vec3(2, 2, 2));
    // World (5.6, 3, 5) is grid (2.3, 1, 2) at voxel size 2. A gradient per world unit would give
    // 0.5 here instead of 1.
    EXPECT_EQ(ramp.field.cachedTricubicGradientAt(2 * 2.3 + 1, 3, 5), vec3(1, 0, 0));
}

TEST(Cubic, ElementTypesEnterTheCachedEvaluatorsConverted) {
    // Bytes 0, 0, 0xFF, 0xFF: char reads -1.
    char bytes[4] = {0, 0, char(0xFF), char(0xFF)};
    ScalarField<char> c(bytes, 4, 1, 1);
    // World 1.5 is grid 1, with neighbours 0 and -1, so the slope is (-1 - 0) / 2 = -0.5. This
    // expects plain char to be signed; read as 255 the byte would give 127.5.
    EXPECT_EQ(c.cachedTricubicGradientAt(1.5, 0.5, 0.5), vec3(-0.5, 0, 0));
    EXPECT_EQ(c.cachedTricubicValueAt(2.5, 0.5, 0.5), -1.0);
    // Unsigned int values of 2^31 and above are large positive numbers.
    unsigned int big[4] = {0, 0, 4294967295u, 4294967295u};
    ScalarField<unsigned int> u(big, 4, 1, 1);
    EXPECT_EQ(u.cachedTricubicGradientAt(1.5, 0.5, 0.5), vec3(4294967295.0 / 2, 0, 0));
    // Long double samples that differ only below double precision are equal.
    long double tiny[6 * 2 * 2];
    // Both values round to 1.0 as doubles. Differences taken before the conversion would leave a
    // trace of about 2^-59, so the zero gradient expected below shows that samples are converted
    // first.
    for (int n = 0; n < 24; ++n) tiny[n] = (n % 2) ? 1.0L - 0x1p-60L : 1.0L + 0x1p-60L;
    ScalarField<long double> ld(tiny, 6, 2, 2);
    for (double x : {2.5, 3.0, 3.25}) {
        EXPECT_EQ(ld.cachedTricubicGradientAt(x, 1, 1), vec3(0, 0, 0));
        EXPECT_EQ(ld.cachedTricubicValueAt(x, 1, 1), 1.0);
    }
    // Doubles stored as long doubles give bit for bit the double field's result.
    Grid<double> d(5, 4, 3, [](int i, int j, int k) { return 0.1 * i - 0.3 * j * k; });
    // Widening a double is exact and converting it back restores it, so the evaluators receive
    // identical inputs and can be compared without tolerance.
    std::vector<long double> wide(d.samples.begin(), d.samples.end());
    ScalarField<long double> w(wide.data(), 5, 4, 3);
    const vec3 p(1.7, 2.2, 0.9);
    EXPECT_EQ(w.cachedTricubicGradientAt(p), d.field.cachedTricubicGradientAt(p));
    EXPECT_EQ(w.cachedTricubicValueAt(p), d.field.cachedTricubicValueAt(p));
    EXPECT_EQ(w.convolutionTricubicValueAt(p), d.field.convolutionTricubicValueAt(p));
    EXPECT_EQ(w.convolutionValueAt(p), d.field.convolutionValueAt(p));
}

TEST(Cubic, CharSamplesOfMinusOneReadMinusOneEverywhere) {
    // Read as unsigned, these bytes would give 255 instead of -1, so each evaluator is checked for
    // converting through the element type.
    std::vector<char> bytes(3 * 3 * 3, char(0xFF));
    ScalarField<char> f(bytes.data(), 3, 3, 3);
    const vec3 p(1.3, 2.1, 0.4);
    EXPECT_EQ(f.tricubicValueAt(p), -1.0);
    EXPECT_EQ(f.cachedTricubicValueAt(p), -1.0);
    EXPECT_NEAR(f.convolutionTricubicValueAt(p), -1.0, 1e-15);
    EXPECT_NEAR(f.convolutionValueAt(p), -1.0, 1e-15);
}

TEST(Cubic, UnknownCentringReadsOnlyTheFirstSampleInTheCachedForms) {
    Grid<double> g(4, 4, 4, [](int i, int j, int k) { return 5 + i + 10 * j + 100 * k; });
    // The cast yields a value that is neither CellCentered nor NodeCentered. The cached forms then
    // answer with sample (0, 0, 0), which is 5, and a zero gradient at any of the positions tried.
    g.field.setCenterType(static_cast<CenteringType>(3));
    for (const vec3 p : {vec3(0, 0, 0), vec3(2.3, 1.1, 3.7), vec3(-9, 40, 2)}) {
        EXPECT_EQ(g.field.cachedTricubicValueAt(p), 5.0);
        EXPECT_EQ(g.field.cachedTricubicGradientAt(p), vec3(0, 0, 0));
    }
    // The other evaluators apply no shift and still read only inside the grid.
    EXPECT_EQ(g.field.valueAt(1, 2, 3), 5 + 1 + 20 + 300.0);
    // Without a shift the world position is the grid position, so (1, 2, 3) hits that sample
    // exactly. Cell centring would have read grid (0.5, 1.5, 2.5).
    EXPECT_EQ(g.field.tricubicValueAt(1, 2, 3), 5 + 1 + 20 + 300.0);
}

TEST(Cubic, CachedEvaluatorsDoNotCarryStateBetweenFields) {
    Grid<float> a(4, 4, 4, [](int i, int j, int k) { return i * j + k; });
    Grid<float> b(5, 3, 4, [](int i, int j, int k) { return 2.0f * i - j * k; });
    const vec3 pa(1.7, 2.2, 1.1), pb(2.9, 0.4, 3.3);
    // These first results are the reference for the loop, which mixes the two fields and mixes
    // values with gradients. The grids differ in size and in samples, so coefficients kept from
    // the previous call would show up as a changed number.
    const double va = a.field.cachedTricubicValueAt(pa), vb = b.field.cachedTricubicValueAt(pb);
    const vec3 ga = a.field.cachedTricubicGradientAt(pa), gb = b.field.cachedTricubicGradientAt(pb);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(b.field.cachedTricubicValueAt(pb), vb);
        EXPECT_EQ(a.field.cachedTricubicGradientAt(pa), ga);
        EXPECT_EQ(a.field.cachedTricubicValueAt(pa), va);
        EXPECT_EQ(b.field.cachedTricubicGradientAt(pb), gb);
    }
}

TEST(Keys, KernelAndBorderTables) {
    // The row is not const because convolutionInterpolate takes a plain double pointer. The kernel
    // is a member function, so a field is needed to call it, though its single sample plays no
    // part.
    double row[4] = {1, 2, 4, 8};
    Grid<double> any(1, 1, 1, [](int, int, int) { return 0; });
    EXPECT_EQ(any.field.convolutionInterpolate(row, 0), 2.0);
    EXPECT_EQ(any.field.convolutionInterpolate(row, 1), 4.0);
    EXPECT_EQ(any.field.convolutionInterpolate(row, 0.5), 2.8125);

    struct Case {
        const char* name;
        std::vector<double> samples;
        double grid;
        // Past the last sample the axes differ. At grid 3.25 of {1, 3, 5, 7} the taps along x or y
        // are 5, 7, 7, 7, giving 7.140625. Along z the fourth tap becomes 3 * 7 - 3 * 7 + 5 = 5,
        // giving 7.1875.
        double alongXY, alongZ; // the z axis also makes up the last value beyond the grid
    };
    const std::vector<double> odd = {1, 3, 5, 7}, squares = {0, 1, 4, 9, 16};
    // The value before the first sample is 3 * s0 - 3 * s1 + s2, with indices clamped. For {0, 1}
    // that is 0 - 3 + 1 = -2, so at 0.5 the result is (2 + 0 + 9 - 1) / 16 = 0.625 rather than
    // 0.5.
    const Case cases[] = {
        {"first sample", odd, 0, 1, 1},
        {"first interval", odd, 0.5, 2, 2},
        {"last interval", odd, 2.75, 6.5, 6.5},
        {"beyond the last sample", odd, 3.25, 7.140625, 7.1875},
        {"at grid 3.5", odd, 3.5, 7.125, 7.25},
        {"below, grid -0.25", odd, -0.25, 0.859375, 0.859375},
        {"below, grid -0.5", odd, -0.5, 0.875, 0.875},
        {"at grid -1", odd, -1, 1, 1},
        {"squares at 0.5", squares, 0.5, 0.25, 0.25},
        {"squares at 0.25", squares, 0.25, 1.0 / 16, 1.0 / 16},
        {"squares at 2.25", squares, 2.25, 81.0 / 16, 81.0 / 16},
        {"squares at 3.5", squares, 3.5, 12.25, 12.25},
        {"squares at 4.25", squares, 4.25, 2111.0 / 128, 533.0 / 32},
        {"two samples at 0.5", {0, 1}, 0.5, 0.625, 0.625},
        {"two samples at 0.25", {0, 1}, 0.25, 0.34375, 0.34375},
    };
    for (const auto& c : cases)
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(axis));
            Grid<double> g = line(axis, c.samples);
            const vec3 p = along(axis, c.grid + 0.5);
            EXPECT_DOUBLE_EQ(g.field.convolutionTricubicValueAt(p), axis == 2 ? c.alongZ : c.alongXY);
        }
}

TEST(Keys, StepsReachEachOtherVirtually) {
    // Doubling the kernel doubles each of the three nested steps.
    struct Doubled : ScalarField<double> {
        using ScalarField<double>::ScalarField;
        double convolutionInterpolate(double* p, double t) const override {
            // The qualified name picks the base kernel; an unqualified call would recurse without
            // end.
            return 2 * ScalarField<double>::convolutionInterpolate(p, t);
        }
    };
    std::vector<double> samples(27, 1.0);
    Doubled f(samples.data(), 3, 3, 3);
    // The tricubic step interpolates bicubic results, and those interpolate cubic ones, so the
    // factor is 2 * 2 * 2 = 8, then 4 and 2 for the inner steps. A step that bypassed the virtual
    // kernel would lose a factor of 2.
    EXPECT_NEAR(f.convolutionTricubicValueAt(vec3(1.2, 1.4, 1.6)), 8.0, 1e-13);
    EXPECT_NEAR(f.convolutionBicubicValueAt(1, 0.9, 1.1), 4.0, 1e-13);
    EXPECT_NEAR(f.convolutionCubicValueAt(1, 2, 0.3), 2.0, 1e-13);

    // The sub-steps take indices and grid coordinates directly, clamping whatever they are given.
    Grid<double> g(4, 3, 5, [](int i, int j, int k) { return 100 * i + 10 * j + k; });
    // x and y are sample indices here and the last argument is a grid coordinate along z, with no
    // half-voxel shift: 200 + 10 + 3 = 213.
    EXPECT_EQ(g.field.convolutionCubicValueAt(2, 1, 3), 213.0);
    // The indices clamp to 0 and to 2, the last row, giving 0 + 20 + 3. The second one is far
    // beyond int, so it has to be limited before it becomes an integer.
    EXPECT_EQ(g.field.convolutionCubicValueAt(-7.5, 1e300, 3), 23.0);
    EXPECT_EQ(g.field.convolutionCubicValueAt(2.9, 0.2, 3), 203.0); // truncated toward zero
    EXPECT_NEAR(g.field.convolutionBicubicValueAt(3, 1.5, 2), 317.0, 1e-12);
    EXPECT_EQ(g.field.convolutionCubicValueAt(kNaN, kNaN, 2), 2.0); // NaN indices read index 0
    // A NaN in an interpolated coordinate reaches the weights and so the result, unlike a NaN
    // index.
    EXPECT_TRUE(std::isnan(g.field.convolutionCubicValueAt(1, 1, kNaN)));
    EXPECT_TRUE(std::isnan(g.field.convolutionBicubicValueAt(1, kNaN, 2)));
}

TEST(BSpline, WeightsAndDerivatives) {
    Grid<double> any(1, 1, 1, [](int, int, int) { return 0; });
    const ScalarField<double>& f = any.field;
    // Tap i sits at i - 1 from the base sample, so its weight depends on the distance |t - (i -
    // 1)|. At t = 0.5 the outer taps are 1.5 away and get (2 - 1.5)^3 / 6 = 1/48.
    const double at0[4] = {1.0 / 6, 4.0 / 6, 1.0 / 6, 0},
                 atHalf[4] = {1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48};
    const double d0[4] = {-0.5, 0, 0.5, 0}, dHalf[4] = {-0.125, -0.625, 0.625, 0.125};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(f.convolve(i, 0), at0[i]);
        EXPECT_DOUBLE_EQ(f.convolve(i, 0.5), atHalf[i]);
        EXPECT_DOUBLE_EQ(f.dconvolve(i, 0), d0[i]);
        EXPECT_DOUBLE_EQ(f.dconvolve(i, 0.5), dHalf[i]);
    }
    // The outer piece is not cut off beyond distance 2.
    EXPECT_DOUBLE_EQ(f.convolve(3, -0.25), -0.015625 / 6);
    // Tap 3 at t = -0.5 is 2.5 away, where the outer piece turns negative. Parameters are
    // therefore expected to stay within 0 to 1 when the weights are used for blending.
    EXPECT_DOUBLE_EQ(f.convolve(3, -0.5), std::pow(2 - 2.5, 3) / 6);
    for (double t = 0; t < 1; t += 0.0625) {
        SCOPED_TRACE(t);
        double sum = 0, dsum = 0;
        for (int i = 0; i < 4; ++i) {
            sum += f.convolve(i, t);
            dsum += f.dconvolve(i, t);
            const double e = 1e-7;
            EXPECT_NEAR(f.dconvolve(i, t), (f.convolve(i, t + e) - f.convolve(i, t - e)) / (2 * e), 1e-7);
        }
        // Weights summing to 1 keep constant data constant, and derivative weights summing to 0
        // give such data no slope.
        EXPECT_NEAR(sum, 1, 1e-15);
        EXPECT_NEAR(dsum, 0, 1e-15);
    }
}

TEST(BSpline, BorderTables) {
    struct Case {
        const char* name;
        std::vector<double> samples;
        double grid;
        double value, slope;
    };
    const std::vector<double> ramp = {0, 1, 2, 3}, squares = {0, 1, 4, 9, 16};
    // On the spike the weight 4/6 turns 6 into 4. Before the first sample a value is extrapolated:
    // -1 for the ramp at grid 0, so (-1 + 0 + 1) / 6 = 0. At the last sample the end value is
    // repeated instead, giving (2 + 12 + 3) / 6 = 17/6 and a slope of half the usual size.
    const Case cases[] = {
        {"spike, on it", {0, 0, 6, 0, 0}, 2, 4, 0},
        {"spike, next to it", {0, 0, 6, 0, 0}, 1, 1, 3},
        {"ramp at 0.25", ramp, 0.25, 0.25, 1},
        {"ramp at 1.5", ramp, 1.5, 1.5, 1},
        {"ramp at the last sample", ramp, 3, 17.0 / 6, 0.5},
        {"ramp beyond the last sample", ramp, 3.25, 2.9296875, 0.28125},
        {"ramp at 0", ramp, 0, 0, 1},
        {"ramp below, grid -0.25", ramp, -0.25, 0.0703125, 0.28125},
        {"ramp at grid -1", ramp, -1, 0, 0},
        {"ramp far below", ramp, -7, 0, 0},
        {"squares at 3", squares, 3, 28.0 / 3, 6},
        {"squares at 3.25", squares, 3.25, 3.25 * 3.25 + 1.0 / 3, 6.5}, // i^2 smoothed is g^2 + 1/3
        {"squares at 0", squares, 0, 1.0 / 3, 0},
    };
    for (const auto& c : cases)
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::string(c.name) + " axis " + std::to_string(axis));
            Grid<double> g = line(axis, c.samples);
            const vec3 p = along(axis, c.grid + 0.5);
            EXPECT_NEAR(g.field.convolutionValueAt(p), c.value, 1e-14);
            const vec3 grad = g.field.convolutionGradientAt(p);
            EXPECT_NEAR(grad[axis], c.slope, 1e-14);
            EXPECT_EQ(g.field.convolutionValueAt(p), g.field.convolutionValueAt(p.x, p.y, p.z));
            EXPECT_EQ(grad, g.field.convolutionGradientAt(p.x, p.y, p.z));
        }
    // Per grid unit: a voxel size of 2 leaves the slope at 1.
    Grid<double> g = line(0, ramp);
    g.field.setScale(vec3(2, 1, 1));
    // World 3 at voxel size 2 is grid 3 / 2 - 0.5 = 1, where the ramp reads 1.
    EXPECT_NEAR(g.field.convolutionValueAt(3, 0.5, 0.5), 1, 1e-14);
    EXPECT_NEAR(g.field.convolutionGradientAt(3, 0.5, 0.5).x, 1, 1e-14);
}

TEST(BSpline, GradientMatchesFiniteDifferencesOfTheValue) {
    Grid<double> g(7, 6, 7,
                   [](int i, int j, int k) { return std::sin(0.9 * i) * std::cos(0.6 * j) + 0.1 * k * k; });
    g.field.setScale(vec3(0.5, 2, 1.25));
    const vec3 s = g.field.scale();
    // These points keep all four taps on each axis within the samples, so the value is a smooth
    // polynomial around them and the central difference is not disturbed by a border.
    for (const vec3 grid : {vec3(1.3, 1.7, 2.2), vec3(2.6, 3.1, 4.4), vec3(4.45, 2.05, 1.9)}) {
        SCOPED_TRACE(grid.toString());
        const vec3 p((grid.x + 0.5) * s.x, (grid.y + 0.5) * s.y, (grid.z + 0.5) * s.z);
        const vec3 grad = g.field.convolutionGradientAt(p);
        const double h = 1e-6;
        auto v = [&](double dx, double dy, double dz) {
            return g.field.convolutionValueAt(p.x + dx, p.y + dy, p.z + dz);
        };
        // The difference quotient is per world unit; multiplying by the voxel size turns it into
        // the per-grid-unit slope that the gradient reports.
        EXPECT_NEAR(grad.x, (v(h, 0, 0) - v(-h, 0, 0)) / (2 * h) * s.x, 1e-7);
        EXPECT_NEAR(grad.y, (v(0, h, 0) - v(0, -h, 0)) / (2 * h) * s.y, 1e-7);
        EXPECT_NEAR(grad.z, (v(0, 0, h) - v(0, 0, -h)) / (2 * h) * s.z, 1e-7);
    }
}

TEST(BSpline, OverridingConvolveChangesTheResult) {
    // Nearest-tap weights turn the B-spline into reading the base sample.
    struct Nearest : ScalarField<double> {
        using ScalarField<double>::ScalarField;
        // Tap 1 is the base sample, so the whole weight falls on it whatever the fraction is.
        double convolve(int i, double) const override { return i == 1 ? 1.0 : 0.0; }
        double dconvolve(int, double) const override { return 0.0; }
    };
    std::vector<double> samples = {0, 1, 4, 9, 16};
    Nearest f(samples.data(), 5, 1, 1);
    // Calling through the base type means the overrides are reached by virtual dispatch alone.
    // World 2.9 is grid 2.4, whose base sample 2 holds 4; the ordinary weights would give 2.4^2 +
    // 1/3, about 6.09.
    const ScalarField<double>& base = f;
    EXPECT_EQ(base.convolutionValueAt(vec3(2.5 + 0.4, 0.5, 0.5)), 4.0);
    EXPECT_EQ(base.convolutionGradientAt(vec3(2.9, 0.5, 0.5)), vec3(0, 0, 0));
    Grid<double> plain = line(0, samples);
    EXPECT_NE(plain.field.convolutionValueAt(vec3(2.9, 0.5, 0.5)), 4.0);
}

TEST(Cubic, GridsWithoutSamplesReadNothing) {
    float one[1] = {3};
    struct Case {
        const char* name;
        float* data;
        int w, h, d;
    };
    // The rows cover a null pointer with and without counts, and a valid pointer whose counts
    // multiply to zero. Neither the pointer nor the counts alone are enough to decide that a grid
    // is empty.
    const Case cases[] = {
        {"null, no counts", nullptr, 0, 0, 0},
        {"null with counts", nullptr, 4, 4, 4},
        {"zero height", one, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloatField f(c.data, c.w, c.h, c.d);
        // The second point holds a NaN, yet zero is still expected: a grid without samples must
        // answer before the coordinate enters any arithmetic.
        for (const vec3 p : {vec3(0.5, 0.5, 0.5), vec3(kNaN, 2, 1e300)}) {
            EXPECT_EQ(f.tricubicValueAt(p), 0.0);
            EXPECT_EQ(f.cachedTricubicValueAt(p), 0.0);
            EXPECT_EQ(f.cachedTricubicGradientAt(p), vec3(0, 0, 0));
            EXPECT_EQ(f.convolutionTricubicValueAt(p), 0.0);
            EXPECT_EQ(f.convolutionBicubicValueAt(p.x, p.y, p.z), 0.0);
            EXPECT_EQ(f.convolutionCubicValueAt(p.x, p.y, p.z), 0.0);
            EXPECT_EQ(f.convolutionValueAt(p), 0.0);
            EXPECT_EQ(f.convolutionGradientAt(p), vec3(0, 0, 0));
            EXPECT_EQ(f.tricubicGradientAt(p), vec3(0, 0, 0));
        }
    }
    // A constant field inherits them over its empty grid.
    ConstantField<long double> k(4.0L, 2, 2, 2);
    // The result is 0 and not the constant 4, because these evaluators look at the empty grid and
    // not at the stored value.
    EXPECT_EQ(k.convolutionValueAt(1, 1, 1), 0.0);
    EXPECT_EQ(k.cachedTricubicGradientAt(1, 1, 1), vec3(0, 0, 0));
}

TEST(Cubic, NonFiniteAndHugeCoordinatesStayInsideTheGrid) {
    Grid<double> g(3, 4, 5, [](int i, int j, int k) { return i + 2 * j + 3 * k; });
    const double inf = std::numeric_limits<double>::infinity();
    // One bad axis is enough to make the result NaN, although the sample indices must still be
    // limited to the grid before memory is read.
    for (const vec3 p : {vec3(kNaN, 1, 1), vec3(1, inf, 1), vec3(1, 1, -inf)}) {
        SCOPED_TRACE(p.toString());
        for (const auto& e : valueEvaluators) {
            SCOPED_TRACE(e.name);
            EXPECT_TRUE(std::isnan(e.value(g.field, p)));
        }
        const vec3 c = g.field.cachedTricubicGradientAt(p);
        EXPECT_TRUE(std::isnan(c.x) && std::isnan(c.y) && std::isnan(c.z));
        const vec3 s = g.field.convolutionGradientAt(p);
        // The B-spline gradient is held to a weaker rule than the cached one above: at least one
        // component is NaN, not necessarily all three.
        EXPECT_TRUE(std::isnan(s.x) || std::isnan(s.y) || std::isnan(s.z));
    }
    // Far outside, every evaluator reads the corner sample (or, for the B-spline, that sample).
    for (const auto& e : valueEvaluators) {
        SCOPED_TRACE(e.name);
        // The coordinates go past the range of a 32-bit int, so they must be clamped before
        // conversion to an index. Here that selects sample (2, 3, 0), with value 2 + 6 + 0 = 8;
        // the next line selects (0, 0, 4), with value 12.
        EXPECT_NEAR(e.value(g.field, vec3(1e300, 5e9, -1e300)), 2 + 6 + 0, 1e-12);
        EXPECT_NEAR(e.value(g.field, vec3(-3e9, -1e18, 4e9)), 0 + 0 + 12, 1e-12);
    }
    // A zero voxel size makes that coordinate infinite or NaN, never an out-of-range index.
    g.field.setScale(vec3(1, 0, 1));
    for (const auto& e : valueEvaluators) {
        SCOPED_TRACE(e.name);
        // World y = 1 divided by a voxel size of 0 is infinite, and its fractional part is then
        // NaN, which has to show in the value.
        EXPECT_TRUE(std::isnan(e.value(g.field, vec3(1, 1, 1))));
    }
}
