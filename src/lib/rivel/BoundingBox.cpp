/*
 * Tests and merges boxes stored as an origin corner and a size, deriving the far corner when
 * needed; containment compares inclusively, intersection strictly.
 */
#include "BoundingBox.h"

namespace Rivel {

bool BoundingBox::contains(const vec3& p) const { return p >= origin && p <= maxCorner(); }

bool BoundingBox::contains(const BoundingBox& b) const {
    return b.origin >= origin && b.maxCorner() <= maxCorner();
}

bool BoundingBox::intersects(const BoundingBox& b) const {
    return origin < b.maxCorner() && maxCorner() > b.origin;
}

BoundingBox BoundingBox::merge(const BoundingBox& a, const BoundingBox& b) {
    vec3 lo = vec3::min(a.origin, b.origin);
    vec3 hi = vec3::max(a.maxCorner(), b.maxCorner());
    // The constructor takes a size, so the far corner is turned back into one.
    return BoundingBox(lo, hi - lo);
}

} // namespace Rivel
