#include "shadinglang/stdlib/color.h"

#include "shadinglang/stdlib/math.h"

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

// RGB -> XYZ for Rec.709 primaries with the D65 white point at (0.3127, 0.3291),
// derived from the chromaticities; XYZ -> RGB is its exact inverse.
constexpr M3 kRGBtoXYZ = {{{0.412135323f, 0.357675003f, 0.180356796f},
                           {0.212507276f, 0.715350005f, 0.072142719f},
                           {0.019318843f, 0.119225001f, 0.949879128f}}};
constexpr M3 kXYZtoRGB = {{{3.242978965f, -1.538336176f, -0.498919841f},
                           {-0.968997953f, 1.875491982f, 0.041544524f},
                           {0.055668324f, -0.204117189f, 1.057698163f}}};

// NTSC YIQ, with the customary published inverse.
constexpr M3 kRGBtoYIQ = {{{0.299f, 0.587f, 0.114f}, {0.596f, -0.275f, -0.321f}, {0.212f, -0.523f, 0.311f}}};
constexpr M3 kYIQtoRGB = {{{1.0f, 0.9557f, 0.6199f}, {1.0f, -0.2716f, -0.6469f}, {1.0f, -1.1082f, 1.7051f}}};

Vec3 mulMatrix(const M3& m, const Vec3& c)
{
    return Vec3(m[0][0] * c.x + m[0][1] * c.y + m[0][2] * c.z, m[1][0] * c.x + m[1][1] * c.y + m[1][2] * c.z,
                m[2][0] * c.x + m[2][1] * c.y + m[2][2] * c.z);
}
Dual3 mulMatrix(const M3& m, const Dual3& c) { return {mulMatrix(m, c.val), mulMatrix(m, c.dx), mulMatrix(m, c.dy)}; }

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
    if (value(s) == 0.0f) {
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
V toRgbImpl(ColorSpace from, const V& c)
{
    S r(0.0f), g(0.0f), b(0.0f);
    switch (from) {
    case ColorSpace::RGB: return c;
    case ColorSpace::HSV: hsvToRgb(part(c, 0), part(c, 1), part(c, 2), r, g, b); break;
    case ColorSpace::HSL: hslToRgb(part(c, 0), part(c, 1), part(c, 2), r, g, b); break;
    case ColorSpace::YIQ: return mulMatrix(kYIQtoRGB, c);
    case ColorSpace::XYZ: return mulMatrix(kXYZtoRGB, c);
    case ColorSpace::xyY: {
        // (x, y, Y) -> (X, Y, Z) = (x Y / y, Y, (1 - x - y) Y / y)
        S x = part(c, 0), y = part(c, 1), Y = part(c, 2);
        if (value(y) == 0.0f)
            return V(Vec3(0.0f));
        S k = Y / y;
        return mulMatrix(kXYZtoRGB, build(x * k, Y, (1.0f - x - y) * k));
    }
    case ColorSpace::sRGB:
        return build(srgbDecode(part(c, 0)), srgbDecode(part(c, 1)), srgbDecode(part(c, 2)));
    }
    return build(r, g, b);
}

template <class V, class S>
V fromRgbImpl(ColorSpace to, const V& c)
{
    S a(0.0f), b(0.0f), d(0.0f);
    switch (to) {
    case ColorSpace::RGB: return c;
    case ColorSpace::HSV: rgbToHsv(part(c, 0), part(c, 1), part(c, 2), a, b, d); break;
    case ColorSpace::HSL: rgbToHsl(part(c, 0), part(c, 1), part(c, 2), a, b, d); break;
    case ColorSpace::YIQ: return mulMatrix(kRGBtoYIQ, c);
    case ColorSpace::XYZ: return mulMatrix(kRGBtoXYZ, c);
    case ColorSpace::xyY: {
        V xyz = mulMatrix(kRGBtoXYZ, c);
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

Vec3 toRGB(ColorSpace from, const Vec3& c) { return toRgbImpl<Vec3, float>(from, c); }
Vec3 fromRGB(ColorSpace to, const Vec3& rgb) { return fromRgbImpl<Vec3, float>(to, rgb); }
Dual3 toRGB(ColorSpace from, const Dual3& c) { return toRgbImpl<Dual3, Dualf>(from, c); }
Dual3 fromRGB(ColorSpace to, const Dual3& rgb) { return fromRgbImpl<Dual3, Dualf>(to, rgb); }

float luminance(const Vec3& c) { return kRGBtoXYZ[1][0] * c.x + kRGBtoXYZ[1][1] * c.y + kRGBtoXYZ[1][2] * c.z; }
Dualf luminance(const Dual3& c) { return {luminance(c.val), luminance(c.dx), luminance(c.dy)}; }

// ---- spectra ----

namespace {

// Piecewise Gaussian fit of the CIE 1931 2-degree colour-matching functions
// (Wyman, Sloan and Shirley, JCGT 2013), accurate to about 1% and smooth.
float lobe(float lambda, float mu, float s1, float s2)
{
    float t = (lambda - mu) / (lambda < mu ? s1 : s2);
    return std::exp(-0.5f * t * t);
}

Vec3 cieXYZ(float lambda)
{
    float x = 1.056f * lobe(lambda, 599.8f, 37.9f, 31.0f) + 0.362f * lobe(lambda, 442.0f, 16.0f, 26.7f) -
              0.065f * lobe(lambda, 501.1f, 20.4f, 26.2f);
    float y = 0.821f * lobe(lambda, 568.8f, 46.9f, 40.5f) + 0.286f * lobe(lambda, 530.9f, 16.3f, 31.1f);
    float z = 1.217f * lobe(lambda, 437.0f, 11.8f, 36.0f) + 0.681f * lobe(lambda, 459.0f, 26.0f, 13.8f);
    return Vec3(x, y, z);
}

// Spectral radiant exitance of a black body, W / (m^2 nm), at lambda nm;
// summed against the colour-matching functions it gives XYZ in W/m^2.
double planck(double lambdaNm, double kelvin)
{
    constexpr double h = 6.62607015e-34, c = 2.99792458e8, k = 1.380649e-23;
    double l = lambdaNm * 1e-9;
    double e = std::exp(h * c / (l * k * kelvin));
    return 2.0 * M_PI * h * c * c / (l * l * l * l * l * (e - 1.0)) * 1e-9;
}

}  // namespace

Vec3 blackbody(float kelvin)
{
    if (!(kelvin > 0.0f))
        return Vec3(0.0f);
    double X = 0, Y = 0, Z = 0;
    for (int lambda = 380; lambda <= 780; lambda += 5) {
        double p = planck(lambda, kelvin) * 5.0;
        Vec3 cmf = cieXYZ(float(lambda));
        X += p * cmf.x;
        Y += p * cmf.y;
        Z += p * cmf.z;
    }
    // Deep red temperatures fall outside the RGB gamut; emission is never negative.
    Vec3 rgb = mulMatrix(kXYZtoRGB, Vec3(float(X), float(Y), float(Z)));
    return Vec3(std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f));
}

Vec3 wavelength_color(float nanometres)
{
    // Scaled so the brightest spectral colour (orange-red) peaks near 1.
    constexpr float kScale = 0.4f;
    Vec3 rgb = mulMatrix(kXYZtoRGB, cieXYZ(nanometres)) * kScale;
    // Spectral colours lie outside the RGB gamut: drop the negative lobes.
    return Vec3(std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f));
}

}  // namespace zosl::stdlib
