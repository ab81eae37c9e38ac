// The host's texture maps through their UV generators: tiling, offset, rotation,
// wrapping; Checker's pattern and Bitmap's bilinear lookups.
#include <gtest/gtest.h>

#include <filesystem>

#include <OpenImageIO/imageio.h>

#include "platform/host/bitmaptex.h"
#include "platform/host/checker.h"
#include "platform/host/mapsampler.h"
#include "platform/host/paramblock.h"
#include "platform/host/shadecontext.h"
#include "platform/host/stduvgen.h"
#include "tests/scratch_dir.h"

namespace {

// A shade context at fixed texture coordinates.
class UVContext : public ShadeContext {
public:
    // du and dv default to 0 for lookups that do not need filter widths.
    UVContext(float u, float v, float du = 0, float dv = 0) : uvw_(u, v, 0.f), duvw_(du, dv, 0.f) {}
    // The same coordinates are returned whatever channel is asked for.
    Point3 UVW(int) override { return uvw_; }
    Point3 DUVW(int) override { return duvw_; }

private:
    Point3 uvw_, duvw_;
};

// Records where the generator asked it to sample.
struct Probe : MapSampler {
    // -1 means "not sampled"; the unwrapped case below relies on that value staying unchanged.
    float u = -1, v = -1, du = -1, dv = -1;
    bool filtered = false;
    // Sample clears filtered, so one probe can show which path the last EvalUVMap took.
    AColor Sample(ShadeContext&, float U, float V) override { u = U; v = V; filtered = false; return {1.f, 1.f, 1.f, 1.f}; }
    AColor SampleFilter(ShadeContext&, float U, float V, float DU, float DV) override {
        u = U; v = V; du = DU; dv = DV; filtered = true;
        return {1.f, 1.f, 1.f, 1.f};
    }
};

TEST(StdUVGen, TilingOffsetRotationAndWrap) {
    StdUVGen gen;
    Probe probe;
    UVContext sc(0.3f, 0.6f, 0.01f, 0.02f);
    // TRUE asks for a filtered lookup; a generator left at its defaults passes the coordinates and
    // widths through unchanged.
    gen.EvalUVMap(sc, &probe, TRUE);
    EXPECT_TRUE(probe.filtered);
    EXPECT_FLOAT_EQ(probe.u, 0.3f);
    EXPECT_FLOAT_EQ(probe.v, 0.6f);
    EXPECT_FLOAT_EQ(probe.du, 0.01f);

    gen.SetUScl(2.0f, 0);
    gen.SetVScl(3.0f, 0);
    gen.SetUOffs(0.25f, 0);
    gen.EvalUVMap(sc, &probe, FALSE);
    EXPECT_FALSE(probe.filtered);
    EXPECT_NEAR(probe.u, 0.85f, 1e-6);  // 0.3 * 2 + 0.25
    EXPECT_NEAR(probe.v, 0.8f, 1e-6);   // 0.6 * 3 = 1.8, wrapped
    gen.EvalUVMap(sc, &probe, TRUE);
    EXPECT_NEAR(probe.du, 0.02f, 1e-7);
    // Widths scale with tiling but ignore offset: 0.01 × 2 = 0.02 and 0.02 × 3 = 0.06.
    EXPECT_NEAR(probe.dv, 0.06f, 1e-7);

    // Without wrapping a point outside the unit square is not sampled.
    gen.SetTextureTiling(0);
    // Reset so that an unchanged -1 proves the sampler was never called.
    probe.u = -1;
    // v = 0.6 × 3 = 1.8 lies outside the unit square, so the result is transparent black.
    EXPECT_EQ(gen.EvalUVMap(sc, &probe, FALSE), AColor(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(probe.u, -1.0f);
    EXPECT_EQ(gen.GetTextureTiling(), 0);

    // A quarter turn about the centre takes (1, 0.5) to (0.5, 1).
    StdUVGen turn;
    turn.SetWAng(90.0f, 0);
    UVContext edge(1.0f, 0.5f);
    Point2 uv, duv;
    // GetUV returns the transformed coordinates without sampling anything.
    turn.GetUV(edge, uv, duv);
    EXPECT_NEAR(uv.x, 0.5f, 1e-6);
    EXPECT_NEAR(uv.y, 1.0f, 1e-6);
}

TEST(Checker, AlternatesItsColoursInTwoByTwoCells) {
    Checker checker;
    // color1 is red and color2 is blue; each cell covers half the unit square on each axis.
    checker.GetParamBlock(0)->SetValue(Checker::color1, 0, Color(1.f, 0.f, 0.f));
    checker.GetParamBlock(0)->SetValue(Checker::color2, 0, Color(0.f, 0.f, 1.f));
    struct Case {
        float u, v;
        Color expected;
    };
    const Case cases[] = {{0.25f, 0.25f, {1.f, 0.f, 0.f}}, {0.75f, 0.25f, {0.f, 0.f, 1.f}},
                          {0.25f, 0.75f, {0.f, 0.f, 1.f}}, {0.75f, 0.75f, {1.f, 0.f, 0.f}},
                          {1.25f, 0.25f, {1.f, 0.f, 0.f}}};  // wrapped back into the square
    for (const Case& c : cases) {
        UVContext sc(c.u, c.v);
        EXPECT_EQ(checker.EvalColor(sc), AColor(c.expected, 1.0f)) << c.u << "," << c.v;
    }
    // Tiling the generator doubles the pattern.
    static_cast<StdUVGen*>(checker.GetTheUVGen())->SetUScl(2.0f, 0);
    UVContext sc(0.375f, 0.25f);  // u becomes 0.75
    // 0.75 with v = 0.25 falls in the blue cell.
    EXPECT_EQ(checker.EvalColor(sc), AColor(0.f, 0.f, 1.f, 1.f));
}

TEST(BitmapTex, FiltersBilinearlyBetweenPixelCentres) {
    const auto dir = testScratchDir();
    const std::string file = (dir / "ramp.exr").string();
    // 2 x 2 pixels, top row (0, 0, 0) and (1, 0, 0), bottom row (0, 1, 0) and (1, 1, 1).
    const float pixels[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1};
    // The writer is chosen from the file's extension.
    auto out = OIIO::ImageOutput::create(file);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(file, OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::FLOAT)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels));
    out->close();

    BitmapTex bitmap;
    // Setting the filename loads the image. A width of 2 shows that the load worked; otherwise
    // LastError explains why.
    bitmap.GetParamBlock(0)->SetValue(BitmapTex::filename, 0, std::filesystem::path(file).wstring().c_str());
    ASSERT_EQ(bitmap.Width(), 2) << bitmap.LastError();
    struct Case {
        float u, v;
        AColor expected;
    };
    // v runs upward, so the top row of pixels sits at v = 0.75. The average of the four pixels is
    // (0.5, 0.5, 0.25), and alpha is 1 for a three-channel image.
    const Case cases[] = {
        {0.25f, 0.75f, {0.f, 0.f, 0.f, 1.f}},    // top-left pixel centre
        {0.75f, 0.25f, {1.f, 1.f, 1.f, 1.f}},    // bottom-right pixel centre
        {0.5f, 0.5f, {0.5f, 0.5f, 0.25f, 1.f}},  // the middle: average of all four
        {0.5f, 0.75f, {0.5f, 0.f, 0.f, 1.f}},    // between the top two
    };
    for (const Case& c : cases) {
        UVContext sc(c.u, c.v);
        const AColor got = bitmap.EvalColor(sc);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-6) << c.u << "," << c.v << " channel " << k;
    }

    // A missing file records the error in LastError, and later lookups return transparent black.
    bitmap.GetParamBlock(0)->SetValue(BitmapTex::filename, 0, L"no_such_image.png");
    EXPECT_NE(bitmap.LastError().find("not found"), std::string::npos) << bitmap.LastError();
    UVContext sc(0.5f, 0.5f);
    EXPECT_EQ(bitmap.EvalColor(sc), AColor(0.f, 0.f, 0.f, 0.f));
    // Removes the whole scratch directory, not just the image.
    std::filesystem::remove_all(dir);
}

} // namespace
