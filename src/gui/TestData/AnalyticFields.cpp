/*
 * Computes scalar fields from formulas instead of stored samples: the base class is given a null
 * data pointer and zero dimensions, and valueAt does the work. The torus, sphere and blob fields
 * are positive inside their shape and zero on its surface, while the plane's sign tells the side.
 * The sizing and varying fields hold a pointer to a plane or sphere and read it on each call, so
 * that object must outlive them. Blob shapes are drawn from std::rand, so they depend on the seed
 * and on earlier draws in the program.
 */
#include "AnalyticFields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using Rivel::BoundingBox;
using Rivel::vec3;

float blobby::randf() {
    // The factor is 2 to the power -31, so a draw of 1073741824 gives 0.5.
    return float(double(std::rand()) * (1.0 / 2147483648.0));
}

// Drops the smaller of x and y and turns the other two components by 90 degrees, which keeps the
// root above zero for any non-zero v. u has unit length, but v is not normalised, so w is as long
// as v: (3, 0, 4) gives u = (-0.8, 0, 0.6) and a w of length 5.
void getorthobasis(vec3& v, vec3& u, vec3& w) {
    if (std::fabs(v.x) > std::fabs(v.y)) {
        double s = float(1.0 / std::sqrt(v.x * v.x + v.z * v.z));
        u = vec3(-v.z * s, 0, v.x * s);
    } else {
        double s = float(1.0 / std::sqrt(v.y * v.y + v.z * v.z));
        u = vec3(0, v.z * s, -v.y * s);
    }
    w = cross(v, u);
}

// ---- torus

TorusField::TorusField(const vec3& center, float R, float r, const BoundingBox& box)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(box), m_center(center), m_majorRadius(R),
      m_minorRadius(r) {}

TorusField::~TorusField() {}

// The ring lies in the y-z plane, around the x axis. The result is in squared units, not a
// distance: with R = 2 and r = 0.5, offset (0, 2, 0) gives 0.25 and offset (0, 2.5, 0) gives 0.
double TorusField::valueAt(const vec3& p) const {
    const vec3 d = p - m_center;
    const float r2 = m_minorRadius * m_minorRadius;
    const double ring = double(m_majorRadius) - std::sqrt(d.y * d.y + d.z * d.z);
    return double(r2) - (ring * ring + d.x * d.x);
}

std::vector<vec3> TorusField::tensorAt(const vec3& p) const {
    vec3 v = p - m_center, u, w;
    getorthobasis(v, u, w);
    return {v, u, w};
}

// ---- sphere

SphereField::SphereField(const vec3& center, float radius, const BoundingBox& box)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(box), m_center(center), m_radius(radius) {}

SphereField::~SphereField() {}

double SphereField::valueAt(const vec3& p) const {
    return double(m_radius) - length(p - m_center);
}

// ---- plane

PlaneField::PlaneField(double a, double b, double c, double d)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(vec3(0, 0, 0), vec3(0, 0, 0)), m_normal(a, b, c),
      m_offset(d) {}

// Only n is scaled to unit length, so d must already be meant for the unit normal.
PlaneField::PlaneField(const vec3& n, double d)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(vec3(0, 0, 0), vec3(0, 0, 0)),
      m_normal(normalize(n)), m_offset(d) {}

PlaneField::PlaneField(const vec3& n, const vec3& p)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(vec3(0, 0, 0), vec3(0, 0, 0)), m_normal(n),
      m_offset(-dot(n, p)) {}

// The offset uses m_normal, and members are initialised in the order the class declares them, so
// m_normal must be declared before m_offset. The points must not lie on one line, or the cross
// product is zero.
PlaneField::PlaneField(const vec3& p1, const vec3& p2, const vec3& p3)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(vec3(0, 0, 0), vec3(0, 0, 0)),
      m_normal(normalize(cross(p2 - p1, p3 - p1))), m_offset(-dot(m_normal, p1)) {}

PlaneField::~PlaneField() {}

double PlaneField::valueAt(const vec3& p) const {
    // Dividing by the length gives a signed distance for unnormalised coefficients too: normal (0,
    // 0, 2) and offset -4 give (10 - 4) / 2 = 3 at z = 5.
    return (dot(m_normal, p) + m_offset) / length(m_normal);
}

// ---- sizing variants

PlaneSizingField::PlaneSizingField(const PlaneField* plane)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_plane(plane) {}

PlaneSizingField::~PlaneSizingField() {}

double PlaneSizingField::valueAt(const vec3& p) const {
    return std::max(std::fabs(m_plane->valueAt(p)), 0.5);
}

SphereSizingField::SphereSizingField(const SphereField* sphere)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_sphere(sphere) {}

SphereSizingField::~SphereSizingField() {}

double SphereSizingField::valueAt(const vec3& p) const {
    // The floor keeps the size from falling to zero on the surface: radius 10 gives 1.5 there and
    // 10 at the centre.
    return std::max(std::fabs(m_sphere->valueAt(p)), 0.15 * double(m_sphere->m_radius));
}

SphereVaryingField::SphereVaryingField(const SphereField* sphere)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_sphere(sphere) {}

SphereVaryingField::~SphereVaryingField() {}

double SphereVaryingField::valueAt(const vec3& p) const {
    const double c = 0.05 * double(m_sphere->m_radius);
    const vec3 s = m_sphere->bounds().size;
    const double t = p.x / s.x + 2 * std::fabs(p.z / s.z - 0.5);
    // Runs linearly from c at t = 0 to 15c at t = 1 and goes on beyond: t = 2 gives 29c.
    return (1 - t) * c + 15 * c * t;
}

// ---- metaballs

BlobbyField::BlobbyField(const vec3& center, float radius, int, const BoundingBox& box)
    : Rivel::ScalarField<float>(nullptr, 0, 0, 0), m_box(box), m_center(center), m_radius(radius) {
    // A draw of 0.5 gives 10 blobs. The count comes first, then the strength, then the centres;
    // another order would change the shape for a given seed.
    const int count = int(blobby::randf() * 10 + 5);
    const float u = blobby::randf();
    m_strength = 2 * float(0.5 * radius * u + 0.5 * radius);
    // With radius 10 and u = 0.5 the strength is 15, the blob radius 7.5 and the threshold 3.75.
    m_blobRadius = m_strength / 2;
    m_threshold = m_blobRadius / 2;
    for (int i = 0; i < count; ++i) {
        // One draw per axis, in the order x, y, z.
        const double x = center.x + (blobby::randf() - 0.5) * m_strength;
        const double y = center.y + (blobby::randf() - 0.5) * m_strength;
        const double z = center.z + (blobby::randf() - 0.5) * m_strength;
        // The draws are made beforehand because C++ leaves the evaluation order of call arguments
        // open.
        m_blobCenters.push_back(vec3(x, y, z));
    }
}

BlobbyField::~BlobbyField() {}

// The two pieces meet at d = b / 3 with the same value, 2a/3, and the same slope, and the second
// reaches zero at b.
float BlobbyField::meta(float d) const {
    const float a = m_strength, b = m_blobRadius;
    if (d < b / 3) return a * (1 - 3 * d * d / (b * b));
    if (d <= b) return 1.5f * a * (1 - d / b) * (1 - d / b);
    return 0;
}

double BlobbyField::valueAt(const vec3& p) const {
    double sum = 0;
    for (const vec3& c : m_blobCenters) sum += meta(float(length(p - c)));
    // A lone blob crosses zero at about 0.59 of its radius; overlapping blobs add up and merge.
    return sum - m_threshold;
}
