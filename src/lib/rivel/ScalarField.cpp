/*
 * Evaluates a 3D grid of samples at arbitrary positions, giving values and gradients by trilinear,
 * Catmull-Rom, Keys convolution or cubic B-spline interpolation. A cubic lookup turns the position
 * into grid coordinates, splits each into a base index and a fraction, and weighs the four samples
 * around it per axis, 64 in all. The Catmull-Rom and spline lookups fetch these through
 * cubicBlock, while the Keys lookups nest one axis inside the next and read samples at the
 * innermost level. At the border the Catmull-Rom lookups repeat the outermost sample, whereas the
 * Keys and spline ones extrapolate a value beyond it. The explicit instantiations at the end fix
 * which sample types can be used.
 */
#include "ScalarField.h"

#include <iostream>

namespace Rivel {

namespace {

// Catmull-Rom in power form: row = power of the fraction, column = sample offset -1, 0, +1, +2.
constexpr double CATMULL_ROM[4][4] = {
    {0.0, 1.0, 0.0, 0.0},
    {-0.5, 0.0, 0.5, 0.0},
    {1.0, -2.5, 2.0, -0.5},
    {-0.5, 1.5, -1.5, 0.5},
};

// The 64 coefficients a[i][j][k] of tx^i ty^j tz^k: the Catmull-Rom matrix applied along z, then
// y, then x. Every weight is a multiple of 1/8, so small integer samples give exact coefficients.
void catmullRomCoefficients(const double p[4][4][4], double a[4][4][4]) {
    // Each pass turns one index from a sample offset into a power: z here, then y, then x. Three
    // passes of 64 * 4 products make 768, where the direct sum over all samples for all
    // coefficients would take 64 * 64 = 4096.
    double alongZ[4][4][4], alongY[4][4][4];
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 4; ++k) {
                double sum = 0.0;
                for (int n = 0; n < 4; ++n) sum += CATMULL_ROM[k][n] * p[l][m][n];
                alongZ[l][m][k] = sum;
            }
    for (int l = 0; l < 4; ++l)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                double sum = 0.0;
                for (int m = 0; m < 4; ++m) sum += CATMULL_ROM[j][m] * alongZ[l][m][k];
                alongY[l][j][k] = sum;
            }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                double sum = 0.0;
                for (int l = 0; l < 4; ++l) sum += CATMULL_ROM[i][l] * alongY[l][j][k];
                a[i][j][k] = sum;
            }
}

// c0 + c1 t + c2 t^2 + c3 t^3, summed from the constant term upward.
double cubicPolynomial(const double c[4], double t, double t2, double t3) {
    return ((c[0] + c[1] * t) + c[2] * t2) + c[3] * t3;
}
// Its derivative in t.
double cubicPolynomialSlope(const double c[4], double t, double t2) {
    return (c[1] + 2.0 * c[2] * t) + 3.0 * c[3] * t2;
}

// Keys' boundary rule: a value one position beyond the grid becomes the quadratic through the
// three values next to it.
void makeUpFirst(double q[4]) {
    // Samples 1, 4, 9 in q[1..3] give (9 - 12) + 3 = 0, which continues the squares downward. q[0]
    // is overwritten without being read, so it may hold a clamped copy beforehand.
    q[0] = (q[3] - 3.0 * q[2]) + 3.0 * q[1];
}
// Mirror image of makeUpFirst: 0, 1, 4 give (0 - 3) + 12 = 9. It reads q[0], so where both ends
// are made up the first must come first. On a two-sample axis holding 2 and 5 the clamped row 2,
// 2, 5, 5 gets q[0] = 5 - 15 + 6 = -4, and then q[3] = -4 - 6 + 15 = 5, its clamped value again.
void makeUpLast(double q[4]) {
    q[3] = (q[0] - 3.0 * q[1]) + 3.0 * q[2];
}

// A sample index carried in a double, truncated toward zero and clamped into [0, last]. Clamped in
// double first so that NaN and huge values never reach an integer conversion (NaN gives 0).
std::int64_t indexFromDouble(double v, int last) {
    // The direction of this comparison matters: NaN > 0.0 is false, so NaN takes the 0.0 branch.
    // Testing v < 0.0 instead would let it pass through to the cast.
    const double lo = v > 0.0 ? v : 0.0;
    const double hi = lo < double(last) ? lo : double(last);
    return static_cast<std::int64_t>(hi);
}

} // namespace

