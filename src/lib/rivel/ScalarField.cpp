#include "ScalarField.h"

#include <iostream>

namespace Rivel {

template <typename T> CenteringType ScalarField<T>::DefaultCenteringType = CellCentered;

template <typename T>
ScalarField<T>::ScalarField(T* data, int w, int h, int d)
    : m_centerType(DefaultCenteringType), m_scale(vec3::unitX.x, vec3::unitY.y, vec3::unitZ.z),
      m_inverseScale(m_scale), m_bounds(vec3::zero, vec3::zero), m_w(w), m_h(h), m_d(d), m_data(data) {
    m_bounds = dataBounds();
}

template <typename T> ScalarField<T>::~ScalarField() {}

template <typename T> BoundingBox ScalarField<T>::dataBounds() const {
    switch (m_centerType) {
    case NodeCentered:
        return BoundingBox(vec3::zero, vec3(m_w - 1, m_h - 1, m_d - 1));
    case CellCentered:
        return BoundingBox(vec3::zero, vec3(m_w, m_h, m_d));
    }
    std::cerr << "Bad CenterType Defined, Returning empty BoundingBox" << std::endl;
    return BoundingBox(vec3::zero, vec3::zero);
}

template <typename T> void ScalarField<T>::setScale(const vec3& s) {
    m_scale = s;
    m_inverseScale = vec3(1.0 / s.x, 1.0 / s.y, 1.0 / s.z);
    m_bounds.origin =
        vec3(m_bounds.origin.x * m_scale.x, m_bounds.origin.y * m_scale.y, m_bounds.origin.z * m_scale.z);
    m_bounds.size =
        vec3(m_bounds.size.x * m_scale.x, m_bounds.size.y * m_scale.y, m_bounds.size.z * m_scale.z);
}

template <typename T> vec3 ScalarField<T>::gradientAt(double x, double y, double z) const {
    if (!hasSamples()) return vec3();
    TrilinearCell cell;
    trilinearCell(x, y, z, cell);
    const double X[2] = {1.0 - cell.f[0], cell.f[0]};
    const double Y[2] = {1.0 - cell.f[1], cell.f[1]};
    const double Z[2] = {1.0 - cell.f[2], cell.f[2]};
    const auto& c = cell.c;
    // Differences first: where both corners of an axis are one clamped sample the component is
    // exactly 0.
    vec3 g;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            g.x += (Y[i] * Z[j]) * (c[1][i][j] - c[0][i][j]);
            g.y += (X[i] * Z[j]) * (c[i][1][j] - c[i][0][j]);
            g.z += (X[i] * Y[j]) * (c[i][j][1] - c[i][j][0]);
        }
    return g;
}

template <typename T> vec3 ScalarField<T>::FD_central_gradientAt(double x, double y, double z) const {
    const double h = 0.01;
    const double x0 = valueAt(x - h, y, z);
    const double x1 = valueAt(x + h, y, z);
    const double y0 = valueAt(x, y - h, z);
    const double y1 = valueAt(x, y + h, z);
    const double z0 = valueAt(x, y, z - h);
    const double z1 = valueAt(x, y, z + h);
    return vec3((x1 - x0) / 0.02, (y1 - y0) / 0.02, (z1 - z0) / 0.02);
}

template class ScalarField<char>;
template class ScalarField<int>;
template class ScalarField<float>;
template class ScalarField<double>;
template class ScalarField<unsigned char>;
template class ScalarField<unsigned int>;
template class ScalarField<long>;
template class ScalarField<long double>;

} // namespace Rivel
