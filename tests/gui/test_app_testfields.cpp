// The analytic test fields: the formulas at known points, the sizing floors, the boxes.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

#include "AnalyticFields.h"

using Rivel::BoundingBox;
using Rivel::vec3;

namespace {
// With its origin at zero, the box has the same numbers for its size and its far corner.
const BoundingBox box64(vec3(0, 0, 0), vec3(64, 64, 64));
}

TEST(AnalyticFields, FormulasAtKnownPoints) {
    // The torus has its axis along x. Its value is 5² minus the squared distance to the centre
    // circle of radius 12: 25 on the circle, 25 - 17² + 2 * 12 * 17 - 12² = 0 at y = 49, 25 - 144
    // = -119 at the centre, and 25 - 9 = 16 three units off the plane.
    TorusField torus(vec3(32, 32, 32), 12, 5, box64);
    // The sphere's value is linear, radius minus distance: 4 - 5 = -1 at distance 5.
    SphereField sphere(vec3(1, 2, 3), 4, box64);
    // The two forms treat the offset differently. Given as four numbers, -2 is divided by the
    // normal's length 2 and yields -1; with a vector normal only the normal is scaled, and -2
    // stays.
    PlaneField given(0, 0, 2, -2);
    PlaneField normalized(vec3(0, 0, 2), -2.0);
    PlaneField throughPoint(vec3(0, 0, 2), vec3(0, 0, 1));
    PlaneField throughThree(vec3(0, 0, 1), vec3(1, 0, 1), vec3(0, 1, 1));
    struct Case {
        const char* name;
        // A reference to the abstract base, so the fields above must outlive the table.
        const Rivel::AbstractScalarField& field;
        vec3 p;
        double expected;
    };
    const Case cases[] = {
        {"torus on its centre circle", torus, {32, 44, 32}, 25},
        {"torus on its surface", torus, {32, 49, 32}, 0},
        {"torus at its centre", torus, {32, 32, 32}, -119},
        {"torus off its plane", torus, {35, 44, 32}, 16},
        {"sphere centre", sphere, {1, 2, 3}, 4},
        {"sphere at distance 5", sphere, {1, 2, 8}, -1},
        {"plane normal as given", given, {0, 0, 0}, -1},
        {"plane normal normalized", normalized, {0, 0, 0}, -2},
        {"plane through a point", throughPoint, {0, 0, 0}, -1},
        {"plane through three points", throughThree, {5, 5, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three ways to ask for a value have to agree when called through the base class.
        EXPECT_DOUBLE_EQ(c.field.valueAt(c.p), c.expected);
        EXPECT_DOUBLE_EQ(c.field.valueAt(c.p.x, c.p.y, c.p.z), c.expected);
        EXPECT_DOUBLE_EQ(c.field(c.p.x, c.p.y, c.p.z), c.expected);
    }
}

TEST(AnalyticFields, BoxesAndSizingFloors) {
    PlaneField plane(0, 0, 1, -5);
    EXPECT_EQ(plane.bounds().size, vec3(0, 0, 0));
    EXPECT_EQ(plane.bounds().origin, vec3(0, 0, 0));
    plane.setBounds(box64);
    EXPECT_EQ(plane.bounds().size, vec3(64, 64, 64));

    PlaneSizingField planeSizing(&plane);
    SphereField sphere(vec3(10, 10, 10), 10, box64);
    SphereSizingField sphereSizing(&sphere);
    EXPECT_EQ(planeSizing.bounds().size, vec3(64, 64, 64));
    EXPECT_EQ(sphereSizing.bounds().size, vec3(64, 64, 64));
    double lowestPlane = 1e9, lowestSphere = 1e9;
    // A step of 0.25 is exact in binary, so t meets the plane at z = 5 exactly. Along x the same
    // values run from the sphere's surface through its centre to the far side.
    for (double t = 0; t <= 20; t += 0.25) {
        lowestPlane = std::min(lowestPlane, planeSizing.valueAt(vec3(1, 1, t)));
        lowestSphere = std::min(lowestSphere, sphereSizing.valueAt(vec3(t, 10, 10)));
    }
    EXPECT_DOUBLE_EQ(lowestPlane, 0.5);
    EXPECT_NEAR(lowestSphere, 1.5, 1e-6);
    // The distance 9 - 5 comes back as it is: 0.5 is a lower limit, not an amount added.
    EXPECT_DOUBLE_EQ(planeSizing.valueAt(vec3(0, 0, 9)), 4);

    // c = 0.5; t = x/64 + 2|z/64 - 0.5|.
    SphereVaryingField varying(&sphere);
    // z = 32 cancels the second term of t, which leaves t = 0 here and t = 1 at x = 64.
    EXPECT_DOUBLE_EQ(varying.valueAt(vec3(0, 5, 32)), 0.5);
    EXPECT_DOUBLE_EQ(varying.valueAt(vec3(64, 5, 32)), 7.5);
}

TEST(AnalyticFields, OrthogonalBasis) {
    vec3 v(1, 0, 0), u, w;
    getorthobasis(v, u, w);
    EXPECT_EQ(u, vec3(0, 0, 1));
    EXPECT_EQ(w, vec3(0, -1, 0));
    const vec3 samples[] = {{3, -4, 2}, {0.1, 7, -1}, {-2, 0.5, 9}};
    for (vec3 s : samples) {
        getorthobasis(s, u, w);
        EXPECT_NEAR(dot(s, u), 0, 1e-6);
        EXPECT_NEAR(dot(s, w), 0, 1e-6);
        EXPECT_NEAR(dot(u, w), 0, 1e-6);
        EXPECT_NEAR(length(u), 1, 1e-6);
        // u is a unit vector, while w keeps the length of the input, as the cross product of s and
        // u does.
        EXPECT_NEAR(length(w), length(s), 1e-5);
    }
    TorusField torus(vec3(1, 1, 1), 3, 1, box64);
    // The point lies at (1, 0, 0) from the centre, so the first two vectors repeat v and u from
    // the start of this test.
    auto t = torus.tensorAt(vec3(2, 1, 1));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], vec3(1, 0, 0));
    EXPECT_EQ(t[1], vec3(0, 0, 1));
}

