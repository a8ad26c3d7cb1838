/*
 * An interface for functions over 3D space whose call operator and point overload both forward to
 * the three-coordinate valueAt.
 */
#pragma once
#include "BoundingBox.h"

namespace Rivel {

template <typename T> class AbstractField {
public:
    virtual ~AbstractField() {}
    virtual T valueAt(double x, double y, double z) const = 0;
    virtual T operator()(double x, double y, double z) const { return valueAt(x, y, z); }
    // Overriding just one valueAt in a derived class hides the other overload there.
    virtual T valueAt(const vec3& p) const { return valueAt(p.x, p.y, p.z); }
    virtual BoundingBox bounds() const = 0;
};

} // namespace Rivel