// Runs from p[1] at t = 0 to p[2] at t = 1; p[0] and p[3] only shape the slopes. Quadratics are
// reproduced: 0, 1, 4, 9 at t = 0.5 give 1 + 0.25 * (4 + 0.5 * 2) = 2.25, which is 1.5 squared.
// The weights are those of CATMULL_ROM, so a change to one must be made in the other.
double cubicInterpolate(const double* p, double t) {
    return p[1] + 0.5 * t *
                      ((p[2] - p[0]) + t * ((2.0 * p[0] - 5.0 * p[1] + 4.0 * p[2] - p[3]) +
                                            t * (3.0 * (p[1] - p[2]) + p[3] - p[0])));
}

// Derivative of cubicInterpolate with respect to t, per sample step. For 0, 1, 4, 9 at t = 0.5 it
// is 2 + 0.5 * 2 = 3, the slope of the square at 1.5.
double cubicGradientInterpolate(const double* p, double t) {
    return 0.5 * (p[2] - p[0]) + t * ((2.0 * p[0] - 5.0 * p[1] + 4.0 * p[2] - p[3]) +
                                      1.5 * t * (3.0 * (p[1] - p[2]) + p[3] - p[0]));
}

// The last index of p runs along y and the first along x: four rows are reduced at y, and their
// results are then interpolated at x.
double bicubicInterpolate(const double (*p)[4], double x, double y) {
    const double r[4] = {cubicInterpolate(p[0], y), cubicInterpolate(p[1], y), cubicInterpolate(p[2], y),
                         cubicInterpolate(p[3], y)};
    return cubicInterpolate(r, x);
}

double bicubicGradientInterpolate(const double (*p)[4], double x, double y) {
    const double g[4] = {cubicGradientInterpolate(p[0], y), cubicGradientInterpolate(p[1], y),
                         cubicGradientInterpolate(p[2], y), cubicGradientInterpolate(p[3], y)};
    return cubicGradientInterpolate(g, x);
}

double tricubicInterpolate(const double (*p)[4][4], double x, double y, double z) {
    const double s[4] = {bicubicInterpolate(p[0], y, z), bicubicInterpolate(p[1], y, z),
                         bicubicInterpolate(p[2], y, z), bicubicInterpolate(p[3], y, z)};
    return cubicInterpolate(s, x);
}

double tricubicGradientInterpolate(const double (*p)[4][4], double x, double y, double z) {
    const double h[4] = {bicubicGradientInterpolate(p[0], y, z), bicubicGradientInterpolate(p[1], y, z),
                         bicubicGradientInterpolate(p[2], y, z), bicubicGradientInterpolate(p[3], y, z)};
    return cubicGradientInterpolate(h, x);
}

// Each sample type has its own default. The constructor copies it, so changing it affects fields
// constructed afterwards and leaves existing ones alone.
template <typename T> CenteringType ScalarField<T>::DefaultCenteringType = CellCentered;

// m_inverseScale is initialised from m_scale, which is right for a unit scale and needs m_scale to
// be declared first in the class. The bounds are computed in the body because dataBounds reads the
// centring and the dimensions, which must be set by then.
template <typename T>
ScalarField<T>::ScalarField(T* data, int w, int h, int d)
    : m_centerType(DefaultCenteringType), m_scale(vec3::unitX.x, vec3::unitY.y, vec3::unitZ.z),
      m_inverseScale(m_scale), m_bounds(vec3::zero, vec3::zero), m_w(w), m_h(h), m_d(d), m_data(data) {
    m_bounds = dataBounds();
}

template <typename T> ScalarField<T>::~ScalarField() {}

// Extent in grid steps, before any scale. Ten samples along an axis span 9 steps when they sit on
// nodes and 10 when each fills a cell.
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
    // Stored so that conversions can multiply instead of divide; a zero component of s makes the
    // matching inverse infinite.
    m_inverseScale = vec3(1.0 / s.x, 1.0 / s.y, 1.0 / s.z);
    m_bounds.origin =
        vec3(m_bounds.origin.x * m_scale.x, m_bounds.origin.y * m_scale.y, m_bounds.origin.z * m_scale.z);
    m_bounds.size =
        vec3(m_bounds.size.x * m_scale.x, m_bounds.size.y * m_scale.y, m_bounds.size.z * m_scale.z);
}

// Exact gradient of the trilinear interpolant in the cell that holds the point. Each component is
// the difference along its own axis, averaged bilinearly over the four cell edges parallel to that
// axis. The differences are per cell step, and no scale is applied to them here.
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

// Central differences of valueAt, in the units of the caller's coordinates. The divisor 0.02 is
// 2h, so it has to change together with h.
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

