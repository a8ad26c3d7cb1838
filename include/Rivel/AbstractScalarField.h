#pragma once
#include <string>

#include "AbstractField.h"

namespace Rivel {

// The interface of every scalar field: material indicator functions and sizing fields.
class AbstractScalarField : public AbstractField<double> {
public:
    ~AbstractScalarField() override {}
    double valueAt(double x, double y, double z) const override = 0;
    double operator()(double x, double y, double z) const override { return valueAt(x, y, z); }
    double valueAt(const vec3& p) const override { return valueAt(p.x, p.y, p.z); }
    BoundingBox bounds() const override = 0;

    std::string name;
};

} // namespace Rivel
