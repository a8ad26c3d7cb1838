#pragma once
#include "InverseField.h"

// The second material of a volume imported from a single indicator file: the file mirrored about
// the middle of its value range, so that it meets the file where the file crosses that middle.
// For a field with negative values (a signed indicator) that is exactly the negation, as before;
// for a field of non-negative values (a 0/1 mask, 0/255 labels, a probability map) it is
// min + max - f, so that outside the object the complement wins instead of tying with the file
// (a tie goes to the file, which then owned the whole box). It borrows the file's field as any
// inverse field does, and the data manager treats it alike.
class ComplementField : public Rivel::InverseScalarField {
public:
    // The range is read from a float grid's samples; any other field is negated.
    explicit ComplementField(const Rivel::AbstractScalarField* field);

    double valueAt(double x, double y, double z) const override;
    double valueAt(const Rivel::vec3& p) const override;

    // What the field's values are mirrored about, doubled: min + max of its finite samples for a
    // non-negative field, 0 (plain negation) otherwise.
    double twiceMiddle() const { return m_twiceMiddle; }

private:
    double m_twiceMiddle;
};
