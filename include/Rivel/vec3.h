#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace Rivel {

// A point or vector of three doubles. The comparisons hold only when they hold for all three
// components, so they are not an ordering (use `less` for one).
class vec3 {
public:
    double x, y, z;

    vec3() : x(0), y(0), z(0) {}
    vec3(double x, double y, double z) : x(x), y(y), z(z) {}
    vec3(const vec3& o) = default;
    vec3& operator=(const vec3& o) = default;

    bool operator==(const vec3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const vec3& b) const { return !(*this == b); }
    bool operator<(const vec3& b) const { return x < b.x && y < b.y && z < b.z; }
    bool operator>(const vec3& b) const { return x > b.x && y > b.y && z > b.z; }
    bool operator<=(const vec3& b) const { return x <= b.x && y <= b.y && z <= b.z; }
    bool operator>=(const vec3& b) const { return x >= b.x && y >= b.y && z >= b.z; }

    vec3& operator+=(const vec3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    vec3& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    vec3& operator/=(double s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    // Throws the int -1 for an index other than 0, 1 or 2.
    double& operator[](std::uint64_t i);
    double operator[](std::uint64_t i) const;

    double dot(const vec3& b) const { return (x * b.x + y * b.y) + z * b.z; }
    vec3 cross(const vec3& b) const { return vec3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }

    static vec3 min(const vec3& a, const vec3& b);
    static vec3 max(const vec3& a, const vec3& b);

    // "[x, y, z]" with five significant digits in the default notation.
    std::string toString() const;

    static const vec3 zero;
    static const vec3 unitX;
    static const vec3 unitY;
    static const vec3 unitZ;
};

inline vec3 operator+(const vec3& a, const vec3& b) { return vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline vec3 operator-(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline vec3 operator*(const vec3& v, double s) { return vec3(v.x * s, v.y * s, v.z * s); }
inline vec3 operator*(double s, const vec3& v) { return vec3(s * v.x, s * v.y, s * v.z); }
inline vec3 operator/(const vec3& v, double s) { return vec3(v.x / s, v.y / s, v.z / s); }

inline double dot(const vec3& a, const vec3& b) { return a.dot(b); }
inline vec3 cross(const vec3& a, const vec3& b) { return a.cross(b); }
// The plain sum x + y + z, without absolute values: barycentric weights are divided by it.
inline double L1(const vec3& v) { return v.x + v.y + v.z; }
double L2(const vec3& v);
double length(const vec3& v);
// No test for zero length: the zero vector gives NaN components.
vec3 normalize(const vec3& v);
// The unit vector along v, or the zero vector when v has no positive length (zero or undefined):
// for callers that must survive a degenerate direction.
vec3 unitOrZero(const vec3& v);
double clamp(double value, double lo, double hi);
// acos of the unclamped cosine, in radians.
double angleBetween(const vec3& a, const vec3& b);
// The polar angle of (x, y) in [0, 2*pi), with the truncated constants the lattice code relies on.
double vec2polar(const vec3& v);
// Lexicographic a < b.
bool less(const vec3& a, const vec3& b);

// Writes "x y z" in fixed notation with three decimals and leaves the stream in that format.
std::ostream& operator<<(std::ostream& out, const vec3& v);

} // namespace Rivel
