/*
 * Free binary operators copy their left operand and reuse the compound assignments. The two
 * precisions mix only through VectorD's explicit widening constructor, toVector's narrowing, and
 * adding a Vector offset to a VectorD.
 */
#pragma once
// Vectors of the renderer core: single precision for directions and normals,
// double precision for hit points and ray origins.
#include <algorithm>
#include <cmath>

namespace ZephraUtils {

struct Vector {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector() = default;
    constexpr Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // Any index other than 0 or 1 selects z.
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vector operator-() const { return {-x, -y, -z}; }
    constexpr Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vector& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    // Multiplies by the reciprocal, so s = 0 gives infinite or NaN components.
    constexpr Vector& operator/=(float s) { return *this *= 1.0f / s; }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float lengthSqr() const { return x * x + y * y + z * z; }
    // Largest magnitude of the three, e.g. (-3, 2, 1) gives 3.
    constexpr float maxAbsComponent() const {
        return std::max(std::max(x < 0 ? -x : x, y < 0 ? -y : y), z < 0 ? -z : z);
    }
    // Exact component-wise comparison, with no tolerance.
    constexpr bool operator==(const Vector&) const = default;
};

constexpr Vector operator+(Vector a, const Vector& b) { return a += b; }
constexpr Vector operator-(Vector a, const Vector& b) { return a -= b; }
constexpr Vector operator*(Vector a, float s) { return a *= s; }
constexpr Vector operator*(float s, Vector a) { return a *= s; }
constexpr Vector operator/(Vector a, float s) { return a /= s; }
constexpr float dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Each product is widened to double before the sum; Matrix::determinant forms its triple product
// this way.
constexpr double dotD(const Vector& a, const Vector& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
// cross((1,0,0), (0,1,0)) = (0,0,1).
constexpr Vector cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit vector along v; a zero-length vector stays as it is.
inline Vector normalize(const Vector& v) {
    // A NaN length also fails len > 0, so such a vector comes back unchanged as well.
    float len = v.length();
    return len > 0.0f ? v / len : v;
}
// Reflection of d about the (unit) normal n.
constexpr Vector reflect(const Vector& d, const Vector& n) { return d - n * (2.0f * dot(d, n)); }

// Double-precision counterpart for points; it has no dot, cross or length of its own.
struct VectorD {
    double x = 0.0, y = 0.0, z = 0.0;

    constexpr VectorD() = default;
    constexpr VectorD(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    // explicit, so every widening of a Vector to double is written out.
    constexpr explicit VectorD(const Vector& v) : x(v.x), y(v.y), z(v.z) {}

    constexpr double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr VectorD& operator+=(const VectorD& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr VectorD& operator-=(const VectorD& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    // Narrows each component to float, losing precision far from the origin.
    constexpr Vector toVector() const { return {float(x), float(y), float(z)}; }
    constexpr bool operator==(const VectorD&) const = default;
};

constexpr VectorD operator+(VectorD a, const VectorD& b) { return a += b; }
constexpr VectorD operator-(VectorD a, const VectorD& b) { return a -= b; }
constexpr VectorD operator*(const VectorD& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// Offsets a double point by a float vector, each component widened before the addition.
constexpr VectorD operator+(const VectorD& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

} // namespace ZephraUtils
