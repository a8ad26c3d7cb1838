// The two cameras: framing on reset, zoom, pan and rotation, and the view matrix they give.
#include <gtest/gtest.h>

#include <cmath>

#include "Camera.h"
#include "Capture.h"

using Rivel::vec3;

namespace {

const Rivel::BoundingBox kBox2(vec3(0, 0, 0), vec3(2, 2, 2));

bool finite(const float* m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i])) return false;
    return true;
}

// V * (p, 1) for the column-order view matrix.
vec3 apply(const float* m, const vec3& p) {
    return vec3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
}

// What every view matrix must be: a rotation that takes the eye to the origin and the target onto
// the negative z axis at the eye's distance. The trackball keeps its side and up vectors as they
// were made, not of unit length: its first two rows share one length, which scales the picture
// evenly, as a zoom would.
void expectLooksAtTarget(Camera& c, double tolerance = 1e-4) {
    const float* m = c.viewMatrix();
    ASSERT_TRUE(finite(m));
    auto row = [m](int r) { return vec3(m[r], m[4 + r], m[8 + r]); };
    const double k = Rivel::length(row(0));
    EXPECT_NEAR(Rivel::length(row(1)), k, tolerance);
    EXPECT_NEAR(Rivel::length(row(2)), 1, tolerance);
    if (dynamic_cast<TargetCamera*>(&c)) {
        EXPECT_NEAR(k, 1, tolerance);
    }
    EXPECT_NEAR(dot(row(0), row(1)), 0, tolerance);
    EXPECT_NEAR(dot(row(0), row(2)), 0, tolerance);
    EXPECT_NEAR(dot(row(1), row(2)), 0, tolerance);
    EXPECT_NEAR(Rivel::length(apply(m, c.e())), 0, tolerance * (1 + Rivel::length(c.e())));
    vec3 t = apply(m, c.t());
    double dist = Rivel::length(c.t() - c.e());
    EXPECT_NEAR(t.x, 0, tolerance * (1 + dist));
    EXPECT_NEAR(t.y, 0, tolerance * (1 + dist));
    EXPECT_NEAR(t.z, -dist, tolerance * (1 + dist));
}

void expectNear(const vec3& a, const vec3& b, double tolerance = 1e-5) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace

TEST(Cameras, ResetFramesTheTargetBox) {
    TargetCamera target;
    target.setTargetBounds(kBox2);
    target.reset();
    expectNear(target.t(), vec3(1, 1, 1));
    expectNear(target.e(), vec3(3.598076, 3.598076, -1.598076));
    EXPECT_NEAR(target.m_dist, 4.5, 1e-5);
    EXPECT_EQ(target.s(), vec3(target.m_dist, target.m_dist, target.m_dist));
    expectLooksAtTarget(target);

    TrackballCamera ball;
    ball.setTargetBounds(kBox2);
    ball.reset();
    expectNear(ball.t(), vec3(1, 1, 1));
    expectNear(ball.e(), vec3(0, 0, -5.062178));
    EXPECT_NEAR(ball.m_dist, 6.22495, 1e-4);
    EXPECT_EQ(ball.rot(), QQuaternion());
    EXPECT_EQ(ball.s(), vec3(1, 1, 1));
    expectLooksAtTarget(ball);
}

TEST(Cameras, AZeroBoxLeavesNoNaN) {
    // Until a window gives it a box the camera frames the zero box: eye and target together.
    TargetCamera target;
    TrackballCamera ball;
    EXPECT_TRUE(finite(target.viewMatrix()));
    EXPECT_TRUE(finite(ball.viewMatrix()));
    target.rotate(100, 100);
    target.zoom(120);
    target.pan(3, 4);
    EXPECT_TRUE(finite(target.viewMatrix()));
    target.setView(vec3(1, 2, 3), vec3(1, 2, 3));
    EXPECT_TRUE(finite(target.viewMatrix()));
}

