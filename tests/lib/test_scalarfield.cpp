/*
 * Builds small in-memory grids and checks how a field over them sets its box, turns positions into
 * samples, interpolates and differentiates. Expected values often come from an analytic function
 * sampled into the grid, so results are held against a formula. Before scaling, sample i sits at i
 * + 0.5 under cell centring and at i under node centring, and the test positions are built on
 * that. A field keeps a pointer to the caller's array and does not own it, so the array must
 * outlive every read. The default centring is a mutable static per element type, which tests that
 * change it must put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <sys/mman.h>

#include "Capture.h"
#include "ScalarField.h"

using namespace Rivel;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Exposes what the public interface does not show.
template <typename T> struct Probe : ScalarField<T> {
    using ScalarField<T>::ScalarField;
    // The base class depends on T, so its members are found only through this->.
    vec3 inverseScale() const { return this->m_inverseScale; }
    CenteringType centerType() const { return this->m_centerType; }
};

// A grid of w x h x d doubles filled from f(i, j, k), with the field over it.
struct Grid {
    std::vector<double> samples;
    // Must stay declared after samples: members are initialised in declaration order, and the
    // field is given samples.data(). Resizing the vector later would leave the field with a
    // dangling pointer.
    ScalarField<double> field;
    // The field is constructed over zeros and sees the values written afterwards, since it reads
    // through the pointer. In a 3 x 2 x 2 grid, sample (2, 1, 1) lands at 2 + 3 * (1 + 2 * 1) =
    // 11.
    template <typename F>
    Grid(int w, int h, int d, F f) : samples(size_t(w) * h * d), field(samples.data(), w, h, d) {
        for (int k = 0; k < d; ++k)
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) samples[i + size_t(w) * (j + size_t(h) * k)] = f(i, j, k);
    }
};

// Every multilinear function of the grid position is reproduced by trilinear interpolation.
double multilinear(double x, double y, double z) {
    // No term holds a variable to a higher power than one. Adding x * x, say, would make the exact
    // comparisons with trilinear interpolation fail between samples.
    return 1.5 + 2 * x - 3 * y + 0.5 * z + 0.25 * x * y - 1.25 * y * z + 0.75 * x * z + 0.125 * x * y * z;
}

} // namespace

TEST(ScalarField, NewFieldIsCellCentredOverItsSampleCounts) {
    std::vector<float> samples(4 * 5 * 6);
    Probe<float> f(samples.data(), 4, 5, 6);
    EXPECT_EQ(f.centerType(), CellCentered);
    EXPECT_EQ(f.scale(), vec3(1, 1, 1));
    EXPECT_EQ(f.inverseScale(), vec3(1, 1, 1));
    EXPECT_EQ(f.bounds().origin, vec3(0, 0, 0));
    EXPECT_EQ(f.bounds().size, vec3(4, 5, 6));
    EXPECT_EQ(f.dataBounds().size, vec3(4, 5, 6));
    EXPECT_TRUE(f.name.empty());
    // The same address comes back, so the field has not copied the samples.
    EXPECT_EQ(f.data(), samples.data());

    // The box is state of its own: a later centring changes dataBounds() only.
    f.setCenterType(NodeCentered);
    // Node centring measures from the first sample to the last, one interval fewer than there are
    // samples: 4 x 5 x 6 gives 3 x 4 x 5.
    EXPECT_EQ(f.dataBounds().size, vec3(3, 4, 5));
    EXPECT_EQ(f.bounds().size, vec3(4, 5, 6));
}

TEST(ScalarField, DefaultCentringIsReadAtEveryConstruction) {
    // The default is shared by the whole process, so the test first makes sure no earlier one left
    // it changed.
    ASSERT_EQ(ScalarField<unsigned char>::DefaultCenteringType, CellCentered);
    ScalarField<unsigned char>::DefaultCenteringType = NodeCentered;
    Probe<unsigned char> node(nullptr, 4, 3, 2);
    // Restored before the second field is built, and node is inspected only afterwards: it keeps
    // the centring it was constructed with.
    ScalarField<unsigned char>::DefaultCenteringType = CellCentered;
    Probe<unsigned char> cell(nullptr, 4, 3, 2);
    EXPECT_EQ(node.centerType(), NodeCentered);
    EXPECT_EQ(node.bounds().size, vec3(3, 2, 1));
    EXPECT_EQ(cell.bounds().size, vec3(4, 3, 2));
    // Each element type has its own default.
    EXPECT_EQ(ScalarField<float>::DefaultCenteringType, CellCentered);
}

TEST(ScalarField, UnknownCentringGivesTheEmptyBoxWithAMessage) {
    ScalarField<int> f(nullptr, 4, 3, 2);
    // Neither enumerator has this value, which leads dataBounds() to its error branch.
    f.setCenterType(static_cast<CenteringType>(7));
    BoundingBox box;
    auto got = RivelTest::capture([&] { box = f.dataBounds(); });
    EXPECT_EQ(got.err, "Bad CenterType Defined, Returning empty BoundingBox\n");
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(box.origin, vec3(0, 0, 0));
    EXPECT_EQ(box.size, vec3(0, 0, 0));

    // The constructor stores that box when the default holds such a value.
    ScalarField<int>::DefaultCenteringType = static_cast<CenteringType>(7);
    BoundingBox stored;
    got = RivelTest::capture([&] { stored = ScalarField<int>(nullptr, 4, 3, 2).bounds(); });
    // Put back before the checks, so that later int fields start cell centred again.
    ScalarField<int>::DefaultCenteringType = CellCentered;
    EXPECT_EQ(got.err, "Bad CenterType Defined, Returning empty BoundingBox\n");
    EXPECT_EQ(stored.size, vec3(0, 0, 0));
}

TEST(ScalarField, SetScaleMultipliesTheCurrentBox) {
    Probe<long> f(nullptr, 4, 3, 2);
    // Taken before the call on purpose, to show that scale() returns a reference to the member and
    // not a copy.
    const vec3& scale = f.scale();
    f.setScale(vec3(2, 3, 4));
    EXPECT_EQ(scale, vec3(2, 3, 4)); // the reference follows the field
    EXPECT_EQ(f.inverseScale(), vec3(0.5, 1.0 / 3.0, 0.25));
    EXPECT_EQ(f.bounds().size, vec3(8, 9, 8));
    // Setting the same scale twice is not idempotent for the box: the scale is replaced, but the
    // size is multiplied again, 4 * 2 * 2 = 16 along x and 3 * 3 * 3 = 27 along y.
    f.setScale(vec3(2, 3, 4));
    EXPECT_EQ(f.scale(), vec3(2, 3, 4));
    EXPECT_EQ(f.bounds().size, vec3(16, 27, 32));

    // A box set first is scaled, origin included; a box set afterwards replaces it.
    Probe<long> g(nullptr, 4, 3, 2);
    g.setBounds(BoundingBox(vec3(1, 1, 1), vec3(4, 3, 2)));
    g.setScale(vec3(2, 2, 2));
    EXPECT_EQ(g.bounds().origin, vec3(2, 2, 2));
    EXPECT_EQ(g.bounds().size, vec3(8, 6, 4));
    // Setting a box leaves the scale alone, so the two can disagree until the caller brings them
    // in line.
    g.setBounds(BoundingBox(vec3(-1, 0, 0), vec3(1, 1, 1)));
    EXPECT_EQ(g.bounds().size, vec3(1, 1, 1));
    EXPECT_EQ(g.scale(), vec3(2, 2, 2));

    // A zero component is stored as given, with an infinite inverse.
    g.setScale(vec3(0, 1, 1));
    EXPECT_EQ(g.inverseScale().x, kInf);
    EXPECT_EQ(g.bounds().size.x, 0.0);
}

TEST(ScalarField, DataAddressesSamplesXFastest) {
    std::vector<int> samples(4 * 3 * 2);
    ScalarField<int> f(samples.data(), 4, 3, 2);
    // The offset is 1 + 4 * (2 + 3 * 1) = 21. It counts samples only, so the centring changed
    // below has no effect on it.
    EXPECT_EQ(f.data(1, 2, 1), samples.data() + 21);
    f.setCenterType(NodeCentered);
    EXPECT_EQ(f.data(1, 2, 1), samples.data() + 21);
    std::vector<int> other(24);
    // Swapping the array keeps the counts and the box; the new array must hold as many samples as
    // the old one.
    f.setData(other.data());
    EXPECT_EQ(f.data(), other.data());
    EXPECT_EQ(f.bounds().size, vec3(4, 3, 2));
}

TEST(ScalarField, DeletingAFieldLeavesItsSamples) {
    float* samples = new float[8]{1, 2, 3, 4, 5, 6, 7, 8};
    // Held through the abstract base so that the delete goes through its virtual destructor.
    AbstractScalarField* f = new FloatField(samples, 2, 2, 2);
    f->name = "material";
    delete f;
    EXPECT_EQ(samples[7], 8.0f); // ASan reports a freed array
    delete[] samples;
}

// One sample of each element type read back at its own position.
template <typename T> double readBack(T v) {
    // With one cell-centred sample the only centre is (0.5, 0.5, 0.5), so the value comes back
    // without blending and shows the conversion alone.
    T sample[1] = {v};
    return ScalarField<T>(sample, 1, 1, 1).valueAt(0.5, 0.5, 0.5);
}

TEST(ScalarField, EveryElementTypeConvertsItsSamples) {
    // The first positive integer a double cannot hold. It lies halfway between two doubles and
    // rounds to the even one. The shift needs a long of more than 54 bits.
    const long big = (1L << 53) + 1;
    // Expects plain char to be signed, where the byte 0xFF is -1.
    EXPECT_EQ(readBack<char>(char(0xFF)), -1.0);
    EXPECT_EQ(readBack<char>(char(0x7F)), 127.0);
    EXPECT_EQ(readBack<unsigned char>(0xFF), 255.0);
    // Written as a difference because 2147483648 does not fit an int literal.
    EXPECT_EQ(readBack<int>(-2147483647 - 1), -2147483648.0);
    EXPECT_EQ(readBack<unsigned int>(4294967295u), 4294967295.0);
    EXPECT_EQ(readBack<float>(0.1f), double(0.1f)); // the float widened, not the double nearest 0.1
    EXPECT_EQ(readBack<double>(0.1), 0.1);
    EXPECT_EQ(readBack<long>(big), 9007199254740992.0); // 2^53 + 1 rounds to 2^53
    EXPECT_EQ(readBack<long>(-big), -9007199254740992.0);
    // Needs a long double with a longer mantissa than double, or the 2^-60 would already be lost
    // in the argument.
    EXPECT_EQ(readBack<long double>(1.0L + 0x1p-60L), 1.0);
    EXPECT_EQ(readBack<long double>(0.1L), 0.1); // rounded to the nearest double
}

TEST(ScalarField, LongDoubleSamplesAreRoundedBeforeAnyArithmetic) {
    // 1 +- 2^-60 alternating along x: as doubles they are all 1, so the field is flat.
    long double samples[4 * 2 * 2];
    // The width is even, so the parity of n is the parity of x. Subtracting neighbours in long
    // double would give differences of 2^-59 and a gradient that is not zero.
    for (int n = 0; n < 16; ++n) samples[n] = (n % 2) ? 1.0L - 0x1p-60L : 1.0L + 0x1p-60L;
    ScalarField<long double> f(samples, 4, 2, 2);
    for (double x : {0.5, 1.0, 1.25, 2.0, 3.5}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(f.gradientAt(x, 1, 1), vec3(0, 0, 0));
        EXPECT_EQ(f.valueAt(x, 1, 1), 1.0);
    }
}

TEST(ScalarField, TrilinearReproducesMultilinearData) {
    struct Case {
        const char* name;
        CenteringType centring;
        vec3 scale;
        vec3 origin;
    };
    const Case cases[] = {
        {"cell, unit", CellCentered, {1, 1, 1}, {0, 0, 0}},
        {"node, unit", NodeCentered, {1, 1, 1}, {0, 0, 0}},
        {"cell, scaled and moved", CellCentered, {2, 0.5, 3}, {-4, 1, 7}},
        {"node, scaled and moved", NodeCentered, {0.25, 2, 1}, {3, -2, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid(5, 4, 6, [](int i, int j, int k) { return multilinear(i, j, k); });
        ScalarField<double>& f = grid.field;
        f.setCenterType(c.centring);
        f.setScale(c.scale);
        // Comes after setScale(), which would multiply the origin as well. The positions below use
        // only origin and scale, so the unit size shows that lookups do not depend on the box's
        // size.
        f.setBounds(BoundingBox(c.origin, vec3(1, 1, 1)));
        const double shift = c.centring == CellCentered ? 0.5 : 0.0;
        // The coordinates run from 0 to the last sample, 4, 3 and 5, and never past it, because
        // clamping there would break the match with the formula.
        for (double gx : {0.0, 0.3, 1.0, 2.75, 4.0})
            for (double gy : {0.0, 1.5, 2.9, 3.0})
                for (double gz : {0.0, 0.1, 4.5, 5.0}) {
                    // In the third case gx = 2.75 gives x = -4 + (2.75 + 0.5) * 2 = 2.5.
                    const vec3 p(c.origin.x + (gx + shift) * c.scale.x, c.origin.y + (gy + shift) * c.scale.y,
                                 c.origin.z + (gz + shift) * c.scale.z);
                    EXPECT_NEAR(f.valueAt(p), multilinear(gx, gy, gz), 1e-12);
                    EXPECT_EQ(f.valueAt(p), f.valueAt(p.x, p.y, p.z));
                }
    }
}

TEST(ScalarField, SamplesAreHitExactlyAndBordersContinueOutward) {
    // The digits of a value spell its indices as k, j, i: 112 is sample (2, 1, 1). A wrong axis
    // order or a wrong neighbour therefore shows in the result.
    Grid grid(3, 2, 2, [](int i, int j, int k) { return 100 * k + 10 * j + i; });
    ScalarField<double>& f = grid.field;
    struct Case {
        const char* name;
        vec3 p;
        double expected;
    };
    // Each axis clamps on its own. In the last case x sticks to index 2, y to 0, and z = 1.0 lies
    // halfway between the two layers, so the value is (2 + 102) / 2 = 52.
    const Case cell[] = {
        {"sample (2,1,0)", {2.5, 1.5, 0.5}, 12},        {"midway along x", {1.0, 0.5, 0.5}, 0.5},
        {"outer half voxel below", {0.0, 0.5, 0.5}, 0}, {"outer half voxel above", {3.0, 1.5, 1.5}, 112},
        {"far below", {-1000, -1000, -1000}, 0},        {"far above", {1000, 1000, 1000}, 112},
        {"below x only", {-5, 1.5, 0.5}, 10},           {"huge", {1e300, -1e300, 1.0}, 52},
    };
    for (const auto& c : cell) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.valueAt(c.p), c.expected);
    }
    f.setCenterType(NodeCentered);
    // Samples now sit on whole numbers, so x = 2.75 is already past the last one at 2 and reads
    // its value.
    const Case node[] = {
        {"sample (1,1,1)", {1, 1, 1}, 111},
        {"last cell along x", {1.5, 0, 0}, 1.5},
        {"upper corner", {2, 1, 1}, 112},
        {"beyond the last sample", {2.75, 0, 0}, 2},
    };
    for (const auto& c : node) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.valueAt(c.p), c.expected);
    }
}

TEST(ScalarField, GradientIsPerGridUnitAndFiniteDifferencesPerWorldUnit) {
    Grid grid(5, 4, 6, [](int i, int j, int k) { return multilinear(i, j, k); });
    ScalarField<double>& f = grid.field;
    f.setScale(vec3(2, 0.5, 4));
    const vec3 s = f.scale();
    for (const vec3 g : {vec3(0.3, 0.4, 0.45), vec3(2.5, 1.25, 3.6), vec3(3.7, 2.2, 4.1)}) {
        SCOPED_TRACE(g.toString());
        const vec3 p((g.x + 0.5) * s.x, (g.y + 0.5) * s.y, (g.z + 0.5) * s.z);
        const vec3 grad = f.gradientAt(p);
        const double e = 1e-6;
        // The function is linear along each axis, so this central difference has no truncation
        // error; the tolerance only covers rounding divided by the tiny step.
        EXPECT_NEAR(grad.x, (multilinear(g.x + e, g.y, g.z) - multilinear(g.x - e, g.y, g.z)) / (2 * e),
                    1e-8);
        EXPECT_NEAR(grad.y, (multilinear(g.x, g.y + e, g.z) - multilinear(g.x, g.y - e, g.z)) / (2 * e),
                    1e-8);
        EXPECT_NEAR(grad.z, (multilinear(g.x, g.y, g.z + e) - multilinear(g.x, g.y, g.z - e)) / (2 * e),
                    1e-8);
        // Both sample points stay in one cell, where the interpolant is linear along each axis.
        const vec3 fd = f.FD_central_gradientAt(p);
        // One sample step is s world units, so the world gradient is the grid gradient divided by
        // s: halved along x, doubled along y.
        EXPECT_NEAR(fd.x, grad.x / s.x, 1e-9);
        EXPECT_NEAR(fd.y, grad.y / s.y, 1e-9);
        EXPECT_NEAR(fd.z, grad.z / s.z, 1e-9);
        EXPECT_EQ(f.FD_central_gradientAt(p), f.FD_central_gradientAt(p.x, p.y, p.z));
        EXPECT_EQ(grad, f.gradientAt(p.x, p.y, p.z));
    }
}

TEST(ScalarField, GradientVanishesAcrossClampedAxes) {
    Grid grid(4, 3, 3, [](int i, int, int) { return i; });
    ScalarField<double>& f = grid.field;
    struct Case {
        const char* name;
        double x;
        vec3 expected;
    };
    // Sample centres along x run from 0.5 to 3.5. Between them the slope is 1 per sample; outside
    // them the border value continues and the slope is 0.
    const Case cases[] = {
        {"first cell", 0.75, {1, 0, 0}},      {"interior", 2.2, {1, 0, 0}}, {"last cell", 3.4, {1, 0, 0}},
        {"outer half voxel", 0.2, {0, 0, 0}}, {"beyond", 3.6, {0, 0, 0}},   {"far", -50, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.gradientAt(c.x, 1.5, 1.5), c.expected);
    }
    f.setScale(vec3(2, 2, 2));
    // 4.4 / 2 is the interior position 2.2 from above. The slope stays 1 per sample, while the
    // finite difference sees 0.5 per world unit.
    EXPECT_EQ(f.gradientAt(4.4, 3, 3), vec3(1, 0, 0));
    const vec3 fd = f.FD_central_gradientAt(4.4, 3, 3);
    EXPECT_NEAR(fd.x, 0.5, 1e-12);
}

TEST(ScalarField, VectorFormsAndFiniteDifferencesDispatchVirtually) {
    // A field that replaces only valueAt(x, y, z).
    struct Ramp : FloatField {
        // No array is needed, because the override below computes its value without one.
        Ramp() : FloatField(nullptr, 0, 0, 0) {}
        double valueAt(double x, double y, double z) const override { return 3 * x - y + 0.5 * z; }
        using FloatField::valueAt;
    };
    Ramp ramp;
    // Through the base reference the vector form, the call operator and the finite differences
    // must all reach the override: 3 * 1 - 2 + 0.5 * 4 = 3.
    const FloatField& base = ramp;
    EXPECT_EQ(base.valueAt(vec3(1, 2, 4)), 3.0);
    EXPECT_EQ(base(1, 2, 4), 3.0);
    const vec3 fd = base.FD_central_gradientAt(vec3(1, 2, 4));
    EXPECT_NEAR(fd.x, 3, 1e-12);
    EXPECT_NEAR(fd.y, -1, 1e-12);
    EXPECT_NEAR(fd.z, 0.5, 1e-12);
    // The trilinear gradient keeps reading the (empty) grid.
    EXPECT_EQ(base.gradientAt(1, 2, 4), vec3(0, 0, 0));
}

TEST(ScalarField, GridsWithoutSamplesReadNothing) {
    // Not zero, so a read of this sample would show up in the results.
    float one[1] = {5};
    struct Case {
        const char* name;
        float* data;
        int w, h, d;
    };
    const Case cases[] = {
        {"null array, no counts", nullptr, 0, 0, 0}, {"null array with counts", nullptr, 2, 2, 2},
        {"array, zero width", one, 0, 1, 1},         {"array, zero depth", one, 1, 1, 0},
        {"array, negative height", one, 1, -3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloatField f(c.data, c.w, c.h, c.d);
        // NaN is among the points because an empty grid must give 0 even there, while a grid with
        // samples gives NaN.
        for (const vec3 p : {vec3(0.5, 0.5, 0.5), vec3(-7, 1e300, 3), vec3(kNaN, kNaN, kNaN)}) {
            EXPECT_EQ(f.valueAt(p), 0.0);
            EXPECT_EQ(f.gradientAt(p), vec3(0, 0, 0));
            EXPECT_EQ(f.FD_central_gradientAt(p), vec3(0, 0, 0));
        }
    }
}

TEST(ScalarField, NonFiniteCoordinatesGiveNaNWithoutUndefinedBehaviour) {
    Grid grid(3, 3, 3, [](int i, int j, int k) { return i + j + k; });
    ScalarField<double>& f = grid.field;
    struct Case {
        const char* name;
        vec3 p;
    };
    const Case cases[] = {
        {"NaN x", {kNaN, 1, 1}},
        {"NaN z", {1, 1, kNaN}},
        {"+inf", {kInf, 1, 1}},
        {"-inf", {1, -kInf, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(std::isnan(f.valueAt(c.p)));
        const vec3 g = f.gradientAt(c.p);
        // Only one NaN component is required; which one it is stays open.
        EXPECT_TRUE(std::isnan(g.x) || std::isnan(g.y) || std::isnan(g.z));
    }
    // A zero scale component makes every coordinate along that axis infinite or NaN.
    f.setScale(vec3(0, 1, 1));
    // The inverse scale is infinite, so x = 1 maps to infinity, and x = 0 below to 0 * infinity,
    // which is NaN.
    EXPECT_TRUE(std::isnan(f.valueAt(1, 1, 1)));
    EXPECT_TRUE(std::isnan(f.valueAt(0, 1, 1)));
    // Huge but finite coordinates read the border.
    f.setScale(vec3(1, 1, 1));
    EXPECT_EQ(f.valueAt(1e300, 1e300, -1e300), 4.0);
    // 3e9 is above the largest int, so the coordinate has to be clamped before it becomes an
    // index. The border sample (2, 0, 0) holds 2.
    EXPECT_EQ(f.valueAt(3e9, 0.5, 0.5), 2.0);
}

TEST(ScalarField, SampleIndicesBeyondTwoToThe31AreAddressed) {
    // 65536 x 32768 x 2 bytes of address space; only the pages touched are backed.
    const int w = 65536, h = 32768, d = 2;
    // Widened before multiplying: the product is 2^32, which overflows int.
    const size_t count = size_t(w) * h * d;
    void* mem =
        mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    unsigned char* samples = static_cast<unsigned char*>(mem);
    const size_t index = 3 + size_t(w) * (5 + size_t(h) * 1); // beyond 2^31
    ASSERT_GT(index, size_t(1) << 31);
    // Anonymous pages start out as zeros, so a lookup whose index was cut to 32 bits could not
    // return 200.
    samples[index] = 200;
    ScalarField<unsigned char> f(samples, w, h, d);
    // Puts samples on whole numbers, so that (3, 5, 1) hits the one written sample exactly.
    f.setCenterType(NodeCentered);
    EXPECT_EQ(f.valueAt(3, 5, 1), 200.0);
    EXPECT_EQ(f.data(3, 5, 1), samples + index);
    munmap(mem, count);
}
