// Named RGB colour systems, built from the published chromaticities of their
// primaries and white points.

#include "shadinglang/stdlib/color.h"

#include <array>

namespace zosl::stdlib {

namespace {

// Holds the CIE (x, y) of the red, green and blue primaries, then of the white point, all in
// double precision.
struct Chromaticities {
    const char* name;
    double xr, yr, xg, yg, xb, yb, xw, yw;
};

// D65 as the classic colour-system tables give it.
constexpr double kD65x = 0.3127, kD65y = 0.3291;
// D60 white, used by both ACES systems.
constexpr double kD60x = 0.32168, kD60y = 0.33767;

// Index 0 is what rec709() returns, and lookup takes the first matching name. Several rows share
// identical numbers under different names and so build identical matrices.
constexpr Chromaticities kSystems[] = {
    {"Rec709", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65x, kD65y},
    {"sRGB", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65x, kD65y},
    {"HDTV", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65x, kD65y},
    {"NTSC", 0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.3101, 0.3162},
    {"EBU", 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65x, kD65y},
    {"PAL", 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65x, kD65y},
    {"SECAM", 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65x, kD65y},
    {"SMPTE", 0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y},
    {"CIE", 0.7355, 0.2645, 0.2658, 0.7243, 0.1669, 0.0085, 1.0 / 3.0, 1.0 / 3.0},
    {"AdobeRGB", 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, kD65x, kD65y},
    {"Rec2020", 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65x, kD65y},
    {"ACES2065-1", 0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.0770, kD60x, kD60y},
    {"ACEScg", 0.713, 0.293, 0.165, 0.830, 0.128, 0.044, kD60x, kD60y},
};
constexpr int kSystemCount = int(std::size(kSystems));

using D3 = std::array<std::array<double, 3>, 3>;

double det(const D3& m)
{
    // Cofactor expansion along the first row.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

D3 inverse(const D3& m)
{
    double d = det(m);
    D3 r{};
    // Each entry is a cofactor of the transposed matrix over the determinant. The cyclic (i+1)%3,
    // (i+2)%3 indexing supplies the cofactor signs without explicit negation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = (m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3]
                       - m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3])
                      / d;
    return r;
}

// Columns are the XYZ of the primaries, scaled so RGB (1,1,1) is the white
// point with Y = 1.
D3 rgbToXyz(const Chromaticities& c)
{
    // Turns a chromaticity into XYZ with Y = 1: D65 (0.3127, 0.3291) gives about (0.9502, 1,
    // 1.0884).
    auto xyz = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y}; };
    auto r = xyz(c.xr, c.yr), g = xyz(c.xg, c.yg), b = xyz(c.xb, c.yb), w = xyz(c.xw, c.yw);
    D3 m{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
    D3 inv = inverse(m);
    for (int j = 0; j < 3; ++j) {
        // s is primary j's weight in m⁻¹·w; scaling column j by it makes m·(1,1,1) equal the white
        // point.
        double s = inv[j][0] * w[0] + inv[j][1] * w[1] + inv[j][2] * w[2];
        for (int i = 0; i < 3; ++i)
            m[i][j] *= s;
    }
    return m;
}

void store(const D3& m, Matrix3& out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = float(m[i][j]);
}

std::array<ColorSystem, kSystemCount> buildSystems()
{
    std::array<ColorSystem, kSystemCount> out{};
    for (int i = 0; i < kSystemCount; ++i) {
        D3 toXyz = rgbToXyz(kSystems[i]);
        // Inverting in double before both matrices are rounded to float keeps the two stored
        // matrices consistent.
        D3 fromXyz = inverse(toXyz);
        out[i].name = kSystems[i].name;
        store(toXyz, out[i].rgbToXyz);
        store(fromXyz, out[i].xyzToRgb);
    }
    return out;
}

const std::array<ColorSystem, kSystemCount>& systems()
{
    // The function-local static builds the table once on first use. Pointers returned by
    // colorSystemNamed stay valid for the rest of the program.
    static const std::array<ColorSystem, kSystemCount> all = buildSystems();
    return all;
}

}  // namespace

const ColorSystem* colorSystemNamed(std::string_view name)
{
    // Comparison is exact and case-sensitive: "Rec709" matches, "rec709" returns null.
    for (const ColorSystem& cs : systems())
        if (name == cs.name)
            return &cs;
    return nullptr;
}

const ColorSystem& rec709() { return systems()[0]; }

}  // namespace zosl::stdlib
