/*
 * Point3 is a constexpr float vector with componentwise arithmetic and defaulted equality. The
 * free functions below add dot and cross products and forward Length and Normalize to the members.
 */
#pragma once
// Point3: the host's three-component float vector (positions, normals, UVW).
#include <cmath>

class Point3 {
public:
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
    // Doubles are narrowed to float, so precision beyond float is lost.
    constexpr Point3(double X, double Y, double Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    // Reads v[0], v[1] and v[2], so the caller must supply at least three floats.
    explicit constexpr Point3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    // Index 0 is x and 1 is y; every other value, negative included, is z.
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    constexpr Point3& operator+=(const Point3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Point3& operator-=(const Point3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    constexpr bool operator==(const Point3&) const = default;

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    // A zero vector is returned unchanged instead of being divided by zero; e.g. (0, 3, 4) has
    // length 5 and becomes (0, 0.6, 0.8).
    Point3 Normalize() const { float l = Length(); return l > 0 ? *this / l : *this; }
};

inline constexpr Point3 operator*(float f, const Point3& p) { return p * f; }
inline constexpr float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// E.g. (1, 0, 0) crossed with (0, 1, 0) gives (0, 0, 1).
inline constexpr Point3 CrossProd(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Point3& p) { return p.Length(); }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
