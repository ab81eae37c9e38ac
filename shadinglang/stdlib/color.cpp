#include "shadinglang/stdlib/color.h"

#include "shadinglang/stdlib/math.h"
#include "shadinglang/stdlib/cie_observer.h"

#include <array>

namespace zosl::stdlib {

bool colorSpaceFromName(std::string_view name, ColorSpace& space)
{
    struct Entry {
        std::string_view name;
        ColorSpace space;
    };
    static constexpr Entry kNames[] = {
        {"rgb", ColorSpace::RGB}, {"RGB", ColorSpace::RGB}, {"linear", ColorSpace::RGB},
        {"hsv", ColorSpace::HSV}, {"hsl", ColorSpace::HSL}, {"YIQ", ColorSpace::YIQ},
        {"XYZ", ColorSpace::XYZ}, {"xyY", ColorSpace::xyY}, {"sRGB", ColorSpace::sRGB},
    };
    for (const Entry& e : kNames)
        if (e.name == name) {
            space = e.space;
            return true;
        }
    return false;
}

namespace {

using M3 = std::array<std::array<float, 3>, 3>;

// NTSC YIQ, with the customary published inverse.
constexpr M3 kRGBtoYIQ = {{{0.299f, 0.587f, 0.114f}, {0.596f, -0.275f, -0.321f}, {0.212f, -0.523f, 0.311f}}};
constexpr M3 kYIQtoRGB = {{{1.0f, 0.9557f, 0.6199f}, {1.0f, -0.2716f, -0.6469f}, {1.0f, -1.1082f, 1.7051f}}};

template <class M>
Vec3 mulMatrix(const M& m, const Vec3& c)
{
    return Vec3(m[0][0] * c.x + m[0][1] * c.y + m[0][2] * c.z, m[1][0] * c.x + m[1][1] * c.y + m[1][2] * c.z,
                m[2][0] * c.x + m[2][1] * c.y + m[2][2] * c.z);
}
template <class M>
Dual3 mulMatrix(const M& m, const Dual3& c)
{
    return {mulMatrix(m, c.val), mulMatrix(m, c.dx), mulMatrix(m, c.dy)};
}

float part(const Vec3& v, int i) { return v[i]; }
Dualf part(const Dual3& v, int i) { return comp(v, i); }
Vec3 build(float a, float b, float c) { return Vec3(a, b, c); }
Dual3 build(const Dualf& a, const Dualf& b, const Dualf& c) { return make3(a, b, c); }

// Scalar helpers shared by the plain and dual paths.
template <class S>
S fracPart(const S& x)
{
    return x - floor(x);
}

template <class S>
void rgbToHsv(const S& r, const S& g, const S& b, S& h, S& s, S& v)
{
    S mx = max(r, max(g, b));
    S mn = min(r, min(g, b));
    S d = mx - mn;
    v = mx;
    s = value(mx) > 0.0f ? d / mx : S(0.0f);
    if (value(s) <= 0.0f) {
        h = S(0.0f);
        return;
    }
    if (value(r) == value(mx))
        h = (g - b) / d;
    else if (value(g) == value(mx))
        h = 2.0f + (b - r) / d;
    else
        h = 4.0f + (r - g) / d;
    h = h * (1.0f / 6.0f);
    if (value(h) < 0.0f)
        h = h + 1.0f;
}

template <class S>
void hsvToRgb(const S& hIn, const S& s, const S& v, S& r, S& g, S& b)
{
    // No saturation, or a negative one, is grey.
    if (value(s) <= 0.0f) {
        r = g = b = v;
        return;
    }
    S h = 6.0f * fracPart(hIn);
    float i = std::floor(value(h));
    S f = h - i;
    S p = v * (1.0f - s);
    S q = v * (1.0f - s * f);
    S t = v * (1.0f - s * (1.0f - f));
    switch (int(i)) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
}

template <class S>
void rgbToHsl(const S& r, const S& g, const S& b, S& h, S& s, S& l)
{
    S mx = max(r, max(g, b));
    S mn = min(r, min(g, b));
    S sum = mx + mn;
    S d = mx - mn;
    l = 0.5f * sum;
    if (value(d) <= 0.0f) {
        h = s = S(0.0f);
        return;
    }
    s = value(l) <= 0.5f ? d / sum : d / (2.0f - sum);
    S dummy;
    rgbToHsv(r, g, b, h, dummy, dummy);
}

template <class S>
void hslToRgb(const S& h, const S& s, const S& l, S& r, S& g, S& b)
{
    // No saturation, or a negative one, is grey at the lightness, as in HSV.
    if (value(s) <= 0.0f) {
        r = g = b = l;
        return;
    }
    // HSL is HSV with the value and saturation re-expressed.
    S v = value(l) <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    if (value(v) <= 0.0f) {
        r = g = b = S(0.0f);
        return;
    }
    S mn = 2.0f * l - v;
    S sv = (v - mn) / v;
    hsvToRgb(h, sv, v, r, g, b);
}

template <class S>
S srgbEncode(const S& x)
{
    if (value(x) <= 0.0031308f)
        return 12.92f * x;
    return 1.055f * pow(x, S(1.0f / 2.4f)) - 0.055f;
}

template <class S>
S srgbDecode(const S& x)
{
    if (value(x) <= 0.04045f)
        return x * (1.0f / 12.92f);
    return pow((x + 0.055f) * (1.0f / 1.055f), S(2.4f));
}

template <class V, class S>
V toRgbImpl(ColorSpace from, const V& c, const ColorSystem& cs)
{
    S r(0.0f), g(0.0f), b(0.0f);
    switch (from) {
    case ColorSpace::RGB: return c;
    case ColorSpace::HSV: hsvToRgb(part(c, 0), part(c, 1), part(c, 2), r, g, b); break;
    case ColorSpace::HSL: hslToRgb(part(c, 0), part(c, 1), part(c, 2), r, g, b); break;
    case ColorSpace::YIQ: return mulMatrix(kYIQtoRGB, c);
    case ColorSpace::XYZ: return mulMatrix(cs.xyzToRgb, c);
    case ColorSpace::xyY: {
        // (x, y, Y) -> (X, Y, Z) = (x Y / y, Y, (1 - x - y) Y / y)
        S x = part(c, 0), y = part(c, 1), Y = part(c, 2);
        if (value(y) == 0.0f)
            return V(Vec3(0.0f));
        S k = Y / y;
        return mulMatrix(cs.xyzToRgb, build(x * k, Y, (1.0f - x - y) * k));
    }
    case ColorSpace::sRGB:
        return build(srgbDecode(part(c, 0)), srgbDecode(part(c, 1)), srgbDecode(part(c, 2)));
    }
    return build(r, g, b);
}

template <class V, class S>
V fromRgbImpl(ColorSpace to, const V& c, const ColorSystem& cs)
{
    S a(0.0f), b(0.0f), d(0.0f);
    switch (to) {
    case ColorSpace::RGB: return c;
    case ColorSpace::HSV: rgbToHsv(part(c, 0), part(c, 1), part(c, 2), a, b, d); break;
    case ColorSpace::HSL: rgbToHsl(part(c, 0), part(c, 1), part(c, 2), a, b, d); break;
    case ColorSpace::YIQ: return mulMatrix(kRGBtoYIQ, c);
    case ColorSpace::XYZ: return mulMatrix(cs.rgbToXyz, c);
    case ColorSpace::xyY: {
        V xyz = mulMatrix(cs.rgbToXyz, c);
        S X = part(xyz, 0), Y = part(xyz, 1), Z = part(xyz, 2);
        S sum = X + Y + Z;
        if (value(sum) == 0.0f)
            return V(Vec3(0.0f));
        return build(X / sum, Y / sum, Y);
    }
    case ColorSpace::sRGB:
        return build(srgbEncode(part(c, 0)), srgbEncode(part(c, 1)), srgbEncode(part(c, 2)));
    }
    return build(a, b, d);
}

}  // namespace

Vec3 toRGB(ColorSpace from, const Vec3& c, const ColorSystem& cs) { return toRgbImpl<Vec3, float>(from, c, cs); }
Vec3 fromRGB(ColorSpace to, const Vec3& rgb, const ColorSystem& cs) { return fromRgbImpl<Vec3, float>(to, rgb, cs); }
Dual3 toRGB(ColorSpace from, const Dual3& c, const ColorSystem& cs) { return toRgbImpl<Dual3, Dualf>(from, c, cs); }
Dual3 fromRGB(ColorSpace to, const Dual3& rgb, const ColorSystem& cs)
{
    return fromRgbImpl<Dual3, Dualf>(to, rgb, cs);
}

float luminance(const Vec3& c, const ColorSystem& cs)
{
    const auto& y = cs.rgbToXyz[1];
    return y[0] * c.x + y[1] * c.y + y[2] * c.z;
}
Dualf luminance(const Dual3& c, const ColorSystem& cs)
{
    return {luminance(c.val, cs), luminance(c.dx, cs), luminance(c.dy, cs)};
}

// ---- spectra ----

namespace {

// Spectral radiant exitance of a black body, W / (m^2 nm), at lambda nm;
// summed against the colour-matching functions it gives XYZ in W/m^2.
double planck(double lambdaNm, double kelvin)
{
    constexpr double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
    double l = lambdaNm * 1e-9;
    double e = std::exp(h * c / (l * k * kelvin));
    return 2.0 * M_PI * h * c * c / (l * l * l * l * l * (e - 1.0)) * 1e-9;
}

// Spectral colours and black bodies of low temperature lie outside the RGB
// gamut; light is never negative, so the negative lobes are dropped.
Vec3 positive(const Vec3& c) { return Vec3(std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f)); }

}  // namespace