TEST(AnalyticFields, MetaballsFromRand) {
    std::srand(1);
    BlobbyField blobby(vec3(20, 20, 20), 6, 0, box64);
    EXPECT_GE(blobby.m_blobCenters.size(), 5u);
    EXPECT_LE(blobby.m_blobCenters.size(), 14u);
    EXPECT_GE(blobby.m_strength, 6.0f);
    EXPECT_LT(blobby.m_strength, 12.0f);
    EXPECT_EQ(blobby.m_blobRadius, blobby.m_strength / 2);
    EXPECT_EQ(blobby.m_threshold, blobby.m_blobRadius / 2);
    for (const vec3& c : blobby.m_blobCenters) EXPECT_LE(length(c - vec3(20, 20, 20)), blobby.m_strength);

    // The kernel is continuous where its pieces meet and vanishes beyond the blob radius.
    const float b = blobby.m_blobRadius, a = blobby.m_strength;
    EXPECT_FLOAT_EQ(blobby.meta(0), a);
    EXPECT_NEAR(blobby.meta(b / 3 - 1e-4f), blobby.meta(b / 3), 1e-3 * a);
    EXPECT_FLOAT_EQ(blobby.meta(b), 0);
    EXPECT_FLOAT_EQ(blobby.meta(b * 2), 0);
    // Far from every ball only the threshold is left.
    EXPECT_DOUBLE_EQ(blobby.valueAt(vec3(1000, 0, 0)), -double(blobby.m_threshold));
    EXPECT_EQ(blobby.bounds().size, vec3(64, 64, 64));

    // Without a seed of its own the same draws give the same field.
    std::srand(1);
    // Nothing may draw from rand() between the seed and this constructor, or the centres would
    // differ.
    BlobbyField again(vec3(20, 20, 20), 6, 0, box64);
    EXPECT_EQ(again.m_blobCenters, blobby.m_blobCenters);
    for (int i = 0; i < 1000; ++i) {
        // Before :: the compiler looks for namespaces and types only, so the local variable blobby
        // does not hide the namespace.
        float r = blobby::randf();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}
