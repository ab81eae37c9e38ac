/*
 * Linear RGB colour value type holding three floats, with per-channel arithmetic, channel indexing
 * and reductions to one number. The binary operators take their left operand by value and reuse
 * the compound assignments, so both forms always agree. The free helpers clamp and complement each
 * build a new colour channel by channel and leave their argument untouched.
 */
#pragma once
// The renderer's colour: three linear floats.
#include <algorithm>

namespace ZephraUtils {

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
    constexpr explicit Color(float v) : r(v), g(v), b(v) {}

    // Index 0 gives r, 1 gives g, and any other index, including 3 or -1, gives b.
    constexpr float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
    constexpr float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }

    constexpr Color& operator+=(const Color& o) { r += o.r; g += o.g; b += o.b; return *this; }
    constexpr Color& operator-=(const Color& o) { r -= o.r; g -= o.g; b -= o.b; return *this; }
    constexpr Color& operator*=(const Color& o) { r *= o.r; g *= o.g; b *= o.b; return *this; }
    constexpr Color& operator*=(float s) { r *= s; g *= s; b *= s; return *this; }
    // Divides by multiplying with the reciprocal, so dividing by 4 scales every channel by 0.25.
    constexpr Color& operator/=(float s) { return *this *= 1.0f / s; }

    constexpr float sum() const { return r + g + b; }
    constexpr float average() const { return (r + g + b) * (1.0f / 3.0f); }
    constexpr float maxComponent() const { return std::max(std::max(r, g), b); }
    // Compares exactly, so a channel of 1e-9 already counts as not black.
    constexpr bool isBlack() const { return r == 0.0f && g == 0.0f && b == 0.0f; }
    constexpr bool operator==(const Color&) const = default;
};

constexpr Color operator+(Color a, const Color& b) { return a += b; }
constexpr Color operator-(Color a, const Color& b) { return a -= b; }
constexpr Color operator*(Color a, const Color& b) { return a *= b; }
constexpr Color operator*(Color a, float s) { return a *= s; }
constexpr Color operator*(float s, Color a) { return a *= s; }
constexpr Color operator/(Color a, float s) { return a /= s; }

// Each channel limited to [lo, hi].
constexpr Color clamp(const Color& c, float lo, float hi) {
    return {std::clamp(c.r, lo, hi), std::clamp(c.g, lo, hi), std::clamp(c.b, lo, hi)};
}
// max(0, 1 - c) per channel: the opacity that goes with a transparency and back.
constexpr Color complement(const Color& c) {
    // Negative results are cut to zero, so (0.25, 1, 1.5) becomes (0.75, 0, 0).
    return {std::max(0.0f, 1.0f - c.r), std::max(0.0f, 1.0f - c.g), std::max(0.0f, 1.0f - c.b)};
}

} // namespace ZephraUtils
