#pragma once
#include "AbstractScalarField.h"

namespace Rivel {

// The negation of another field, which it borrows; its box is that field's box.
// Without a source it is 0 everywhere over an empty box.
class InverseScalarField : public AbstractScalarField {
public:
    explicit InverseScalarField(const AbstractScalarField* field) : m_field(field) {}
    ~InverseScalarField() override {}

    void setField(const AbstractScalarField* field) { m_field = field; }

    double valueAt(double x, double y, double z) const override;
    double valueAt(const vec3& p) const override;
    BoundingBox bounds() const override;

    const AbstractScalarField* m_field; // not owned
};

} // namespace Rivel
