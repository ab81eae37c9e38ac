// linearstep and smooth_linearstep, plain and per component, against the
// reference rendering of their conformance case: ten horizontal bands over u.

#include "tests/corpus.h"
#include "shadinglang/stdlib/math.h"

#include "reference_image.h"

#include <gtest/gtest.h>

namespace zosl::stdlib {
namespace {

// Each row takes its band from v as min(int(v*10), 9), so v = 0.37 falls in band 3 and the last
// row, v = 1, falls in band 9 rather than 10. Bands 0 to 4 use the scalar overloads and bands 5 to
// 9 the same calls through the Vec3 overloads, reading y.
TEST(StdlibStepsReference, LinearstepBandsMatchReferenceRendering)
{
    ZOSL_REQUIRE_CORPUS();
    testing::Image img;
    ASSERT_TRUE(testing::readReferenceImage("linearstep/ref/out.tif", img));
    int mismatches[10] = {};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Dividing by width-1 and height-1 gives the last column u = 1 and the last row v = 1
            // exactly.
            float u = float(x) / float(img.width - 1), v = float(y) / float(img.height - 1);
            int band = std::min(int(v * 10.0f), 9);
            const Vec3 uu(u);
            float r = 0.0f;
            switch (band) {
            case 0: r = linearstep(0.5f, 0.5f, u); break;
            case 1: r = linearstep(0.25f, 0.75f, u); break;
            case 2: r = smooth_linearstep(0.25f, 0.75f, u, 0.0f); break;
            case 3: r = smooth_linearstep(0.25f, 0.75f, u, 0.05f); break;
            case 4: r = smooth_linearstep(0.5f, 0.5f, u, 0.0f); break;
            case 5: r = linearstep(Vec3(0.5f), Vec3(0.5f), uu).y; break;
            case 6: r = linearstep(Vec3(0.25f), Vec3(0.75f), uu).y; break;
            case 7: r = smooth_linearstep(Vec3(0.25f), Vec3(0.75f), uu, Vec3(0.0f)).y; break;
            case 8: r = smooth_linearstep(Vec3(0.25f), Vec3(0.75f), uu, Vec3(0.05f)).y; break;
            default: r = smooth_linearstep(Vec3(0.5f), Vec3(0.5f), uu, Vec3(0.0f)).y; break;
            }
            // Band borders in v fall between rows; skip the rows on them.
            if (std::fabs(v * 10.0f - std::round(v * 10.0f)) < 0.03f)
                continue;
            // The expected green value maps r from [0,1] onto [0.1,0.9]. The comparison gives a
            // bool, which adds 0 or 1, and a pixel counts as a mismatch beyond 1.5/255, about one
            // and a half 8-bit steps.
            mismatches[band] += std::fabs(0.1f + 0.8f * r - img.at(x, y)[1]) > 1.5f / 255.0f;
        }
    // Counts are kept per band so a failure names the function and overload that differs.
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(mismatches[b], 0) << "band " << b;
}

}  // namespace
}  // namespace zosl::stdlib
