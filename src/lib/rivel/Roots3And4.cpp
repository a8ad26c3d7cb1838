#include "Roots3And4.h"

#include <cmath>

namespace {

// Discriminants and the quartic's constant term count as zero within this band.
constexpr double EQN_EPS = 1e-9;
constexpr double ONE_THIRD = 0.3333333333333333;
constexpr double TWO_27THS = 0.07407407407407407;
constexpr double PI_THIRDS = 1.0471975511965976;

bool isZero(double x) {
    return x > -EQN_EPS && x < EQN_EPS;
}

bool allFinite(const double* c, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(c[i])) return false;
    return true;
}

// Shifts the n roots of s by `shift` and packs the finite ones to the front; returns how many.
int shiftAndKeepFinite(double* s, int n, double shift) {
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const double r = s[i] - shift;
        if (std::isfinite(r)) s[kept++] = r;
    }
    return kept;
}

// The root of c[0] + c[1] x, when there is exactly one.
int solveLinear(const double* c, double* s) {
    if (c[1] == 0) return 0;
    const double r = -c[0] / c[1];
    if (!std::isfinite(r)) return 0;
    s[0] = r;
    return 1;
}

} // namespace

int SolveQuadric(double* c, double* s) {
    if (!allFinite(c, 3)) return 0;
    if (c[2] == 0) return solveLinear(c, s);
    // Normal form x^2 + 2px + q = 0.
    const double p = c[1] / (2 * c[2]);
    const double q = c[0] / c[2];
    if (!std::isfinite(p) || !std::isfinite(q)) return solveLinear(c, s);
    const double D = p * p - q;
    int num;
    if (isZero(D)) {
        s[0] = -p;
        num = 1;
    } else if (D < 0) {
        num = 0;
    } else {
        const double sqrtD = std::sqrt(D);
        s[0] = sqrtD - p;
        s[1] = -sqrtD - p;
        num = 2;
    }
    return shiftAndKeepFinite(s, num, 0);
}

int SolveCubic(double* c, double* s) {
    if (!allFinite(c, 4)) return 0;
    if (c[3] == 0) return SolveQuadric(c, s);
    // Normal form x^3 + Ax^2 + Bx + C = 0.
    const double A = c[2] / c[3];
    const double B = c[1] / c[3];
    const double C = c[0] / c[3];
    if (!std::isfinite(A) || !std::isfinite(B) || !std::isfinite(C)) return SolveQuadric(c, s);

    // Substituting x = y - A/3 eliminates the quadratic term: y^3 + 3py + 2q = 0.
    const double A2 = A * A;
    const double p = ONE_THIRD * (-ONE_THIRD * A2 + B);
    const double q = 0.5 * (TWO_27THS * A * A2 - ONE_THIRD * A * B + C);
    const double p3 = p * p * p;
    const double D = q * q + p3;

    int num;
    if (isZero(D)) {
        if (isZero(q)) {
            s[0] = 0;
            num = 1;
        } else {
            const double u = std::cbrt(-q);
            s[0] = 2 * u;
            s[1] = -u;
            num = 2;
        }
    } else if (D < 0) {
        // Three real roots (casus irreducibilis). Rounding may push the cosine a hair past 1.
        double cosine = -q / std::sqrt(-p3);
        if (cosine > 1) cosine = 1;
        if (cosine < -1) cosine = -1;
        const double phi = ONE_THIRD * std::acos(cosine);
        const double t = 2 * std::sqrt(-p);
        s[0] = t * std::cos(phi);
        s[1] = -t * std::cos(phi + PI_THIRDS);
        s[2] = -t * std::cos(phi - PI_THIRDS);
        num = 3;
    } else {
        const double sqrtD = std::sqrt(D);
        const double u = std::cbrt(sqrtD - q);
        const double v = -std::cbrt(sqrtD + q);
        s[0] = u + v;
        num = 1;
    }
    return shiftAndKeepFinite(s, num, ONE_THIRD * A);
}

int SolveQuartic(double* c, double* s) {
    if (!allFinite(c, 5)) return 0;
    if (c[4] == 0) return SolveCubic(c, s);
    // Normal form x^4 + Ax^3 + Bx^2 + Cx + D = 0.
    const double A = c[3] / c[4];
    const double B = c[2] / c[4];
    const double C = c[1] / c[4];
    const double D = c[0] / c[4];
    if (!std::isfinite(A) || !std::isfinite(B) || !std::isfinite(C) || !std::isfinite(D))
        return SolveCubic(c, s);

    // Substituting x = y - A/4 eliminates the cubic term: y^4 + py^2 + qy + r = 0.
    const double A2 = A * A;
    const double p = -3.0 / 8 * A2 + B;
    const double q = 1.0 / 8 * A2 * A - 1.0 / 2 * A * B + C;
    const double r = -3.0 / 256 * A2 * A2 + 1.0 / 16 * A2 * B - 1.0 / 4 * A * C + D;

    double coeffs[4];
    int num;
    if (isZero(r)) {
        // y (y^3 + py + q) = 0
        coeffs[0] = q;
        coeffs[1] = p;
        coeffs[2] = 0;
        coeffs[3] = 1;
        num = SolveCubic(coeffs, s);
        s[num++] = 0;
    } else {
        // Ferrari: one root z of the resolvent cubic splits the quartic into two quadratics.
        coeffs[0] = 1.0 / 2 * r * p - 1.0 / 8 * q * q;
        coeffs[1] = -r;
        coeffs[2] = -1.0 / 2 * p;
        coeffs[3] = 1;
        if (SolveCubic(coeffs, s) == 0) return 0;
        const double z = s[0];

        double u = z * z - r;
        double v = 2 * z - p;
        if (isZero(u))
            u = 0;
        else if (u > 0)
            u = std::sqrt(u);
        else
            return 0;
        if (isZero(v))
            v = 0;
        else if (v > 0)
            v = std::sqrt(v);
        else
            return 0;

        coeffs[0] = z - u;
        coeffs[1] = q < 0 ? -v : v;
        coeffs[2] = 1;
        num = SolveQuadric(coeffs, s);
        coeffs[0] = z + u;
        coeffs[1] = q < 0 ? v : -v;
        coeffs[2] = 1;
        num += SolveQuadric(coeffs, s + num);
    }
    return shiftAndKeepFinite(s, num, 1.0 / 4 * A);
}

void clipRoots(double* roots, int& count) {
    if (count <= 0) {
        count = 0;
        return;
    }
    const int n = count < 4 ? count : 4;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const double r = roots[i];
        // Written so that a root that is not a number fails.
        if (r >= -0.0001 && r <= 1.00001) roots[kept++] = r;
    }
    count = kept;
}
