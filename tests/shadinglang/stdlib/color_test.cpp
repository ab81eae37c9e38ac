/*
 * Checks the standard library's colour code: named colour spaces converted to and from RGB against
 * printed reference values, round trips through each space, derivatives carried through the Dual3
 * forms, named colour systems built from their chromaticities, and the black-body and wavelength
 * helpers. Two small helpers, spaceOf and expectColor, turn a space name into a ColorSpace and
 * compare vectors one component at a time, and every test uses them. The tests share no state and
 * do not depend on one another's order.
 */
#include "shadinglang/stdlib/color.h"

#include <gtest/gtest.h>

#include <random>

namespace zosl::stdlib {
namespace {

// On an unknown name the failure is recorded, and the value-initialised ColorSpace is returned so
// that the case still runs and fails on its numbers.
ColorSpace spaceOf(const char* name)
{
    ColorSpace s{};
    EXPECT_TRUE(colorSpaceFromName(name, s)) << name;
    return s;
}

// The tolerance is absolute and applies to each component on its own. It is not relative and it is
// not a vector distance.
void expectColor(const Vec3& a, const Vec3& b, float eps, const char* what)
{
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Conversions as shaders print them (three decimals or %g).
TEST(StdlibColor, KnownConversions)
{
    struct Case {
        const char* space;
        bool fromRgb;
        Vec3 in, out;
        float eps;
    };
    // c is (0.5, 1, 0). Its hue lands exactly on a quarter turn, so HSV and HSL both give 0.25 for
    // the hue.
    const Vec3 c(0.5f, 1.0f, 0.0f), grey(0.5f);
    const Case cases[] = {
        {"hsv", true, c, Vec3(0.25f, 1.0f, 1.0f), 5e-4f},
        {"hsv", true, grey, Vec3(0.0f, 0.0f, 0.5f), 5e-4f},
        {"hsl", true, c, Vec3(0.25f, 1.0f, 0.5f), 5e-4f},
        {"YIQ", true, c, Vec3(0.737f, 0.023f, -0.417f), 5e-4f},
        {"XYZ", true, c, Vec3(0.564f, 0.822f, 0.129f), 5e-4f},
        {"xyY", true, c, Vec3(0.372f, 0.543f, 0.822f), 5e-4f},
        {"xyY", true, grey, Vec3(0.313f, 0.329f, 0.5f), 5e-4f},
        {"sRGB", true, c, Vec3(0.735f, 1.0f, 0.0f), 5e-4f},
        {"sRGB", false, c, Vec3(0.214f, 1.0f, 0.0f), 5e-4f},
        {"hsv", false, Vec3(0.1f, 0.2f, 0.5f), Vec3(0.5f, 0.46f, 0.4f), 1e-5f},
        {"hsv", false, Vec3(0.5f, 1.0f, 0.5f), Vec3(0.0f, 0.5f, 0.5f), 1e-5f},
        {"hsl", false, Vec3(0.0f, 0.0f, 0.5f), Vec3(0.5f), 1e-5f},
        {"hsl", false, Vec3(0.5f, 1.0f, 0.1f), Vec3(0.0f, 0.2f, 0.2f), 1e-5f},
        // A negative saturation is grey, not a colour of the opposite hue.
        {"hsv", false, Vec3(0.5f, -0.5f, 0.8f), Vec3(0.8f), 1e-6f},
        {"YIQ", false, Vec3(0.5f, 0.25f, 0.25f), Vec3(0.8939f, 0.270375f, 0.649225f), 1e-5f},
        {"XYZ", false, Vec3(0.25f, 0.5f, 0.25f), Vec3(-0.08315f, 0.7059f, 0.1763f), 1e-4f},
    };
    // fromRgb picks the direction. When it is true the case checks fromRGB(in) == out, and when it
    // is false it checks toRGB(in) == out.
    for (const Case& k : cases) {
        ColorSpace s = spaceOf(k.space);
        expectColor(k.fromRgb ? fromRGB(s, k.in) : toRGB(s, k.in), k.out, k.eps, k.space);
    }
    // In HSL too a negative saturation is no saturation: grey at the lightness.
    for (float l : {0.2f, 0.8f})
        expectColor(toRGB(ColorSpace::HSL, Vec3(0.5f, -0.5f, l)), Vec3(l), 0.0f, "hsl, negative saturation");
    // Grey gives back its own value, which means the luminance weights sum to one within 1e-6.
    EXPECT_NEAR(luminance(Vec3(0.5f, 0.75f, 0.75f)), 0.696873f, 1e-6f);
    EXPECT_NEAR(luminance(Vec3(0.5f)), 0.5f, 1e-6f);
    ColorSpace s{};
    EXPECT_FALSE(colorSpaceFromName("spam", s));
    // "linear" is accepted as another name for plain RGB.
    EXPECT_TRUE(colorSpaceFromName("linear", s));
    EXPECT_EQ(s, ColorSpace::RGB);
}

TEST(StdlibColor, RoundTripsThroughEverySpace)
{
    // A fixed seed makes the 200 random colours per space the same on every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.01f, 1.0f);
    for (const char* name : {"rgb", "hsv", "hsl", "YIQ", "XYZ", "xyY", "sRGB"}) {
        ColorSpace s = spaceOf(name);
        // YIQ's customary inverse is rounded to four places.
        float eps = s == ColorSpace::YIQ ? 1e-4f : 2e-5f;
        for (int i = 0; i < 200; ++i) {
            Vec3 c(unit(rng), unit(rng), unit(rng));
            expectColor(toRGB(s, fromRGB(s, c)), c, eps, name);
            // Transforming a space into itself has to be the identity within the same tolerance as
            // the round trip.
            expectColor(transformc(s, s, c), c, eps, name);
        }
    }
}

TEST(StdlibColor, DerivativesFollowTheTransform)
{
    // A linear space transforms derivatives with its matrix.
    Dual3 uv(Vec3(0.5f), Vec3(1, 0, 0), Vec3(0, 1, 0));
    // The input's dx is (1,0,0), so the dx of the result is the matrix column for red. The dy,
    // which is (0,1,0), picks out the column for green.
    Dual3 yiq = fromRGB(ColorSpace::YIQ, uv);
    expectColor(yiq.dx, Vec3(0.299f, 0.596f, 0.212f), 1e-6f, "YIQ dx");
    expectColor(yiq.dy, Vec3(0.587f, -0.275f, -0.523f), 1e-6f, "YIQ dy");
    Dual3 srgb = fromRGB(ColorSpace::sRGB, uv);
    // Only red varies in dx, so the result is the slope of the sRGB encoding curve at 0.5 (about
    // 0.659) in x, and zero elsewhere.
    expectColor(srgb.dx, Vec3(0.659f, 0, 0), 5e-4f, "sRGB dx");

    // The non-linear ones agree with finite differences.
    for (const char* name : {"hsv", "hsl", "xyY"}) {
        ColorSpace s = spaceOf(name);
        // dy is zero here, so only dx is compared, in both directions.
        Dual3 c(Vec3(0.3f, 0.8f, 0.45f), Vec3(0.1f, -0.2f, 0.05f), Vec3(0.0f));
        const float h = 1e-3f;
        // This is a central difference along dx with h = 1e-3: (f(c + h*dx) - f(c - h*dx)) / 2h.
        Vec3 fd = (fromRGB(s, c.val + c.dx * h) - fromRGB(s, c.val - c.dx * h)) / (2 * h);
        expectColor(fromRGB(s, c).dx, fd, 2e-3f, name);
        Vec3 back = (toRGB(s, c.val + c.dx * h) - toRGB(s, c.val - c.dx * h)) / (2 * h);
        expectColor(toRGB(s, c).dx, back, 2e-3f, name);
    }
}

// Named colour systems: RGB means their primaries, white stays white.
TEST(StdlibColor, ColorSystemsFromTheirChromaticities)
{
    // The overload with a system argument converts using that system's primaries instead of the
    // default Rec709.
    const ColorSystem* aces = colorSystemNamed("ACEScg");
    ASSERT_NE(aces, nullptr);
    expectColor(fromRGB(ColorSpace::XYZ, Vec3(0.1f, 0.7f, 0.2f), *aces), Vec3(0.191286f, 0.509818f, 0.204353f),
                2e-6f, "ACEScg to XYZ");
    expectColor(fromRGB(ColorSpace::XYZ, Vec3(1.0f, 0.0f, 0.0f)), Vec3(0.412135f, 0.212507f, 0.019319f), 2e-6f,
                "Rec709 red");
    for (const char* name : {"Rec709", "sRGB", "NTSC", "EBU", "SMPTE", "CIE", "AdobeRGB", "ACES2065-1", "ACEScg"}) {
        const ColorSystem* cs = colorSystemNamed(name);
        ASSERT_NE(cs, nullptr) << name;
        // Every listed system maps RGB white (1,1,1) to luminance 1, and XYZ round trips in each
        // of them.
        EXPECT_NEAR(luminance(Vec3(1.0f), *cs), 1.0f, 1e-5f) << name;
        expectColor(toRGB(ColorSpace::XYZ, fromRGB(ColorSpace::XYZ, Vec3(0.2f, 0.5f, 0.9f), *cs), *cs),
                    Vec3(0.2f, 0.5f, 0.9f), 2e-5f, name);
    }
    // Lookup is by exact name, so "Rec.709" with a dot finds nothing. rec709() returns the same
    // object that the registry hands out.
    EXPECT_EQ(colorSystemNamed("Rec.709"), nullptr);
    EXPECT_EQ(&rec709(), colorSystemNamed("Rec709"));
}

// Black-body emission in W/m^2: magnitudes and hues of incandescence.
TEST(StdlibColor, Blackbody)
{
    Vec3 warm = blackbody(1500.0f);
    // At 1500 K red dominates. The wide tolerances only pin the magnitudes.
    EXPECT_NEAR(warm.x, 118.0f, 12.0f);
    EXPECT_NEAR(warm.y, 15.7f, 2.0f);
    EXPECT_GE(warm.z, 0.0f);
    Vec3 white = blackbody(6500.0f);
    // At 6500 K the ratios to green stay near 1, which is close to white.
    EXPECT_NEAR(white.x / white.y, 1.06f, 0.05f);
    EXPECT_NEAR(white.z / white.y, 1.05f, 0.05f);
    Vec3 hot = blackbody(10000.0f);
    EXPECT_GT(hot.z, hot.x);
    EXPECT_NEAR(luminance(hot), 6.1e7f, 0.3e7f);
    // Too cold to glow: a faint pure red, never black, so that dividing by
    // the luminance keeps the hue.
    for (float k : {-5.0f, 0.0f, 5.0f, 300.0f, 795.0f}) {
        Vec3 cold = blackbody(k);
        EXPECT_GT(cold.x, 0.0f) << k;
        EXPECT_LT(cold.x, 1e-3f) << k;
        EXPECT_EQ(cold.y, 0.0f) << k;
        EXPECT_EQ(cold.z, 0.0f) << k;
    }
    // Below the glow threshold the faint red does not fall as the temperature rises, comparing 300
    // K against 795 K.
    EXPECT_LE(blackbody(300.0f).x, blackbody(795.0f).x);
}

TEST(StdlibColor, WavelengthColorHues)
{
    // At each of these three wavelengths the dominant channel must exceed five times the larger of
    // the other two.
    Vec3 blue = wavelength_color(450.0f), green = wavelength_color(550.0f), red = wavelength_color(650.0f);
    EXPECT_GT(blue.z, 5.0f * std::max(blue.x, blue.y));
    EXPECT_GT(green.y, 5.0f * std::max(green.x, green.z));
    EXPECT_GT(red.x, 5.0f * std::max(red.y, red.z));
    // One scale in every colour system; the short four-decimal observer table
    // gives 500 nm as (0.0049, 0.323, 0.272).
    const ColorSystem* acescg = colorSystemNamed("ACEScg");
    ASSERT_NE(acescg, nullptr);
    Vec3 cyan = wavelength_color(500.0f, *acescg);
    EXPECT_EQ(cyan.x, 0.0f);
    EXPECT_NEAR(cyan.y, 0.207563f, 1e-6f);
    EXPECT_NEAR(cyan.z, 0.105645f, 1e-6f);
    // Columns 600 and 377 of a 1000-wide strip over 0..1000 nm.
    auto column = [](float x) { return 1000.0f * (x / 999.0f); };
    EXPECT_NEAR(wavelength_color(column(600)).x, 0.983735f, 2e-6f);
    // Below the table the first segment carries on down to 375 nm.
    EXPECT_NEAR(wavelength_color(column(377)).z, 0.00187348f, 1e-8f);
    // Outside 375 to 780 nm the result is black. A negative or NaN wavelength also gives black.
    EXPECT_EQ(wavelength_color(374.9f), Vec3(0.0f));
    EXPECT_EQ(wavelength_color(780.0f), Vec3(0.0f));
    EXPECT_EQ(wavelength_color(900.0f), Vec3(0.0f));
    EXPECT_EQ(wavelength_color(-1.0f), Vec3(0.0f));
    EXPECT_EQ(wavelength_color(NAN), Vec3(0.0f));
}

}  // namespace
}  // namespace zosl::stdlib
