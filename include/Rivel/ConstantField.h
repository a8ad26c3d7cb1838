#pragma once
#include "ScalarField.h"

namespace Rivel {

// The same value everywhere, over a box of its own. Its grid part is empty (no samples), so the
// grid evaluators it inherits return 0 or the zero vector; FD_central_gradientAt differentiates
// this field's own valueAt. Built for the same eight element types as ScalarField.
template <typename T> class ConstantField : public ScalarField<T> {
public:
    ConstantField(T value, const BoundingBox& box);
    ConstantField(T value, int w, int h, int d);
    ~ConstantField() override;

    void setValue(T value) { m_value = value; }

    // The point is not read: NaN coordinates give the constant too.
    double valueAt(double, double, double) const override { return sampleToDouble(m_value); }
    double valueAt(const vec3&) const override { return sampleToDouble(m_value); }
    // The inherited setBounds and setScale change only the empty grid's box, never this one.
    BoundingBox bounds() const override { return m_constantBounds; }

protected:
    T m_value;
    BoundingBox m_constantBounds;
};

extern template class ConstantField<char>;
extern template class ConstantField<int>;
extern template class ConstantField<float>;
extern template class ConstantField<double>;
extern template class ConstantField<unsigned char>;
extern template class ConstantField<unsigned int>;
extern template class ConstantField<long>;
extern template class ConstantField<long double>;

} // namespace Rivel