TEST(Cameras, ZoomByTheFixedRatioAlongTheViewingLine) {
    struct Case {
        const char* name;
        float from, delta, to;
    };
    const Case cases[] = {
        {"in", 10, 120, 9.5238095f}, {"out", 10, -120, 10.5f}, {"from zero", 0, 120, 0.0001f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetCamera target;
        target.setTargetBounds(kBox2);
        target.reset();
        target.m_dist = c.from;
        target.zoom(c.delta);
        EXPECT_FLOAT_EQ(target.m_dist, c.to);
        expectNear(target.e(), target.t() - double(c.to) * target.m_dir);
        if (c.to > 1) expectLooksAtTarget(target);

        TrackballCamera ball;
        ball.setTargetBounds(kBox2);
        ball.reset();
        ball.m_dist = c.from;
        ball.zoom(c.delta);
        EXPECT_FLOAT_EQ(ball.m_dist, c.to);
        expectNear(ball.e(), ball.t() - double(c.to) * vec3(ball.m_dir.x(), ball.m_dir.y(), ball.m_dir.z()));
        if (c.to > 1) expectLooksAtTarget(ball);
    }
}

TEST(Cameras, PanMovesEyeAndTargetInTheScreenPlane) {
    TargetCamera target;
    target.setView(vec3(0, 0, 5), vec3(0, 0, 0)); // looking down -z: side (1, 0, 0)
    expectNear(target.m_side, vec3(1, 0, 0));
    target.pan(10, 0);
    expectNear(target.e(), vec3(0.5, 0, 5));
    expectNear(target.t(), vec3(0.5, 0, 0));
    expectLooksAtTarget(target);
    target.pan(0, -4);
    expectNear(target.t(), vec3(0.5, -0.2, 0));

    TrackballCamera ball;
    ball.setTargetBounds(kBox2);
    ball.reset();
    vec3 side(ball.m_side.x(), ball.m_side.y(), ball.m_side.z()), up = ball.u(), e = ball.e(), t = ball.t();
    ball.pan(10, 4);
    expectNear(ball.e(), e + 0.05 * (10.0 * side + 4.0 * up));
    expectNear(ball.t(), t + 0.05 * (10.0 * side + 4.0 * up));
    expectLooksAtTarget(ball);
}

TEST(Cameras, TargetRotationYawsAboutTheVerticalAndPitchesShortOfIt) {
    TargetCamera target;
    target.setTargetBounds(kBox2);
    target.reset();
    vec3 v = target.e() - target.t();
    target.rotate(785.4f, 0); // a quarter turn
    expectNear(target.e() - target.t(), vec3(v.z, v.y, -v.x), 1e-3);
    EXPECT_NEAR(target.m_dist, Rivel::length(v), 1e-4);
    expectLooksAtTarget(target);

    // However far the pitch is pushed, it stops short of the vertical and the view stays defined.
    for (float dy : {10000.0f, 10000.0f, -30000.0f, 5.0f}) {
        SCOPED_TRACE(dy);
        target.rotate(0, dy);
        vec3 d = target.e() - target.t();
        double elevation = std::asin(d.y / Rivel::length(d));
        EXPECT_LE(std::abs(elevation), TargetCamera::kMaxPitch + 1e-5);
        EXPECT_NEAR(Rivel::length(d), Rivel::length(v), 1e-3);
        expectLooksAtTarget(target);
    }
    // A view set straight down can still be turned.
    target.setView(vec3(1, 9, 1), vec3(1, 1, 1));
    target.rotate(10, 10);
    expectLooksAtTarget(target);
}

TEST(Cameras, TrackballTurnsOnlyThroughItsBall) {
    TrackballCamera ball;
    ball.setTargetBounds(kBox2);
    ball.reset();
    std::vector<float> before(ball.viewMatrix(), ball.viewMatrix() + 16);
    auto out = RivelTest::capture([&] { ball.rotate(10, 10); });
    EXPECT_EQ(out.out, "THIS FUNCTION SHOULD NEVER BE CALLED\n");
    EXPECT_EQ(std::vector<float>(ball.viewMatrix(), ball.viewMatrix() + 16), before);

    // No ball size yet, then a drag that ends where it began: no turn, no NaN.
    ball.rotateBetween(QVector2D(10, 10), QVector2D(50, 20));
    EXPECT_EQ(ball.rot(), QQuaternion());
    ball.setBallSize(200, 100);
    ball.rotateBetween(QVector2D(30, 40), QVector2D(30, 40));
    EXPECT_EQ(ball.rot(), QQuaternion());
    ball.setBallSize(200, 0);
    ball.rotateBetween(QVector2D(30, 40), QVector2D(80, 40));
    EXPECT_EQ(ball.rot(), QQuaternion());

    // From the ball's centre to the right: a turn about +y by the angle between the ball points.
    ball.setBallSize(200, 200);
    ball.rotateBetween(QVector2D(100, 100), QVector2D(150, 100));
    QVector3D b = ball.screenToBall(QVector2D(150, 100));
    float angle = std::acos(b.z()) * float(180 / M_PI);
    QQuaternion expected = QQuaternion::fromAxisAndAngle(QVector3D(0, 1, 0), angle);
    EXPECT_NEAR(std::abs(QQuaternion::dotProduct(ball.rot(), expected)), 1.0, 1e-5);
    EXPECT_NEAR(ball.rot().length(), 1.0, 1e-6);
    // The view matrix does not carry the turn: the window applies it to the model.
    EXPECT_EQ(std::vector<float>(ball.viewMatrix(), ball.viewMatrix() + 16), before);
    // Points off the ball map onto its rim; positions almost alike keep the rotation valid.
    EXPECT_NEAR(ball.screenToBall(QVector2D(1000, -1000)).z(), 0, 1e-6);
    ball.rotateBetween(QVector2D(100.0001f, 100), QVector2D(100.0002f, 100));
    EXPECT_NEAR(ball.rot().length(), 1.0, 1e-6);
    ball.reset();
    EXPECT_EQ(ball.rot(), QQuaternion());
}

TEST(Cameras, AngleBetween) {
    EXPECT_NEAR(angleBetween(QVector3D(1, 0, 0), QVector3D(0, 2, 0)), M_PI / 2, 1e-6);
    EXPECT_NEAR(angleBetween(QVector3D(1, 1, 0), QVector3D(1, 1, 0)), 0, 1e-3);
    EXPECT_EQ(angleBetween(QVector3D(0, 0, 0), QVector3D(0, 2, 0)), 0);
}
