// Images written through OpenImageIO: encoding of PNG and EXR, failed writes.
#include "platform/renderer/renderer.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include "tests/scratch_dir.h"

using namespace zosl::render;
namespace fs = std::filesystem;

namespace {

// Two pixels, one for each thing under test: the first is opaque with a linear 0.5 red for colour
// encoding, and the second has alpha 0 for coverage.
Image twoPixels() {
    Image img;
    img.width = 2;
    img.height = 1;
    img.rgba = {0.5f, 0.0f, 1.0f, 1.0f, 0.2f, 0.2f, 0.2f, 0.0f};
    return img;
}

fs::path scratch(const std::string& name) {
    return testScratchDir() / name;
}

} // namespace

TEST(ImageWriter, PngIsSrgbEncodedColourAndExrIsLinearWithCoverage) {
    fs::path png = scratch("two.png"), exr = scratch("two.exr");
    ASSERT_EQ(writeImage(twoPixels(), png.string(), "png"), "");
    ASSERT_EQ(writeImage(twoPixels(), exr.string(), "exr"), "");

    OIIO::ImageBuf p(png.string());
    // The PNG is read back as 8-bit with three channels, so it carries no alpha. Its colour is
    // sRGB-encoded: linear 0.5 becomes 188, while 0 and 1 stay at 0 and 255.
    ASSERT_TRUE(p.read(0, 0, true, OIIO::TypeDesc::UINT8));
    EXPECT_EQ(p.spec().nchannels, 3);
    unsigned char px[3];
    p.get_pixels(OIIO::ROI(0, 1, 0, 1, 0, 1, 0, 3), OIIO::TypeDesc::UINT8, px);
    EXPECT_EQ(px[0], 188); // linear 0.5
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);

    OIIO::ImageBuf e(exr.string());
    // The EXR keeps four float channels in linear values. Its second pixel reads back as 0.2, with
    // its zero alpha intact.
    ASSERT_TRUE(e.read(0, 0, true, OIIO::TypeDesc::FLOAT));
    EXPECT_EQ(e.spec().nchannels, 4);
    float f[4];
    e.get_pixels(OIIO::ROI(1, 2, 0, 1, 0, 1, 0, 4), OIIO::TypeDesc::FLOAT, f);
    EXPECT_NEAR(f[0], 0.2f, 1e-3f);
    EXPECT_EQ(f[3], 0.0f) << "the environment shows in colour, not in coverage";
}

// A write into a folder that does not exist must report "cannot write". Neither the target nor its
// ".partial" companion may remain afterwards.
TEST(ImageWriter, FailedWriteLeavesNothingBehind) {
    fs::path target = scratch("no-such-folder") / "x.png";
    std::string error = writeImage(twoPixels(), target.string(), "png");
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".partial"));
}
