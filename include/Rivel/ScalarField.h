#pragma once
#include <cmath>
#include <cstdint>

#include "AbstractScalarField.h"
#include "BoundingBox.h"
#include "vec3.h"

namespace Rivel {

// Where the samples of a grid sit. A fixed int so that any stored value is a valid object, even
// one that is neither enumerator (dataBounds() reports such a value).
enum CenteringType : int {
    NodeCentered = 0, // sample (i, j, k) at grid position (i, j, k)
    CellCentered = 1, // sample (i, j, k) at grid position (i + 0.5, j + 0.5, k + 0.5)
};

// One sample as a double. char goes through signed char so that the byte 0xFF is -1 on every
// platform; long double is rounded to double here and never computed with in extended precision.
template <typename T> inline double sampleToDouble(T v) {
    return static_cast<double>(v);
}
template <> inline double sampleToDouble<char>(char v) {
    return static_cast<double>(static_cast<signed char>(v));
}

// Catmull-Rom cubics on rows of four samples at the positions -1, 0, 1, 2 (p[1] is the base
// sample; t is the offset from it towards p[2]). Blocks are indexed [first][second][third] argument.
double cubicInterpolate(const double* p, double t);
double bicubicInterpolate(const double (*p)[4], double x, double y);
double tricubicInterpolate(const double (*p)[4][4], double x, double y, double z);
// d/dt of the cubic; the bi- and tricubic forms give the single mixed derivative d2/dxdy and
// d3/dxdydz, not a gradient.
double cubicGradientInterpolate(const double* p, double t);
double bicubicGradientInterpolate(const double (*p)[4], double x, double y);
double tricubicGradientInterpolate(const double (*p)[4][4], double x, double y, double z);

// A regular grid of samples seen as a function of world coordinates. Built for char, int, float,
// double, unsigned char, unsigned int, long and long double.
//
// Ownership: the field borrows its sample array; it never copies or frees it, and deleting the
// field leaves the array alone. Whoever allocated the array frees it, after the field is done with
// it: a grid the library makes (the creators of Rivel.h, SizingFieldCreator) holds an array of
// new[], which its caller frees with delete[] on data().
//
// Every evaluator maps a world point the same way: g = (p - bounds().origin) * inverse scale,
// minus 0.5 when cell-centred, base index floor(g), fraction g - floor(g), and every sample index
// clamped into [0, last sample] on its axis. A grid without samples (null array or a count below 1)
// reads nothing: its evaluators return 0 or the zero vector.
template <typename T> class ScalarField : public AbstractScalarField {
public:
    ScalarField(T* data, int w, int h, int d);
    ~ScalarField() override;

    double valueAt(double x, double y, double z) const override;
    double valueAt(const vec3& p) const override { return valueAt(p.x, p.y, p.z); }
    BoundingBox bounds() const override { return m_bounds; }

    // Catmull-Rom over the 4 x 4 x 4 samples around the point; may overshoot the samples.
    virtual double tricubicValueAt(const vec3& p) const { return tricubicValueAt(p.x, p.y, p.z); }
    virtual double tricubicValueAt(double x, double y, double z) const;
    // Always the zero vector: callers that need a smooth gradient use cachedTricubicGradientAt.
    virtual vec3 tricubicGradientAt(const vec3& p) const { return tricubicGradientAt(p.x, p.y, p.z); }
    virtual vec3 tricubicGradientAt(double x, double y, double z) const;

    // The same Catmull-Rom interpolant through its 64 polynomial coefficients. The samples and
    // coefficients pass through static storage shared by every field of the element type, so
    // these are not reentrant: calls of one of them for one element type must not overlap.
    virtual double cachedTricubicValueAt(const vec3& p) const { return cachedTricubicValueAt(p.x, p.y, p.z); }
    virtual double cachedTricubicValueAt(double x, double y, double z) const;
    // Exact derivatives of that polynomial, per grid unit.
    virtual vec3 cachedTricubicGradientAt(const vec3& p) const {
        return cachedTricubicGradientAt(p.x, p.y, p.z);
    }
    virtual vec3 cachedTricubicGradientAt(double x, double y, double z) const;

    // Gradient of the trilinear cell per grid unit (not per world unit).
    virtual vec3 gradientAt(double x, double y, double z) const;
    virtual vec3 gradientAt(const vec3& p) const { return gradientAt(p.x, p.y, p.z); }
    // Central differences of valueAt with a step of 0.01 world units, per world unit.
    virtual vec3 FD_central_gradientAt(double x, double y, double z) const;
    virtual vec3 FD_central_gradientAt(const vec3& p) const { return FD_central_gradientAt(p.x, p.y, p.z); }

    // Keys cubic convolution (a = -1/2), z first, then y, then x; a value one sample beyond the
    // grid is made up as the quadratic through the three inside. Interpolates the samples.
    virtual double convolutionTricubicValueAt(const vec3& p) const {
        return convolutionTricubicValueAt(p.x, p.y, p.z);
    }
    virtual double convolutionTricubicValueAt(double x, double y, double z) const;
    // x sample index (a whole number), y and z grid coordinates.
    virtual double convolutionBicubicValueAt(double xi, double gy, double gz) const;
    // x and y sample indices (whole numbers), z grid coordinate.
    virtual double convolutionCubicValueAt(double xi, double yi, double gz) const;
    // The Keys kernel on a row of four values at t.
    virtual double convolutionInterpolate(double* p, double t) const;

    // Cubic B-spline weight of tap i (0..3) at the fraction t, and its derivative in t.
    virtual double convolve(int i, double t) const;
    virtual double dconvolve(int i, double t) const;
    // B-spline weighting of the 4 x 4 x 4 samples around the point: smooths, does not
    // interpolate. Every weight comes from the virtual convolve and dconvolve.
    virtual double convolutionValueAt(double x, double y, double z) const;
    virtual double convolutionValueAt(const vec3& p) const { return convolutionValueAt(p.x, p.y, p.z); }
    // Per grid unit.
    virtual vec3 convolutionGradientAt(double x, double y, double z) const;
    virtual vec3 convolutionGradientAt(const vec3& p) const { return convolutionGradientAt(p.x, p.y, p.z); }

    // The index-space box: origin 0, size (w, h, d) cell-centred or (w-1, h-1, d-1) node-centred.
    BoundingBox dataBounds() const;

    void setData(T* data) { m_data = data; } // the old array is neither freed nor copied
    T* data() const { return m_data; }
    // No range check.
    T* data(int i, int j, int k) const { return m_data + linearIndex(i, j, k); }
    // The box is not recomputed.
    void setCenterType(CenteringType type) { m_centerType = type; }
    void setBounds(const BoundingBox& box) {
        m_bounds.origin = box.origin;
        m_bounds.size = box.size;
    }
    // Also multiplies the current box, origin included, by s: the loaders rely on a new field's
    // box becoming counts times spacing. A second call scales the box again.
    void setScale(const vec3& s);
    const vec3& scale() const { return m_scale; }

    // The centring every new field of this element type gets.
    static CenteringType DefaultCenteringType;

protected:
    // Grid coordinates of a world point (sample i of an axis sits at g = i), before the split
    // into base index and fraction.
    void toGrid(double x, double y, double z, double g[3]) const {
        g[0] = (x - m_bounds.origin.x) * m_inverseScale.x;
        g[1] = (y - m_bounds.origin.y) * m_inverseScale.y;
        g[2] = (z - m_bounds.origin.z) * m_inverseScale.z;
        if (m_centerType == CellCentered) {
            g[0] += -0.5;
            g[1] += -0.5;
            g[2] += -0.5;
        }
    }

    // Splits a grid coordinate into base index floor(g) and fraction g - floor(g). The base is
    // limited in double to [-2, last + 2] before it becomes an integer, so NaN, infinities and
    // huge coordinates never reach an int conversion; every tap of every evaluator and every
    // border test answers the same beyond those limits. The fraction keeps the unclamped
    // coordinate, so NaN and infinities still give NaN.
    static double splitCoordinate(double g, int last, std::int64_t& base) {
        const double f = std::floor(g);
        double b = f > -2.0 ? f : -2.0; // NaN gives -2
        const double hi = last + 2.0;
        b = b < hi ? b : hi;
        base = static_cast<std::int64_t>(b);
        return g - f;
    }

    static std::int64_t clampIndex(std::int64_t k, std::int64_t last) {
        return k < 0 ? 0 : (k > last ? last : k);
    }

    // In 64 bits: a grid may hold 2^31 samples or more.
    std::int64_t linearIndex(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return i + std::int64_t(m_w) * (j + std::int64_t(m_h) * k);
    }
    double sampleAt(std::int64_t i, std::int64_t j, std::int64_t k) const {
        return sampleToDouble(m_data[linearIndex(i, j, k)]);
    }

    bool hasSamples() const { return m_data != nullptr && m_w >= 1 && m_h >= 1 && m_d >= 1; }

    // The eight samples around a point and its fractions; c[p][q][r] is the corner p along x,
    // q along y, r along z.
    struct TrilinearCell {
        double f[3];
        double c[2][2][2];
    };
    void trilinearCell(double x, double y, double z, TrilinearCell& cell) const;

    // The samples from base - 1 to base + 2 on each axis around a world point, each index clamped
    // into [0, last]; P[a][b][c] is offset a along x, b along y, c along z. Gives the fractions and
    // the base indices.
    void cubicBlock(double x, double y, double z, const int last[3], double P[4][4][4], double f[3],
                    std::int64_t base[3]) const;
    // The B-spline block with its faces beyond the grid made up by Keys' rule.
    void splineBlock(double x, double y, double z, double P[4][4][4], double f[3]) const;

    CenteringType m_centerType;
    vec3 m_scale;
    vec3 m_inverseScale;
    BoundingBox m_bounds;
    int m_w;
    int m_h;
    int m_d;
    T* m_data; // borrowed
};

using FloatField = ScalarField<float>;

// The mesher's hot path: kept in the header so that callers that know the type can inline it.
template <typename T>
inline void ScalarField<T>::trilinearCell(double x, double y, double z, TrilinearCell& cell) const {
    double g[3];
    toGrid(x, y, z, g);
    const int last[3] = {m_w - 1, m_h - 1, m_d - 1};
    std::int64_t i0[3], i1[3];
    for (int a = 0; a < 3; ++a) {
        std::int64_t b;
        cell.f[a] = splitCoordinate(g[a], last[a], b);
        i0[a] = clampIndex(b, last[a]);
        i1[a] = clampIndex(b + 1, last[a]);
    }
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
            for (int r = 0; r < 2; ++r)
                cell.c[p][q][r] = sampleAt(p ? i1[0] : i0[0], q ? i1[1] : i0[1], r ? i1[2] : i0[2]);
}

template <typename T> inline double ScalarField<T>::valueAt(double x, double y, double z) const {
    if (!hasSamples()) return 0.0;
    TrilinearCell cell;
    trilinearCell(x, y, z, cell);
    const double X[2] = {1.0 - cell.f[0], cell.f[0]};
    const double Y[2] = {1.0 - cell.f[1], cell.f[1]};
    const double Z[2] = {1.0 - cell.f[2], cell.f[2]};
    double value = 0.0;
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
            for (int r = 0; r < 2; ++r) value += cell.c[p][q][r] * ((X[p] * Y[q]) * Z[r]);
    return value;
}

extern template class ScalarField<char>;
extern template class ScalarField<int>;
extern template class ScalarField<float>;
extern template class ScalarField<double>;
extern template class ScalarField<unsigned char>;
extern template class ScalarField<unsigned int>;
extern template class ScalarField<long>;
extern template class ScalarField<long double>;

} // namespace Rivel
