/*
 * Point2 is a constexpr value type with componentwise add, subtract and scale, and defaulted
 * equality.
 */
#pragma once
// Point2: a two-component float vector (texture coordinates, screen positions).
#include <cmath>

class Point2 {
public:
    float x = 0, y = 0;
    constexpr Point2() = default;
    constexpr Point2(float X, float Y) : x(X), y(Y) {}
    // Any index other than 0, negative ones included, selects y.
    constexpr float& operator[](int i) { return i == 0 ? x : y; }
    constexpr float operator[](int i) const { return i == 0 ? x : y; }
    constexpr Point2 operator+(const Point2& o) const { return {x + o.x, y + o.y}; }
    constexpr Point2 operator-(const Point2& o) const { return {x - o.x, y - o.y}; }
    constexpr Point2 operator*(float f) const { return {x * f, y * f}; }
    constexpr bool operator==(const Point2&) const = default;
    // Euclidean length, e.g. (3, 4) gives 5.
    float Length() const { return std::sqrt(x * x + y * y); }
};
