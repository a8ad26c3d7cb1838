#include "Camera.h"

#include <algorithm>
#include <cmath>
#include <iostream>

using Rivel::vec3;

namespace {

// unitOrZero, not normalize: a degenerate box puts eye and target together, and the camera must
// survive that.
using Rivel::unitOrZero;

// Column order: (s, u, -f) are the rows of the rotation part, the last column moves the eye to 0.
template <typename V> void fillViewMatrix(float* m, const V& s, const V& u, const V& f, const V& eye) {
    const double sx = s[0], sy = s[1], sz = s[2];
    const double ux = u[0], uy = u[1], uz = u[2];
    const double fx = f[0], fy = f[1], fz = f[2];
    const double ex = eye[0], ey = eye[1], ez = eye[2];
    const double rows[4][4] = {{sx, sy, sz, -(sx * ex + sy * ey + sz * ez)},
                               {ux, uy, uz, -(ux * ex + uy * ey + uz * ez)},
                               {-fx, -fy, -fz, fx * ex + fy * ey + fz * ez},
                               {0, 0, 0, 1}};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) m[4 * col + row] = float(rows[row][col]);
}

// The new distance after one wheel step: 1.05 closer or farther, never exactly 0.
float zoomedDistance(float dist, float delta) {
    double d = dist;
    d = delta > 0 ? d / 1.05 : d * 1.05;
    float stored = float(d);
    if (stored == 0.0f) stored = stored + 0.0001f;
    return stored;
}

} // namespace

// ---- TargetCamera

TargetCamera::TargetCamera() : m_dist(0), m_viewMatrix{} {
    reset();
}

void TargetCamera::computeViewMatrix() {
    vec3 f = unitOrZero(m_target - m_eye);
    vec3 s = unitOrZero(cross(f, m_up));
    vec3 u = unitOrZero(cross(s, f));
    fillViewMatrix(m_viewMatrix, s, u, f, m_eye);
}

void TargetCamera::reset() {
    vec3 c = m_targetBounds.center();
    double r = Rivel::length(c - m_targetBounds.origin);
    m_target = c;
    double k = float(1.5 * r);
    m_eye = vec3(c.x + k, c.y + k, c.z - k);
    m_dist = float(Rivel::length(m_target - m_eye));
    m_dir = unitOrZero(m_target - m_eye);
    m_side = cross(m_dir, vec3(0, 1, 0));
    m_up = cross(m_side, m_dir);
    computeViewMatrix();
}

void TargetCamera::setView(const vec3& eye, const vec3& target) {
    m_eye = eye;
    m_target = target;
    m_dir = unitOrZero(target - eye);
    m_side = cross(m_dir, vec3(0, 1, 0));
    m_up = cross(m_side, m_dir);
    m_dist = float(Rivel::length(target - eye));
    computeViewMatrix();
}

void TargetCamera::rotate(float dx, float dy) {
    // Yaw about the vertical through the target.
    vec3 v = m_eye - m_target;
    float theta = float(dx * 0.002);
    double c = std::cos(theta), s = std::sin(theta);
    m_eye = m_target + vec3(c * v.x + s * v.z, v.y, c * v.z - s * v.x);
    setView(m_eye, m_target);

    // Pitch: the elevation of the eye over the target, kept short of the vertical so that the
    // horizontal direction below stays defined.
    if (!(m_dist > 0)) return;
    double phi = std::asin(std::clamp((m_eye.y - m_target.y) / double(m_dist), -1.0, 1.0));
    vec3 h = unitOrZero(vec3(m_dir.x, 0, m_dir.z));
    if (h == vec3()) h = vec3(0, 0, 1); // looking straight up or down: any horizontal will do
    float pitch = float(dy * 0.002 + phi);
    pitch = float(std::clamp(double(pitch), -kMaxPitch, kMaxPitch));
    float l = float(std::cos(pitch) * m_dist);
    float height = float(std::sin(pitch) * m_dist);
    m_eye = vec3(m_target.x - h.x * l, height + m_target.y, m_target.z - l * h.z);
    setView(m_eye, m_target);
    computeViewMatrix();
}

