#pragma once
#include "vec3.h"

namespace Rivel {

// Nine doubles in row-major order: element (r, c) is number 3r + c.
class Matrix3x3 {
public:
    enum VectorType { Columns = 0, Rows = 1 };

    Matrix3x3();
    Matrix3x3(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
              double m22);
    // Any other VectorType value gives the zero matrix.
    Matrix3x3(const vec3& a, const vec3& b, const vec3& c, VectorType t);

    // No range check.
    double& operator()(int r, int c) { return m[3 * r + c]; }
    double operator()(int r, int c) const { return m[3 * r + c]; }

    vec3 row(int r) const { return vec3(m[3 * r], m[3 * r + 1], m[3 * r + 2]); }
    vec3 column(int c) const { return vec3(m[c], m[3 + c], m[6 + c]); }
    Matrix3x3 transpose() const;
    // The adjugate times 1/det; no singularity test.
    Matrix3x3 inverse() const;

    static Matrix3x3 Identity();

    double m[9];
};

vec3 operator*(const Matrix3x3& M, const vec3& v);
Matrix3x3 operator*(const Matrix3x3& M, const Matrix3x3& N);
Matrix3x3 operator+(const Matrix3x3& M, const Matrix3x3& N);
Matrix3x3 operator-(const Matrix3x3& M, const Matrix3x3& N);

} // namespace Rivel
