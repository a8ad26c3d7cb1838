#include "ComplementField.h"

#include <algorithm>
#include <cmath>

#include "ScalarField.h"

namespace {

double twiceMiddleOf(const Rivel::AbstractScalarField* source) {
    auto* field = dynamic_cast<const Rivel::ScalarField<float>*>(source);
    if (!field || !field->data()) return 0;
    const Rivel::vec3 size = field->dataBounds().size;
    if (!(size.x > 0 && size.y > 0 && size.z > 0)) return 0;
    const size_t count = size_t(size.x) * size_t(size.y) * size_t(size.z);
    const float* samples = field->data();
    float lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i < count; ++i)
        if (std::isfinite(samples[i])) {
            lo = std::min(lo, samples[i]);
            hi = std::max(hi, samples[i]);
        }
    // A signed field (or one without a finite sample) keeps the negation it always had.
    if (!(lo >= 0)) return 0;
    return double(lo) + double(hi);
}

} // namespace

ComplementField::ComplementField(const Rivel::AbstractScalarField* field)
    : Rivel::InverseScalarField(field), m_twiceMiddle(twiceMiddleOf(field)) {}

// -(v - 0) is -v to the bit, so a signed field's complement is exactly its negation.
double ComplementField::valueAt(double x, double y, double z) const {
    return m_field ? -(m_field->valueAt(x, y, z) - m_twiceMiddle) : 0.0;
}

double ComplementField::valueAt(const Rivel::vec3& p) const {
    return m_field ? -(m_field->valueAt(p) - m_twiceMiddle) : 0.0;
}