namespace {

// Planck's spectrum summed against the observer, as RGB without negative lobes.
Vec3 planckRgb(float kelvin, const ColorSystem& cs)
{
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < kCieSamples; ++i) {
        double p = planck(kCieFirstNm + i * kCieStepNm, kelvin) * kCieStepNm;
        Vec3 cmf = cieSample(i);
        X += p * cmf.x;
        Y += p * cmf.y;
        Z += p * cmf.z;
    }
    return positive(mulMatrix(cs.xyzToRgb, Vec3(float(X), float(Y), float(Z))));
}

}  // namespace

Vec3 blackbody(float kelvin, const ColorSystem& cs)
{
    if (std::isnan(kelvin))
        return Vec3(0.0f);
    // Below the Draper point (about 800 K) a body does not visibly glow: its
    // emission is a faint pure red (green and blue are out of gamut), never
    // black, so that its hue stays defined where the spectrum underflows and
    // at or below 0 K.
    constexpr float kDraperPoint = 800.0f, kFaintestRed = 1e-30f;
    if (kelvin < kDraperPoint) {
        float red = kelvin > 0.0f ? planckRgb(kelvin, cs).x : 0.0f;
        return Vec3(std::max(red, kFaintestRed), 0.0f, 0.0f);
    }
    return planckRgb(kelvin, cs);
}

// One scale for every colour system, so a wavelength keeps its brightness
// when the rendering system changes: 2.52 is about the brightest channel any
// spectral colour reaches in Rec.709 (red, near 605 nm).
Vec3 wavelength_color(float nanometres, const ColorSystem& cs)
{
    constexpr float kSpectralScale = 1.0f / 2.52f;
    return positive(mulMatrix(cs.xyzToRgb, cieColorMatch(nanometres)) * kSpectralScale);
}

}  // namespace zosl::stdlib