// Fetches the 4x4x4 samples around a point, with the second tap of each axis at base. Taps beyond
// the grid repeat the border sample: with base 0 the offsets -1, 0, 1, 2 read samples 0, 0, 1, 2.
// The base is handed back because the block alone does not show which taps were clamped, and
// splineBlock needs to know.
template <typename T>
void ScalarField<T>::cubicBlock(double x, double y, double z, const int last[3], double P[4][4][4],
                                double f[3], std::int64_t base[3]) const {
    double g[3];
    toGrid(x, y, z, g);
    std::int64_t index[3][4]; // index[axis][offset]
    for (int a = 0; a < 3; ++a) {
        f[a] = splitCoordinate(g[a], last[a], base[a]);
        for (int o = 0; o < 4; ++o) index[a][o] = clampIndex(base[a] - 1 + o, last[a]);
    }
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c) P[a][b][c] = sampleAt(index[0][a], index[1][b], index[2][c]);
}

template <typename T> double ScalarField<T>::tricubicValueAt(double x, double y, double z) const {
    // An empty grid offers no sample to clamp an index to, so this test comes before any index is
    // formed.
    if (!hasSamples()) return 0.0;
    const int last[3] = {m_w - 1, m_h - 1, m_d - 1};
    double P[4][4][4], f[3];
    std::int64_t base[3];
    cubicBlock(x, y, z, last, P, f, base);
    return tricubicInterpolate(P, f[0], f[1], f[2]);
}

template <typename T> vec3 ScalarField<T>::tricubicGradientAt(double, double, double) const {
    return vec3();
}

// Computes the same interpolant as tricubicValueAt, up to rounding, for a known centring, but by
// way of explicit polynomial coefficients. Those are then collapsed along z, y and x in turn.
template <typename T> double ScalarField<T>::cachedTricubicValueAt(double x, double y, double z) const {
    // p[l][m][n]: the sample at offsets l - 1, m - 1, n - 1 from the base along x, y, z.
    // a[i][j][k]: the coefficient of tx^i ty^j tz^k. Rewritten completely on every call.
    static double p[4][4][4];
    static double a[4][4][4];
    if (!hasSamples()) return 0.0;
    // A centring that is neither enumerator clamps every index to the first sample.
    const bool known = m_centerType == NodeCentered || m_centerType == CellCentered;
    const int last[3] = {known ? m_w - 1 : 0, known ? m_h - 1 : 0, known ? m_d - 1 : 0};
    double block[4][4][4], f[3];
    std::int64_t base[3];
    cubicBlock(x, y, z, last, block, f, base);
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
            for (int n = 0; n < 4; ++n) p[l][m][n] = block[l][m][n];
    catmullRomCoefficients(p, a);

    const double fy2 = f[1] * f[1], fy3 = f[1] * fy2;
    const double fz2 = f[2] * f[2], fz3 = f[2] * fz2;
    const double fx2 = f[0] * f[0], fx3 = f[0] * fx2;
    double r[4];
    for (int i = 0; i < 4; ++i) {
        double q[4];
        for (int j = 0; j < 4; ++j) q[j] = cubicPolynomial(a[i][j], f[2], fz2, fz3);
        r[i] = cubicPolynomial(q, f[1], fy2, fy3);
    }
    return cubicPolynomial(r, f[0], fx2, fx3);
}

// Differentiates the polynomial of cachedTricubicValueAt analytically, sharing the partial sums
// among the three components. The slope is taken at a different stage for each: along z first for
// rz, along y for ry, and along x in the return statement for rx. The result is per grid step.
template <typename T> vec3 ScalarField<T>::cachedTricubicGradientAt(double x, double y, double z) const {
    // Its own set, with the meaning of cachedTricubicValueAt's.
    static double p[4][4][4];
    static double a[4][4][4];
    if (!hasSamples()) return vec3();
    const bool known = m_centerType == NodeCentered || m_centerType == CellCentered;
    const int last[3] = {known ? m_w - 1 : 0, known ? m_h - 1 : 0, known ? m_d - 1 : 0};
    double block[4][4][4], f[3];
    std::int64_t base[3];
    cubicBlock(x, y, z, last, block, f, base);
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
            for (int n = 0; n < 4; ++n) p[l][m][n] = block[l][m][n];
    catmullRomCoefficients(p, a);

    const double fy2 = f[1] * f[1], fy3 = f[1] * fy2;
    const double fz2 = f[2] * f[2], fz3 = f[2] * fz2;
    const double fx2 = f[0] * f[0], fx3 = f[0] * fx2;
    double rx[4], ry[4], rz[4];
    for (int i = 0; i < 4; ++i) {
        double q[4], dq[4];
        for (int j = 0; j < 4; ++j) {
            q[j] = cubicPolynomial(a[i][j], f[2], fz2, fz3);
            dq[j] = cubicPolynomialSlope(a[i][j], f[2], fz2);
        }
        rx[i] = cubicPolynomial(q, f[1], fy2, fy3);
        ry[i] = cubicPolynomialSlope(q, f[1], fy2);
        rz[i] = cubicPolynomial(dq, f[1], fy2, fy3);
    }
    return vec3(cubicPolynomialSlope(rx, f[0], fx2), cubicPolynomial(ry, f[0], fx2, fx3),
                cubicPolynomial(rz, f[0], fx2, fx3));
}

