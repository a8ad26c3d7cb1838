// The closed-form root solvers and the edge-range clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "Roots3And4.h"

namespace {

// The non-finite inputs used below as coefficients and as roots to clip.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Written into the root array past the degree; a solver must leave it there.
const double kSentinel = -12345.678;

using Solver = std::function<int(double*, double*)>;

struct Result {
    int count;
    std::vector<double> roots;
    // False when the solver wrote into a slot at or beyond its degree.
    bool sentinelIntact;
};

// Runs a solver of the given degree on a copy of c with a guarded root array.
Result solve(const Solver& solver, int degree, std::vector<double> c) {
    // Eight slots leave at least four guarded ones even for a quartic. A stray write there is
    // detected instead of damaging the stack.
    double s[8];
    std::fill(s, s + 8, kSentinel);
    Result r;
    // The solver takes a non-const pointer, which is why c is passed by value: the caller's
    // coefficients stay as they were whatever the solver does.
    r.count = solver(c.data(), s);
    r.sentinelIntact = std::all_of(s + degree, s + 8, [](double x) { return x == kSentinel; });
    // The limit of 8 keeps a wrong count from reading past the array, so the test can report the
    // count itself.
    for (int i = 0; i < r.count && i < 8; ++i) r.roots.push_back(s[i]);
    return r;
}

Solver solverOf(int degree) {
    if (degree == 2) return SolveQuadric;
    if (degree == 3) return SolveCubic;
    return SolveQuartic;
}

// Coefficients, ascending powers, of lead * (x - r0)(x - r1)...
std::vector<double> fromRoots(double lead, const std::vector<double>& roots) {
    // Starts from the constant lead and multiplies by one factor (x - r) at a time: the old
    // coefficients move up one power, and r times them is subtracted in place. For lead 1 and
    // roots 1, 2 the list goes {1}, {-1, 1}, {2, -3, 1}, which is x^2 - 3x + 2.
    std::vector<double> c = {lead};
    for (double r : roots) {
        std::vector<double> next(c.size() + 1, 0.0);
        for (size_t k = 0; k < c.size(); ++k) {
            next[k + 1] += c[k];
            next[k] -= r * c[k];
        }
        c = next;
    }
    return c;
}

// Multiplies by the real quadratic (x - (re + i im))(x - (re - i im)), which has no real root.
std::vector<double> withComplexPair(std::vector<double> c, double re, double im) {
    // The factor expands to x^2 - 2 re x + (re^2 + im^2). It has no real root only while im is not
    // zero; the callers pass 0.5 or more.
    const double q[3] = {re * re + im * im, -2 * re, 1};
    std::vector<double> next(c.size() + 2, 0.0);
    for (size_t k = 0; k < c.size(); ++k)
        for (int j = 0; j < 3; ++j) next[k + size_t(j)] += c[k] * q[j];
    return next;
}

TEST(Roots, TableOfKnownCases) {
    struct Case {
        const char* name;
        int degree;
        std::vector<double> c;
        std::vector<double> expected; // in the order the solver gives them
    };
    // Coefficients go from the constant term upwards. A repeated root of a quadric or cubic is
    // listed once, and roots 1e-7 apart also merge into one. The quartic can repeat a value: x^4
    // gives 0 twice. In the case just below the threshold, the exact discriminant 4 - 4(1 + 1e-10)
    // is slightly negative, yet one root is expected. A leading coefficient of 1e-320 would
    // overflow to infinity on division, so the cubic is solved as a quadratic.
    const Case cases[] = {
        {"quadric without real root", 2, {1, 0, 1}, {}},
        {"quadric x^2 - 1: larger root first", 2, {-1, 0, 1}, {1, -1}},
        {"quadric double root", 2, {1, -2, 1}, {1}},
        {"quadric discriminant below 1e-9 is zero", 2, {1 + 1e-10, -2, 1}, {1}},
        {"cubic (x-1)(x-2)(x-3): largest first", 3, {-6, 11, -6, 1}, {3, 2, 1}},
        {"cubic x^3", 3, {0, 0, 0, 1}, {0}},
        {"cubic (x-1)(x^2+1)", 3, {-1, 1, -1, 1}, {1}},
        {"cubic double root (x-1)^2 (x-2)", 3, fromRoots(1, {1, 1, 2}), {2, 1}},
        {"cubic near-double root", 3, fromRoots(1, {1, 1 + 1e-7, 2}), {2, 1}},
        {"cubic scaled leading coefficient", 3, fromRoots(-4, {0.25, -0.5, 0.75}), {0.75, 0.25, -0.5}},
        {"quartic x^4: the cubic's root, then 0", 4, {0, 0, 0, 0, 1}, {0, 0}},
        {"quartic without real root", 4, withComplexPair(withComplexPair({1}, 0, 1), 2, 0.5), {}},
        // Lower degree when the leading coefficient is exactly zero.
        {"quadric that is linear", 2, {2, -4, 0}, {0.5}},
        {"quadric that is constant", 2, {1, 0, 0}, {}},
        {"cubic that is quadratic", 3, {2, -3, 1, 0}, {2, 1}},
        {"quartic that is cubic", 4, {-6, 11, -6, 1, 0}, {3, 2, 1}},
        {"cubic whose leading coefficient is too small to divide by", 3, {2, -3, 1, 1e-320}, {2, 1}},
        {"zero polynomial", 3, {0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = solve(solverOf(c.degree), c.degree, c.c);
        EXPECT_TRUE(r.sentinelIntact);
        // Fatal, because the loop below indexes the found roots by the expected size.
        ASSERT_EQ(r.count, int(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(r.roots[i], c.expected[i], 1e-6) << i;
    }
}

TEST(Roots, QuarticWithFourKnownRootsFindsThemAll) {
    const Result r = solve(SolveQuartic, 4, fromRoots(1, {1, 2, 3, 4}));
    ASSERT_EQ(r.count, 4);
    std::vector<double> sorted = r.roots;
    // The quartic's order is not part of the check, so the roots are sorted before the comparison.
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sorted[size_t(i)], i + 1, 1e-6);
}

TEST(Roots, CoefficientsThatAreNotNumbersGiveNoRoot) {
    for (int degree = 2; degree <= 4; ++degree) {
        for (int slot = 0; slot <= degree; ++slot) {
            for (double bad : {kNaN, kInf, -kInf}) {
                std::vector<double> c(size_t(degree) + 1, 1.0);
                // Every position gets each bad value in turn while the other coefficients stay 1.
                // This includes the leading one, where an infinite value must not be taken for a
                // usable divisor.
                c[size_t(slot)] = bad;
                const Result r = solve(solverOf(degree), degree, c);
                EXPECT_EQ(r.count, 0) << "degree " << degree << " slot " << slot << " value " << bad;
                EXPECT_TRUE(r.sentinelIntact);
            }
        }
    }
}

// Random polynomials with known roots: every root is found, in the documented order for the cubic.
TEST(Roots, RandomPolynomialsFromKnownRoots) {
    // A fixed seed repeats the same trials on every run with the same library. The distributions,
    // unlike the engine, may give other values with another standard library.
    std::mt19937 rng(20130704);
    std::uniform_real_distribution<double> rootDist(-2, 2), leadMag(0.5, 3), imDist(0.5, 2);
    std::bernoulli_distribution negative(0.5);
    // Roots at least this far apart keep the closed forms well conditioned.
    auto separated = [&](int n) {
        std::vector<double> roots;
        // Draws again until n roots are apart. Each accepted root rules out at most 0.4 of the
        // range of length 4, so for n = 4 at most 1.2 is blocked and the loop soon finishes.
        while (int(roots.size()) < n) {
            const double r = rootDist(rng);
            bool apart = true;
            for (double o : roots) apart = apart && std::fabs(o - r) > 0.2;
            if (apart) roots.push_back(r);
        }
        return roots;
    };
    // The magnitude is at least 0.5 with either sign, so the polynomial keeps its full degree and
    // the solvers also meet negative leading coefficients.
    auto lead = [&] { return negative(rng) ? -leadMag(rng) : leadMag(rng); };
    auto expectSameSet = [](std::vector<double> got, std::vector<double> want, double tol) {
        // A fatal failure leaves only this lambda, not the test. The callers therefore check the
        // count again before they index the roots.
        ASSERT_EQ(got.size(), want.size());
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol);
    };

    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        {
            const std::vector<double> roots = separated(2);
            const Result r = solve(SolveQuadric, 2, fromRoots(lead(), roots));
            EXPECT_TRUE(r.sentinelIntact);
            expectSameSet(r.roots, roots, 1e-9);
            if (r.count == 2) {
                // The quadric's two roots must be strictly descending, which holds for either sign
                // of the leading coefficient.
                EXPECT_GT(r.roots[0], r.roots[1]);
            }
        }
        {
            const std::vector<double> roots = separated(3);
            const Result r = solve(SolveCubic, 3, fromRoots(lead(), roots));
            EXPECT_TRUE(r.sentinelIntact);
            // The tolerance grows with the degree, 1e-9, 1e-7 and then 1e-5, as the longer closed
            // forms gather more rounding error.
            expectSameSet(r.roots, roots, 1e-7);
            if (r.count == 3) {
                EXPECT_GE(r.roots[0], r.roots[1]);
                EXPECT_GE(r.roots[1], r.roots[2]);
            }
        }
        {
            const std::vector<double> roots = separated(1);
            const Result r =
                solve(SolveCubic, 3, withComplexPair(fromRoots(lead(), roots), rootDist(rng), imDist(rng)));
            EXPECT_TRUE(r.sentinelIntact);
            expectSameSet(r.roots, roots, 1e-7);
        }
        {
            const std::vector<double> roots = separated(4);
            const Result r = solve(SolveQuartic, 4, fromRoots(lead(), roots));
            EXPECT_TRUE(r.sentinelIntact);
            expectSameSet(r.roots, roots, 1e-5);
        }
        {
            const std::vector<double> roots = separated(2);
            const Result r =
                solve(SolveQuartic, 4, withComplexPair(fromRoots(lead(), roots), rootDist(rng), imDist(rng)));
            EXPECT_TRUE(r.sentinelIntact);
            expectSameSet(r.roots, roots, 1e-5);
        }
    }
}

// Whatever the coefficients, the count stays within the degree and every root written is finite.
TEST(Roots, ArbitraryCoefficientsNeverOverrunTheRootArray) {
    std::mt19937 rng(7);
    // Both signs of zero, tiny values, and magnitudes whose squares overflow or underflow, next to
    // NaN and infinity. They are meant to reach the divisions and the degree checks.
    const double specials[] = {0.0, -0.0, 1e-12, -1e-12, 1e-300, 1e300, -1e300, kNaN, kInf, 1.0, -1.0};
    // Four more values than there are specials, both ends included: of the 15 outcomes, 11 pick a
    // special and 4 a plain number.
    std::uniform_int_distribution<int> pick(0, int(std::size(specials)) + 3);
    std::uniform_real_distribution<double> plain(-10, 10);
    for (int trial = 0; trial < 3000; ++trial) {
        for (int degree = 2; degree <= 4; ++degree) {
            std::vector<double> c(size_t(degree) + 1);
            for (double& x : c) {
                const int k = pick(rng);
                x = k < int(std::size(specials)) ? specials[k] : plain(rng);
            }
            const Result r = solve(solverOf(degree), degree, c);
            // The roots are not compared with known values here; the check is only that the count,
            // the guard slots and the finiteness hold.
            ASSERT_GE(r.count, 0);
            ASSERT_LE(r.count, degree);
            ASSERT_TRUE(r.sentinelIntact);
            for (double root : r.roots) ASSERT_TRUE(std::isfinite(root));
        }
    }
}

TEST(Roots, ClipKeepsTheEdgeRangeInOrder) {
    struct Case {
        const char* name;
        std::vector<double> roots;
        int count;
        std::vector<double> kept;
    };
    // The range runs from -0.0001 to 1.00001 with both ends kept, so 1.00002 is dropped while
    // -0.00005 stays. Only the first four entries are considered, so 0.5 is lost in the last case
    // although it is in range. A negative count becomes 0.
    const Case cases[] = {
        {"just outside both ends", {-0.00005, 0.5, 1.00002}, 3, {-0.00005, 0.5}},
        {"beyond the edge", {1.5}, 1, {}},
        {"range ends are kept", {1.00001, -0.0001}, 2, {1.00001, -0.0001}},
        {"not a number is dropped", {kNaN, 0.25}, 2, {0.25}},
        {"negative count", {0.5}, -3, {}},
        {"no more than four are looked at", {0.1, 0.2, 0.3, 0.4, 0.5}, 5, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> roots = c.roots;
        int count = c.count;
        // Works in place: the kept roots move to the front of the array in their old order, and
        // count, passed by reference, becomes their number.
        clipRoots(roots.data(), count);
        ASSERT_EQ(count, int(c.kept.size()));
        // Exact comparison, because clipping moves roots but must not change or clamp their
        // values.
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(roots[i], c.kept[i]);
    }
}

} // namespace
