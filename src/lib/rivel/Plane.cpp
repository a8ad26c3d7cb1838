/*
 * Derives a plane dot(n, p) + d = 0 from three points and copies out its coefficients.
 */
#include "Plane.h"

namespace Rivel {

void Plane::toScalars(float& a, float& b, float& c, float& dd) const {
    a = float(n.x);
    b = float(n.y);
    c = float(n.z);
    dd = float(d);
}

void Plane::toScalars(double& a, double& b, double& c, double& dd) const {
    a = n.x;
    b = n.y;
    c = n.z;
    dd = d;
}

Plane Plane::throughPoints(const vec3& a, const vec3& b, const vec3& c) {
    // The normal follows the right-hand rule, so swapping two points flips it.
    vec3 normal = normalize(cross(b - a, c - a));
    return Plane(normal, -dot(normal, a));
}

} // namespace Rivel
