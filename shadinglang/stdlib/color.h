#pragma once
// Colour spaces the language names, and the colour functions. Colours are
// linear RGB in the shading system's colour system (Rec.709 by default).

#include "shadinglang/stdlib/dual.h"

#include <cstdint>
#include <string_view>

namespace zosl::stdlib {

enum class ColorSpace : uint8_t { RGB, HSV, HSL, YIQ, XYZ, xyY, sRGB };

using Matrix3 = float[3][3];

// The RGB space shading works in, given by the chromaticities of its
// primaries and white point ("Rec709", "ACEScg", ...). It decides what "RGB"
// means to XYZ and xyY, the luminance weights, and the RGB of spectral
// colours and black bodies.
struct ColorSystem {
    const char* name;
    Matrix3 rgbToXyz;
    Matrix3 xyzToRgb;
};

// The system of the given name, null if there is none.
const ColorSystem* colorSystemNamed(std::string_view name);
// Linear Rec.709 primaries with a D65 white: the default.
const ColorSystem& rec709();

// "rgb"/"RGB"/"linear", "hsv", "hsl", "YIQ", "XYZ", "xyY", "sRGB"; false if
// unknown.
bool colorSpaceFromName(std::string_view name, ColorSpace& space);

Vec3 toRGB(ColorSpace from, const Vec3& c, const ColorSystem& cs = rec709());
Vec3 fromRGB(ColorSpace to, const Vec3& rgb, const ColorSystem& cs = rec709());
Dual3 toRGB(ColorSpace from, const Dual3& c, const ColorSystem& cs = rec709());
Dual3 fromRGB(ColorSpace to, const Dual3& rgb, const ColorSystem& cs = rec709());

inline Vec3 transformc(ColorSpace from, ColorSpace to, const Vec3& c, const ColorSystem& cs = rec709())
{
    return fromRGB(to, toRGB(from, c, cs), cs);
}
inline Dual3 transformc(ColorSpace from, ColorSpace to, const Dual3& c, const ColorSystem& cs = rec709())
{
    return fromRGB(to, toRGB(from, c, cs), cs);
}

// The Y of XYZ: the luminance weights of the RGB primaries.
float luminance(const Vec3& c, const ColorSystem& cs = rec709());
Dualf luminance(const Dual3& c, const ColorSystem& cs = rec709());

// Emission of a black body at the given temperature in kelvin, in W/m^2, as RGB.
Vec3 blackbody(float kelvin, const ColorSystem& cs = rec709());
// The RGB colour closest to a pure spectral colour of the given wavelength.
Vec3 wavelength_color(float nanometres, const ColorSystem& cs = rec709());

}  // namespace zosl::stdlib
