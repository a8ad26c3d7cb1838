/*
 * Gives 3D vectors indexed access, componentwise bounds, lengths, angles in radians, an ordering
 * and two text forms. Lengths all come from L2. A zero vector is where the two unit-vector
 * functions differ: normalize divides regardless, while unitOrZero tests the length first.
 */
#include "vec3.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace Rivel {

const vec3 vec3::zero(0, 0, 0);
const vec3 vec3::unitX(1, 0, 0);
const vec3 vec3::unitY(0, 1, 0);
const vec3 vec3::unitZ(0, 0, 1);

double& vec3::operator[](std::uint64_t i) {
    switch (i) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    }
    // Throws a plain int, which a handler for std::exception does not catch.
    throw -1;
}

double vec3::operator[](std::uint64_t i) const {
    switch (i) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    }
    throw -1;
}

vec3 vec3::min(const vec3& a, const vec3& b) {
    return vec3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}

vec3 vec3::max(const vec3& a, const vec3& b) {
    return vec3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

std::string vec3::toString() const {
    std::stringstream ss;
    ss << "[";
    // Five significant digits, not decimals: 1234.567 prints as 1234.6.
    ss.precision(5);
    ss << x << ", " << y << ", " << z << "]";
    return ss.str();
}

double L2(const vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

double length(const vec3& v) { return L2(v); }

vec3 normalize(const vec3& v) {
    double l = length(v);
    return vec3(v.x / l, v.y / l, v.z / l);
}

vec3 unitOrZero(const vec3& v) {
    double l = length(v);
    return l > 0 ? v / l : vec3();
}

double clamp(double value, double lo, double hi) {
    if (value < lo) return lo;
    if (hi < value) return hi;
    return value;
}

double angleBetween(const vec3& a, const vec3& b) { return std::acos(dot(a, b) / (length(a) * length(b))); }

double vec2polar(const vec3& v) {
    if (v.x > 0) {
        double a = std::atan(v.y / v.x);
        // atan is negative here, so a full turn is added: (1, -1) goes from -0.785 to 5.498.
        if (v.y < 0) a += 6.2831853;
        return a;
    }
    if (v.x < 0) return std::atan(v.y / v.x) + 3.14159265;
    if (v.y > 0) return 1.570796325;
    if (v.y < 0) return 3 * 1.570796325;
    return 0;
}

// Lexicographic: y counts only when x is equal, z only when both are.
bool less(const vec3& a, const vec3& b) {
    if (a.x < b.x) return true;
    if (!(a.x == b.x)) return false;
    if (a.y < b.y) return true;
    if (!(a.y == b.y)) return false;
    return a.z < b.z;
}

std::ostream& operator<<(std::ostream& out, const vec3& v) {
    // These settings stay on the caller's stream after the call.
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(3);
    out << v.x << " " << v.y << " " << v.z;
    return out;
}

} // namespace Rivel