template <typename T> double ScalarField<T>::convolutionInterpolate(double* p, double t) const {
    const double s0 = t + 1.0, s2 = 1.0 - t, s3 = 2.0 - t;
    const double w0 = -0.5 * ((((s0 - 5.0) * s0 + 8.0) * s0) - 4.0);
    const double w1 = (t * t) * (1.5 * t - 2.5) + 1.0;
    const double w2 = (s2 * s2) * (1.5 * s2 - 2.5) + 1.0;
    const double w3 = -0.5 * ((((s3 - 5.0) * s3 + 8.0) * s3) - 4.0);
    return (((0.0 + w0 * p[0]) + w1 * p[1]) + w2 * p[2]) + w3 * p[3];
}

// Innermost level of the Keys lookup: xi and yi are sample indices carried as doubles, while gz is
// a grid coordinate. An index of -1 or one past the end is clamped here, and the callers then
// replace the value they got for it.
template <typename T> double ScalarField<T>::convolutionCubicValueAt(double xi, double yi, double gz) const {
    if (!hasSamples()) return 0.0;
    std::int64_t base;
    const double fz = splitCoordinate(gz, m_d - 1, base);
    const std::int64_t i = indexFromDouble(xi, m_w - 1), j = indexFromDouble(yi, m_h - 1);
    std::int64_t k[4];
    double q[4];
    for (int n = 0; n < 4; ++n) {
        k[n] = clampIndex(base - 1 + n, m_d - 1);
        q[n] = sampleAt(i, j, k[n]);
    }
    // True when base is 0, so that the first tap lies one position before the grid and q[0] is
    // merely a copy of the first sample.
    if (base - 1 == -1) makeUpFirst(q);
    // Along z the last value is made up whenever the third tap already reads the last sample,
    // also beyond the grid, unlike along x and y.
    if (k[2] == m_d - 1) makeUpLast(q);
    return convolutionInterpolate(q, fz);
}

// Middle level: xi is still a sample index, whereas gy and gz are grid coordinates. Positions in
// the caller's space must not be passed, since no conversion happens here.
template <typename T>
double ScalarField<T>::convolutionBicubicValueAt(double xi, double gy, double gz) const {
    if (!hasSamples()) return 0.0;
    std::int64_t base;
    const double fy = splitCoordinate(gy, m_h - 1, base);
    const std::int64_t y0 = base - 1;
    double q[4];
    for (int n = 0; n < 4; ++n) q[n] = convolutionCubicValueAt(xi, double(y0 + n), gz);
    if (y0 == -1) makeUpFirst(q);
    // With m_h = 10 this holds for base 8, whose taps are 7, 8, 9 and 10, the last being one past
    // the final sample.
    if (y0 + 3 == m_h) makeUpLast(q);
    return convolutionInterpolate(q, fy);
}

// Outermost level and the one that converts the position, once, before handing the y and z grid
// coordinates down. It evaluates 4 bicubic slices of 4 lines each, so 64 samples are read per
// call.
template <typename T> double ScalarField<T>::convolutionTricubicValueAt(double x, double y, double z) const {
    if (!hasSamples()) return 0.0;
    double g[3];
    toGrid(x, y, z, g);
    std::int64_t base;
    const double fx = splitCoordinate(g[0], m_w - 1, base);
    const std::int64_t x0 = base - 1;
    double q[4];
    for (int n = 0; n < 4; ++n) q[n] = convolutionBicubicValueAt(double(x0 + n), g[1], g[2]);
    if (x0 == -1) makeUpFirst(q);
    if (x0 + 3 == m_w) makeUpLast(q);
    return convolutionInterpolate(q, fx);
}

