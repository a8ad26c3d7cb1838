/*
 * Builds scalar fields that hold one value and a box of their own instead of samples: the base
 * grid gets a null array and zero dimensions.
 */
#include "ConstantField.h"

namespace Rivel {

template <typename T>
ConstantField<T>::ConstantField(T value, const BoundingBox& box)
    : ScalarField<T>(nullptr, 0, 0, 0), m_value(value), m_constantBounds(box.origin, box.size) {}

template <typename T>
ConstantField<T>::ConstantField(T value, int w, int h, int d)
    : ScalarField<T>(nullptr, 0, 0, 0), m_value(value), m_constantBounds(vec3::zero, vec3(w, h, d)) {}

template <typename T> ConstantField<T>::~ConstantField() {}

// The member templates are defined in this source file, so each element type used elsewhere needs
// an instantiation here.
template class ConstantField<char>;
template class ConstantField<int>;
template class ConstantField<float>;
template class ConstantField<double>;
template class ConstantField<unsigned char>;
template class ConstantField<unsigned int>;
template class ConstantField<long>;
template class ConstantField<long double>;

} // namespace Rivel
