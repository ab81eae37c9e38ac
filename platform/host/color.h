/*
 * Defines float RGB and RGBA colours with component-wise arithmetic. Color converts implicitly to
 * Point3 and AColor to Point4, while the reverse directions and AColor-to-Color must be written
 * explicitly, so alpha is never dropped silently.
 */
#pragma once
// Color (RGB) and AColor (RGB with alpha): the host's float colours, as texture
// maps and materials return them.
#include "platform/host/point3.h"
#include "platform/host/point4.h"

class Color {
public:
    float r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(float R, float G, float B) : r(R), g(G), b(B) {}
    // Narrows each double to float, so colours built from double expressions still use three-float
    // storage.
    constexpr Color(double R, double G, double B) : r(float(R)), g(float(G)), b(float(B)) {}
    explicit constexpr Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    constexpr operator Point3() const { return {r, g, b}; }

    // Index 0 is r and 1 is g; any other index, negative ones included, yields b.
    constexpr float& operator[](int i) { return i == 0 ? r : i == 1 ? g : b; }
    constexpr float operator[](int i) const { return i == 0 ? r : i == 1 ? g : b; }
    constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b}; }
    // Multiplies channel by channel, e.g. (1, 0.5, 0.2) * (0.5, 0.5, 1) gives (0.5, 0.25, 0.2).
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr Color operator*(float f) const { return {r * f, g * f, b * f}; }
    constexpr Color& operator+=(const Color& o) { r += o.r; g += o.g; b += o.b; return *this; }
    constexpr Color& operator*=(float f) { r *= f; g *= f; b *= f; return *this; }
    constexpr bool operator==(const Color&) const = default;
    constexpr void Black() { r = g = b = 0; }
    constexpr void White() { r = g = b = 1; }
};

inline constexpr Color operator*(float f, const Color& c) { return c * f; }

class AColor {
public:
    float r = 0, g = 0, b = 0, a = 0;
    // A default AColor has alpha 0, whereas the component and Color constructors default alpha to
    // 1.
    constexpr AColor() = default;
    constexpr AColor(float R, float G, float B, float A = 1.0f) : r(R), g(G), b(B), a(A) {}
    constexpr AColor(const Color& c, float A = 1.0f) : r(c.r), g(c.g), b(c.b), a(A) {}
    explicit constexpr AColor(const Point4& p) : r(p.x), g(p.y), b(p.z), a(p.w) {}
    constexpr operator Point4() const { return {r, g, b, a}; }
    // Drops alpha, which is why the conversion must be written out.
    explicit constexpr operator Color() const { return {r, g, b}; }

    // Indices 0 to 2 give r, g and b; any other index yields a.
    constexpr float& operator[](int i) { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
    constexpr float operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
    constexpr AColor operator+(const AColor& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr AColor operator-(const AColor& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    // Scales alpha together with the colour channels, unlike a Color scaled and then given alpha.
    constexpr AColor operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
    constexpr AColor& operator+=(const AColor& o) { r += o.r; g += o.g; b += o.b; a += o.a; return *this; }
    constexpr bool operator==(const AColor&) const = default;
};

inline constexpr AColor operator*(float f, const AColor& c) { return c * f; }
