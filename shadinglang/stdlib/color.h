#pragma once
// Colour spaces the language names, and the colour functions. Colours are
// linear RGB with Rec.709 primaries and a D65 white point.

#include "shadinglang/stdlib/dual.h"

#include <cstdint>
#include <string_view>

namespace zosl::stdlib {

enum class ColorSpace : uint8_t { RGB, HSV, HSL, YIQ, XYZ, xyY, sRGB };

// "rgb"/"RGB"/"linear", "hsv", "hsl", "YIQ", "XYZ", "xyY", "sRGB"; false if
// unknown.
bool colorSpaceFromName(std::string_view name, ColorSpace& space);

Vec3 toRGB(ColorSpace from, const Vec3& c);
Vec3 fromRGB(ColorSpace to, const Vec3& rgb);
Dual3 toRGB(ColorSpace from, const Dual3& c);
Dual3 fromRGB(ColorSpace to, const Dual3& rgb);

inline Vec3 transformc(ColorSpace from, ColorSpace to, const Vec3& c) { return fromRGB(to, toRGB(from, c)); }
inline Dual3 transformc(ColorSpace from, ColorSpace to, const Dual3& c) { return fromRGB(to, toRGB(from, c)); }

// The Y of XYZ: the luminance weights of the RGB primaries.
float luminance(const Vec3& c);
Dualf luminance(const Dual3& c);

// Emission of a black body at the given temperature in kelvin, as RGB.
Vec3 blackbody(float kelvin);
// The RGB colour closest to a pure spectral colour of the given wavelength.
Vec3 wavelength_color(float nanometres);

}  // namespace zosl::stdlib