// Weight of tap i in a uniform cubic B-spline, from its distance to the point; t in [0, 1] keeps
// that distance at 2 or less. At t = 0 the taps weigh 1/6, 4/6, 1/6 and 0, so the spline smooths:
// neighbours 0, 6, 0 give 4 at the middle sample, not 6.
template <typename T> double ScalarField<T>::convolve(int i, double t) const {
    const double s = std::fabs((t + 1.0) - double(i));
    if (s > 1.0) {
        const double u = 2.0 - s;
        return ((u * u) * u) / 6.0;
    }
    return ((3.0 * s - 6.0) * (s * s) + 4.0) / 6.0;
}

// Derivative of convolve with respect to t. The branch formulas use the distance, so the sign is
// restored from the side on which the tap lies. At t = 0 the weights are -0.5, 0, 0.5 and 0, a
// central difference.
template <typename T> double ScalarField<T>::dconvolve(int i, double t) const {
    const double d = (t + 1.0) - double(i);
    const double s = std::fabs(d);
    const double r = s > 1.0 ? ((-3.0 * (2.0 - s)) * (2.0 - s)) / 6.0 : ((9.0 * s - 12.0) * s) / 6.0;
    return d < 0.0 ? -r : r;
}

// Takes the clamped block and replaces the taps lying one position outside the grid by
// extrapolated values, so that the spline continues the trend at the border instead of flattening.
template <typename T>
void ScalarField<T>::splineBlock(double x, double y, double z, double P[4][4][4], double f[3]) const {
    const int last[3] = {m_w - 1, m_h - 1, m_d - 1};
    std::int64_t base[3];
    cubicBlock(x, y, z, last, P, f, base);
    const int count[3] = {m_w, m_h, m_d};
    // Whole faces, x before y before z, so that edges and corners are made up from made-up values.
    for (int axis = 0; axis < 3; ++axis) {
        // Both flags can hold at once, on an axis of two samples with base 0.
        const bool first = base[axis] - 1 == -1;
        const bool lastToo = base[axis] + 2 == count[axis];
        if (!first && !lastToo) continue;
        for (int u = 0; u < 4; ++u)
            for (int v = 0; v < 4; ++v) {
                // Pointers to the four values of one line along the axis, letting the same code
                // serve all three. Both ends are written back; an end that was not made up gets
                // its old value.
                double* q[4];
                for (int o = 0; o < 4; ++o)
                    q[o] = axis == 0 ? &P[o][u][v] : axis == 1 ? &P[u][o][v] : &P[u][v][o];
                double row[4] = {*q[0], *q[1], *q[2], *q[3]};
                if (first) makeUpFirst(row);
                if (lastToo) makeUpLast(row);
                *q[0] = row[0];
                *q[3] = row[3];
            }
    }
}

// Sums the 64 block values weighted by the product of one spline weight per axis. These weights
// sum to 1, so a constant field comes back unchanged up to rounding.
template <typename T> double ScalarField<T>::convolutionValueAt(double x, double y, double z) const {
    if (!hasSamples()) return 0.0;
    double P[4][4][4], f[3];
    splineBlock(x, y, z, P, f);
    double value = 0.0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                value = value + ((convolve(a, f[0]) * convolve(b, f[1])) * convolve(c, f[2])) * P[a][b][c];
    return value;
}

// Same sum as convolutionValueAt, with the weight of one axis replaced by its derivative for each
// component. It is therefore the gradient of that smoothed value, per grid step.
template <typename T> vec3 ScalarField<T>::convolutionGradientAt(double x, double y, double z) const {
    if (!hasSamples()) return vec3();
    double P[4][4][4], f[3];
    splineBlock(x, y, z, P, f);
    vec3 g;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c) {
                const double q = P[a][b][c];
                g.x = ((dconvolve(a, f[0]) * convolve(b, f[1])) * convolve(c, f[2])) * q + g.x;
                g.y = ((convolve(a, f[0]) * dconvolve(b, f[1])) * convolve(c, f[2])) * q + g.y;
                g.z = ((convolve(a, f[0]) * convolve(b, f[1])) * dconvolve(c, f[2])) * q + g.z;
            }
    return g;
}

// The member templates are defined in this source file, so other sources can link only against the
// types listed here. A new sample type needs its own line.
template class ScalarField<char>;
template class ScalarField<int>;
template class ScalarField<float>;
template class ScalarField<double>;
template class ScalarField<unsigned char>;
template class ScalarField<unsigned int>;
template class ScalarField<long>;
template class ScalarField<long double>;

} // namespace Rivel
