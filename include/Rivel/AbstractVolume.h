/*
 * An interface for reading one of several materials, picked by index, at a point in space.
 */
#pragma once
#include <string>

#include "BoundingBox.h"

namespace Rivel {

class AbstractVolume {
public:
    virtual ~AbstractVolume() {}
    virtual std::string name() const = 0;
    virtual float valueAt(const vec3& p, int material) const = 0;
    virtual float valueAt(float x, float y, float z, int material) const = 0;
    virtual int numberOfMaterials() const = 0;
    // Returned by reference, so an implementation must keep the box stored; a local one would
    // dangle.
    virtual const BoundingBox& bounds() const = 0;
};

} // namespace Rivel
