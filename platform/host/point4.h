/*
 * Point4 is a constexpr value type of four floats with componentwise add, subtract and scale, and
 * defaulted equality.
 */
#pragma once
// Point4: a four-component float vector.
class Point4 {
public:
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Point4() = default;
    constexpr Point4(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
    // Indices 0 to 2 pick x, y and z; any other value, negative included, picks w.
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr Point4 operator+(const Point4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Point4 operator-(const Point4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Point4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    constexpr bool operator==(const Point4&) const = default;
};
