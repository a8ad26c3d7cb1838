#pragma once
#include "vec3.h"

namespace Rivel {

// The plane n·p + d = 0; n need not have unit length (only throughPoints normalises).
class Plane {
public:
    vec3 n;
    double d = 0;

    Plane() {}
    Plane(double a, double b, double c, double d) : n(a, b, c), d(d) {}
    Plane(const vec3& n, double d) : n(n), d(d) {}
    // Through point p with normal n.
    Plane(const vec3& p, const vec3& n) : n(n), d(-dot(n, p)) {}

    void toScalars(float& a, float& b, float& c, float& dd) const;
    void toScalars(double& a, double& b, double& c, double& dd) const;

    // Unit normal by the right-hand rule over a -> b -> c; collinear points give NaN.
    static Plane throughPoints(const vec3& a, const vec3& b, const vec3& c);
};

} // namespace Rivel