void TargetCamera::zoom(float delta) {
    m_dist = zoomedDistance(m_dist, delta);
    m_eye = m_target - double(m_dist) * m_dir;
    computeViewMatrix();
}

void TargetCamera::pan(float dx, float dy) {
    vec3 o = 0.05 * (double(dx) * m_side + double(dy) * m_up);
    m_eye += o;
    m_target += o;
    computeViewMatrix();
}

// ---- TrackballCamera

TrackballCamera::TrackballCamera() : m_dist(0), m_viewMatrix{}, m_ballWidth(0), m_ballHeight(0), m_rot() {
    reset();
}

void TrackballCamera::computeViewMatrix() {
    fillViewMatrix(m_viewMatrix, m_side, m_up, m_dir, m_eye);
}

void TrackballCamera::reset() {
    vec3 c = m_targetBounds.center();
    double r = Rivel::length(c - m_targetBounds.origin);
    m_target = QVector3D(float(c.x), float(c.y), float(c.z));
    float back = float(3.5 * r);
    m_eye = QVector3D(0, 0, float(c.z - back));
    m_dist = (m_target - m_eye).length();
    m_up = QVector3D(0, 1, 0);
    m_dir = (m_target - m_eye).normalized(); // Qt keeps a zero vector zero
    m_side = QVector3D::crossProduct(m_dir, m_up);
    m_up = QVector3D::crossProduct(m_side, m_dir);
    m_rot = QQuaternion();
    computeViewMatrix();
}

void TrackballCamera::rotate(float, float) {
    std::cout << "THIS FUNCTION SHOULD NEVER BE CALLED" << std::endl;
}

void TrackballCamera::zoom(float delta) {
    m_dist = zoomedDistance(m_dist, delta);
    m_eye = m_target - m_dist * m_dir;
    computeViewMatrix();
}

void TrackballCamera::pan(float dx, float dy) {
    QVector3D o = 0.05f * (dx * m_side + dy * m_up);
    m_eye += o;
    m_target += o;
    computeViewMatrix();
}

QVector3D TrackballCamera::screenToBall(const QVector2D& p) const {
    // A ball without a size (before the first resize, or a widget of no width or height) maps
    // every position to its pole, so a drag turns nothing.
    if (m_ballWidth <= 0 || m_ballHeight <= 0) return QVector3D(0, 0, 1);
    float x = p.x() / (m_ballWidth * 0.5f) - 1;
    float y = p.y() / (m_ballHeight * 0.5f) - 1;
    float z2 = 1 - x * x - y * y;
    float z = z2 > 0 ? std::sqrt(z2) : 0;
    return QVector3D(x, y, z).normalized();
}

void TrackballCamera::rotateBetween(const QVector2D& from, const QVector2D& to) {
    QVector3D a = screenToBall(from), b = screenToBall(to);
    QVector3D axis = QVector3D::crossProduct(a, b);
    // A drag that ends where it began (or turns a point onto its antipode) has no axis.
    if (axis.length() > 0 && a.length() > 0 && b.length() > 0) {
        axis.normalize();
        float cosine = QVector3D::dotProduct(a, b) / (b.length() * a.length());
        float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * float(180.0 / M_PI);
        QQuaternion q = QQuaternion::fromAxisAndAngle(axis, angle).normalized();
        m_rot = (q * m_rot).normalized();
    }
    computeViewMatrix();
}

float angleBetween(const QVector3D& a, const QVector3D& b) {
    float la = a.length(), lb = b.length();
    if (!(la > 0) || !(lb > 0)) return 0;
    return std::acos(std::clamp(QVector3D::dotProduct(a, b) / (la * lb), -1.0f, 1.0f));
}
