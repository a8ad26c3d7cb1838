/*
 * Checks the vector, box, plane, matrix and power-of-two helpers against values worked out by
 * hand. Most comparisons are exact, with a tolerance only for the angle and the matrix inverse, so
 * a change in rounding or in a constant can fail a test. Degenerate input such as NaN, zero
 * vectors, collinear points and huge exponents is covered with the result callers get. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "BoundingBox.h"
#include "Matrix3x3.h"
#include "Plane.h"
#include "Util.h"
#include "vec3.h"

using namespace Rivel;

// The operators give only a partial order: for the mixed pair (1, 2, 3) and (2, 1, 3) all of them
// are false except !=. So !(a < b) does not imply a >= b.
TEST(Vec3, ComparisonsHoldOnlyOnAllComponents) {
    struct Case {
        const char* name;
        vec3 a, b;
        bool lt, gt, le, ge, eq;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"all smaller", {1, 2, 3}, {2, 3, 4}, true, false, true, false, false},
        {"one equal", {1, 2, 3}, {2, 3, 3}, false, false, true, false, false},
        {"equal", {1, 2, 3}, {1, 2, 3}, false, false, true, true, true},
        {"mixed", {1, 2, 3}, {2, 1, 3}, false, false, false, false, false},
        {"nan", {nan, 0, 0}, {nan, 0, 0}, false, false, false, false, false},
        {"signed zero", {0.0, 0, 0}, {-0.0, 0, 0}, false, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a < c.b, c.lt);
        EXPECT_EQ(c.a > c.b, c.gt);
        EXPECT_EQ(c.a <= c.b, c.le);
        EXPECT_EQ(c.a >= c.b, c.ge);
        EXPECT_EQ(c.a == c.b, c.eq);
        // Since != is the negation of ==, a vector holding NaN differs even from itself.
        EXPECT_EQ(c.a != c.b, !c.eq);
    }
}

TEST(Vec3, ArithmeticAndNorms) {
    EXPECT_EQ(L1(vec3(1, -2, 3)), 2.0);
    EXPECT_EQ(L2(vec3(3, 4, 12)), 13.0);
    EXPECT_EQ(length(vec3(3, 4, 12)), 13.0);
    // A zero vector has length 0, so the result is 0 / 0 in each component and no error is raised.
    // Callers have to rule out zero length themselves.
    vec3 n = normalize(vec3(0, 0, 0));
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
    EXPECT_EQ(cross(vec3::unitX, vec3::unitY), vec3::unitZ);
    vec3 a(1, 2, 3);
    EXPECT_EQ(a.cross(vec3(4, 5, 6)), vec3(-3, 6, -3));
    EXPECT_EQ(a, vec3(1, 2, 3)); // the member form leaves a unchanged
    EXPECT_EQ(dot(a, vec3(4, 5, 6)), 32.0);
    EXPECT_EQ(2.0 * a, a * 2.0);
    EXPECT_EQ(a / 2.0, vec3(0.5, 1, 1.5));
    // Minimum and maximum are taken per component, so the result (1, 4, 2) is neither of the
    // inputs.
    EXPECT_EQ(vec3::min(vec3(1, 5, 2), vec3(3, 4, 2)), vec3(1, 4, 2));
    EXPECT_EQ(vec3::max(vec3(1, 5, 2), vec3(3, 4, 2)), vec3(3, 5, 2));
}

TEST(Vec3, IndexingThrowsOutsideRange) {
    vec3 v(1, 2, 3);
    v[2] = 5;
    EXPECT_EQ(v.z, 5.0);
    const vec3& cv = v;
    EXPECT_EQ(cv[0], 1.0);
    try {
        // The exception is a plain int, so a handler for std::exception would not catch it.
        v[3];
        FAIL() << "no exception";
    } catch (int e) {
        EXPECT_EQ(e, -1);
    }
    EXPECT_THROW(cv[7], int);
}

TEST(Vec3, TextForms) {
    EXPECT_EQ(vec3(1, 2.5, 0.1).toString(), "[1, 2.5, 0.1]");
    // toString keeps six significant digits, which hides the rounding error of 0.1 + 0.2, while
    // the stream operator below prints three fixed decimals.
    EXPECT_EQ(vec3(1e6, 0.1 + 0.2, 0).toString(), "[1e+06, 0.3, 0]");
    std::ostringstream s;
    s << vec3(1, 2.5, 0.1);
    EXPECT_EQ(s.str(), "1.000 2.500 0.100");
    s << " " << 0.25; // the format sticks to the stream
    EXPECT_EQ(s.str(), "1.000 2.500 0.100 0.250");
}

TEST(Vec3, FreeHelpers) {
    EXPECT_EQ(clamp(5, 0, 1), 1.0);
    EXPECT_EQ(clamp(-5, 0, 1), 0.0);
    EXPECT_EQ(clamp(0.5, 0, 1), 0.5);
    // NaN fails both limit comparisons and passes through unclamped.
    EXPECT_TRUE(std::isnan(clamp(std::nan(""), 0, 1)));
    // The expected values use the same shortened constants as the function, as M_PI would not
    // match exactly. Angles below the x axis come out positive: (1, -1) gives -0.785 + 6.283 =
    // 5.498.
    EXPECT_EQ(vec2polar(vec3(0, -1, 0)), 3 * 1.570796325);
    EXPECT_EQ(vec2polar(vec3(1, -1, 0)), std::atan(-1.0) + 6.2831853);
    EXPECT_EQ(vec2polar(vec3(-1, 1, 0)), std::atan(-1.0) + 3.14159265);
    EXPECT_EQ(vec2polar(vec3(0, 0, 0)), 0.0);
    EXPECT_DOUBLE_EQ(angleBetween(vec3::unitX, vec3::unitY), M_PI / 2);
    // Here x ties and y decides, although z points the other way. Unlike operator<, one differing
    // component is enough.
    EXPECT_TRUE(less(vec3(0, 1, 5), vec3(0, 2, 0)));
    EXPECT_FALSE(less(vec3(0, 2, 0), vec3(0, 1, 5)));
    EXPECT_FALSE(less(vec3(1, 2, 3), vec3(1, 2, 3)));
}

TEST(BoundingBox, ContainsIntersectsMerge) {
    BoundingBox unit(vec3(0, 0, 0), vec3(1, 1, 1));
    EXPECT_TRUE(unit.contains(vec3(1, 1, 1)));
    EXPECT_TRUE(unit.contains(vec3(0, 0.5, 1)));
    EXPECT_FALSE(unit.contains(vec3(1.0000001, 0, 0)));
    // These boxes share only the face x = 1. Touching does not count as intersecting, while
    // contains does include the boundary.
    EXPECT_FALSE(unit.intersects(BoundingBox(vec3(1, 0, 0), vec3(1, 1, 1))));
    EXPECT_TRUE(unit.intersects(BoundingBox(vec3(0.5, 0.5, 0.5), vec3(1, 1, 1))));
    EXPECT_TRUE(unit.contains(BoundingBox(vec3(0, 0, 0), vec3(1, 1, 1))));
    EXPECT_EQ(unit.center(), vec3(0.5, 0.5, 0.5));
    // A default box is not neutral in a merge: it pulls in the origin, so the result spans 0 to 5
    // + 1 = 6 on each axis.
    BoundingBox m = BoundingBox::merge(BoundingBox(), BoundingBox(vec3(5, 5, 5), vec3(1, 1, 1)));
    EXPECT_EQ(m.origin, vec3(0, 0, 0));
    EXPECT_EQ(m.size, vec3(6, 6, 6));
}

TEST(Plane, Construction) {
    // The point order sets the direction of the normal: (1, 0, 0) x (0, 1, 0) is +z, and swapping
    // the last two points would flip it.
    Plane p = Plane::throughPoints(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0));
    EXPECT_EQ(p.n, vec3(0, 0, 1));
    EXPECT_EQ(p.d, 0.0);
    Plane q(vec3(0, 0, 2), vec3(0, 0, 1));
    // d is -dot(n, point), here -(1 * 2), so dot(n, x) + d is zero on the plane.
    EXPECT_EQ(q.d, -2.0);
    float a, b, c, d;
    q.toScalars(a, b, c, d);
    EXPECT_EQ(d, -2.0f);
    // Collinear points have a zero cross product, which normalizes to NaN.
    EXPECT_TRUE(std::isnan(Plane::throughPoints(vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)).n.x));
}

TEST(Matrix3x3, RowsColumnsAndInverse) {
    // A type that is neither Rows nor Columns leaves the matrix all zero.
    Matrix3x3 z(vec3(1, 2, 3), vec3(4, 5, 6), vec3(7, 8, 10), Matrix3x3::VectorType(2));
    for (double e : z.m) EXPECT_EQ(e, 0.0);
    // The final 10 keeps the matrix invertible, with determinant -3; a 9 there would make it
    // singular.
    Matrix3x3 M(vec3(1, 2, 3), vec3(4, 5, 6), vec3(7, 8, 10), Matrix3x3::Rows);
    EXPECT_EQ(M.row(1), vec3(4, 5, 6));
    EXPECT_EQ(M.column(1), vec3(2, 5, 8));
    Matrix3x3 C(vec3(1, 2, 3), vec3(4, 5, 6), vec3(7, 8, 10), Matrix3x3::Columns);
    EXPECT_EQ(C.transpose().row(2), M.row(2));
    Matrix3x3 P = M.inverse() * M;
    Matrix3x3 I = Matrix3x3::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(P(r, c), I(r, c), 1e-12);
    EXPECT_EQ(M * vec3(1, 0, 0), vec3(1, 4, 7));
    Matrix3x3 S = M + M - M;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(S.m[i], M.m[i]);
}

TEST(Pow2, TableAndLoop) {
    // The expected value is the six-digit literal, not the exact 2^-20, which is
    // 9.5367431640625e-7. At -13 the result is exact.
    EXPECT_EQ(pow2(-20), 9.53674e-7);
    EXPECT_EQ(pow2(-14), 6.10352e-5);
    EXPECT_EQ(pow2(-13), std::ldexp(1.0, -13));
    EXPECT_EQ(pow2(12), 4096.0);
    EXPECT_EQ(pow2(21), std::ldexp(1.0, 21));
    EXPECT_EQ(pow2(-21), std::ldexp(1.0, -21));
    // Exponents beyond the range of double end in infinity or zero rather than an error.
    EXPECT_EQ(pow2(2000), HUGE_VAL);
    EXPECT_EQ(pow2(-2000), 0.0);
}
