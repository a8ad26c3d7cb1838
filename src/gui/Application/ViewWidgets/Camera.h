#pragma once
// The cameras of the mesh view. A camera frames a target box on reset(), zooms by a fixed ratio,
// pans in the screen plane and hands OpenGL a 4x4 view matrix in column order.
#include <QQuaternion>
#include <QVector2D>
#include <QVector3D>

#include "BoundingBox.h"
#include "vec3.h"

class Camera {
public:
    virtual ~Camera() {}
    virtual Rivel::vec3 e() = 0; // eye
    virtual Rivel::vec3 t() = 0; // target
    virtual Rivel::vec3 u() = 0; // up
    virtual Rivel::vec3 s() = 0; // scale
    virtual void reset() = 0;
    virtual void pan(float dx, float dy) = 0;
    virtual void rotate(float dx, float dy) = 0;
    virtual void zoom(float delta) = 0;
    // 16 floats in column order, for the fixed-function modelview matrix.
    virtual float* viewMatrix() = 0;
};

// A look-at camera that orbits its target by yaw and pitch; the camera of imported meshes.
class TargetCamera : public Camera {
public:
    TargetCamera();

    Rivel::vec3 e() override { return m_eye; }
    Rivel::vec3 t() override { return m_target; }
    Rivel::vec3 u() override { return m_up; }
    Rivel::vec3 s() override { return Rivel::vec3(m_dist, m_dist, m_dist); }
    void reset() override;
    void pan(float dx, float dy) override;
    // 0.002 radians per unit: dx turns about the vertical through the target, dy raises the eye.
    void rotate(float dx, float dy) override;
    void zoom(float delta) override;
    float* viewMatrix() override { return m_viewMatrix; }

    // The box that the next reset() frames; the camera does not move now.
    void setTargetBounds(const Rivel::BoundingBox& box) { m_targetBounds = box; }
    void setView(const Rivel::vec3& eye, const Rivel::vec3& target);
    void computeViewMatrix();

    // The pitch stops this far short of the vertical, where the side vector would vanish.
    static constexpr double kMaxPitch = 1.5533430342749532; // 89 degrees

    Rivel::vec3 m_eye;
    Rivel::vec3 m_target;
    Rivel::vec3 m_up;
    Rivel::vec3 m_side;
    Rivel::vec3 m_dir;
    Rivel::BoundingBox m_targetBounds;
    float m_dist;
    float m_viewMatrix[16];
};

// A fixed eye and a rotation quaternion that the window applies to the model about the volume's
// centre; the camera of volume windows.
class TrackballCamera : public Camera {
public:
    TrackballCamera();

    Rivel::vec3 e() override { return widen(m_eye); }
    Rivel::vec3 t() override { return widen(m_target); }
    Rivel::vec3 u() override { return widen(m_up); }
    Rivel::vec3 s() override { return Rivel::vec3(1, 1, 1); }
    void reset() override;
    void pan(float dx, float dy) override;
    // The trackball turns through rotateBetween; this one only says it was called.
    void rotate(float dx, float dy) override;
    void zoom(float delta) override;
    float* viewMatrix() override { return m_viewMatrix; }

    void setTargetBounds(const Rivel::BoundingBox& box) { m_targetBounds = box; }
    void setView(const Rivel::vec3&, const Rivel::vec3&) {}
    void computeViewMatrix();
    void setBallSize(int width, int height) {
        m_ballWidth = width;
        m_ballHeight = height;
    }
    // The unit-ball point under a widget position (y downwards, not flipped).
    QVector3D screenToBall(const QVector2D& p) const;
    // Turns the model rotation by the drag from one widget position to another.
    void rotateBetween(const QVector2D& from, const QVector2D& to);
    QQuaternion rot() const { return m_rot; }

    QVector3D m_eye;
    QVector3D m_target;
    QVector3D m_up;
    QVector3D m_side;
    QVector3D m_dir;
    Rivel::BoundingBox m_targetBounds;
    float m_dist;
    float m_viewMatrix[16];
    int m_ballWidth;
    int m_ballHeight;
    QQuaternion m_rot;

private:
    static Rivel::vec3 widen(const QVector3D& v) { return Rivel::vec3(v.x(), v.y(), v.z()); }
};

// The angle between two vectors in radians; 0 when either has no length.
float angleBetween(const QVector3D& a, const QVector3D& b);
