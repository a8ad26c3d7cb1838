#pragma once
#include "vec3.h"

namespace Rivel {

// An axis-aligned box. It is never normalised: a negative size is stored as given.
class BoundingBox {
public:
    vec3 origin;
    vec3 size;

    BoundingBox() {}
    BoundingBox(const vec3& origin, const vec3& size) : origin(origin), size(size) {}

    vec3 center() const { return origin + 0.5 * size; }
    vec3 minCorner() const { return origin; }
    vec3 maxCorner() const { return origin + size; }
    // Both faces of every axis count as inside.
    bool contains(const vec3& p) const;
    bool contains(const BoundingBox& b) const;
    // Strict on all three axes: boxes that only touch do not intersect.
    bool intersects(const BoundingBox& b) const;

    // No box counts as empty: merging with a default box stretches the result to the origin.
    static BoundingBox merge(const BoundingBox& a, const BoundingBox& b);
};

} // namespace Rivel
