/*
 * Builds, inverts and combines 3x3 matrices by value: each operation fills a new matrix and leaves
 * its operands unchanged.
 */
#include "Matrix3x3.h"

namespace Rivel {

Matrix3x3::Matrix3x3() {
    for (double& e : m) e = 0;
}

Matrix3x3::Matrix3x3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                     double m21, double m22)
    : m{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}

// Delegating to the default constructor zeroes the elements first, so the early return for an
// unknown t leaves defined values.
Matrix3x3::Matrix3x3(const vec3& a, const vec3& b, const vec3& c, VectorType t) : Matrix3x3() {
    const vec3* v[3] = {&a, &b, &c};
    if (t != Rows && t != Columns) return;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            if (t == Rows)
                (*this)(i, k) = (*v[i])[k];
            else
                (*this)(k, i) = (*v[i])[k];
        }
}

Matrix3x3 Matrix3x3::transpose() const {
    Matrix3x3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t(r, c) = (*this)(c, r);
    return t;
}

Matrix3x3 Matrix3x3::inverse() const {
    const Matrix3x3& M = *this;
    // C(r, c): the cofactor of element (r, c).
    Matrix3x3 C;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two indices cyclically builds the cofactor's sign in, so no factor
            // of -1 is needed. For (0, 1) they are rows 1, 2 and columns 2, 0, giving M12 * M20 -
            // M10 * M22.
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            C(r, c) = M(r1, c1) * M(r2, c2) - M(r1, c2) * M(r2, c1);
        }
    // Expansion along row 0 reuses the cofactors already computed.
    double det = M(0, 0) * C(0, 0) + M(0, 1) * C(0, 1) + M(0, 2) * C(0, 2);
    // A zero determinant makes t infinite, and the result then holds infinities or NaN; callers
    // must rule out singular matrices.
    double t = 1.0 / det;
    Matrix3x3 result;
    // The swapped indices transpose the cofactors into the adjugate.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) result(r, c) = C(c, r) * t;
    return result;
}

Matrix3x3 Matrix3x3::Identity() { return Matrix3x3(vec3::unitX, vec3::unitY, vec3::unitZ, Columns); }

vec3 operator*(const Matrix3x3& M, const vec3& v) { return vec3(dot(M.row(0), v), dot(M.row(1), v), dot(M.row(2), v)); }

Matrix3x3 operator*(const Matrix3x3& M, const Matrix3x3& N) {
    Matrix3x3 P;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += M(r, k) * N(k, c);
            P(r, c) = s;
        }
    return P;
}

Matrix3x3 operator+(const Matrix3x3& M, const Matrix3x3& N) {
    Matrix3x3 P;
    for (int i = 0; i < 9; ++i) P.m[i] = M.m[i] + N.m[i];
    return P;
}

Matrix3x3 operator-(const Matrix3x3& M, const Matrix3x3& N) {
    Matrix3x3 P;
    for (int i = 0; i < 9; ++i) P.m[i] = M.m[i] - N.m[i];
    return P;
}

} // namespace Rivel
