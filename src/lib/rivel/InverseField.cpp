/*
 * Negates another field's values at each query and passes its bounds through; without a field,
 * values are 0.
 */
#include "InverseField.h"

namespace Rivel {

double InverseScalarField::valueAt(double x, double y, double z) const {
    return m_field ? -m_field->valueAt(x, y, z) : 0.0;
}

double InverseScalarField::valueAt(const vec3& p) const { return m_field ? -m_field->valueAt(p) : 0.0; }

BoundingBox InverseScalarField::bounds() const { return m_field ? m_field->bounds() : BoundingBox(); }

} // namespace Rivel
