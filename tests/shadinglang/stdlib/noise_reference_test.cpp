// Noise patterns against reference renderings of the conformance cases: the
// test shaders lay out 1D..4D float and triple noise in eight panels of a
// 512x512 grid; we evaluate the same coordinates and compare pixel by pixel.

#include "tests/corpus.h"
#include "shadinglang/stdlib/math.h"
#include "shadinglang/stdlib/noise.h"

#include "reference_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zosl::stdlib {
namespace {

struct Layout {
    float angle, inscale;
    float period;  // 0: not periodic
    float offset, scale;
    bool fixedTrig;  // the hash case pins cos/sin of 10 degrees to exact floats
};

using testing::Image;

// Fraction of panel pixels whose 8-bit value matches, per panel
// (index: row * 4 + dims - 1; row 0 float results, row 1 triples).
std::vector<double> matchPanels(const Image& img, NoiseKind kind, const Layout& l)
{
    std::vector<int> good(8, 0), count(8, 0);
    const float theta = radians(l.angle);
    const float cosT = l.fixedTrig ? 0.984807729721069335f : std::cos(theta);
    const float sinT = l.fixedTrig ? 0.173648148775100708f : std::sin(theta);
    const float period[4] = {l.period, l.period, l.period, l.period};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            float u = float(x) / float(img.width - 1), v = float(y) / float(img.height - 1);
            float s = mod(u, 0.25f) - 0.125f, t = mod(v, 0.5f) - 0.25f;
            float ru = (cosT * s + sinT * t) * l.inscale;
            float rv = (sinT * s - cosT * t) * l.inscale;
            float rz = (l.inscale * (s + t)) / 1.41421356237f;
            float coords[4] = {ru, rv, rz, s * l.inscale};
            int dims = u < 0.24f ? 1 : (u > 0.26f && u < 0.49f) ? 2 : (u > 0.51f && u < 0.74f) ? 3 : u > 0.76f ? 4 : 0;
            int row = v < 0.49f ? 0 : v > 0.51f ? 1 : -1;
            if (!dims || row < 0)
                continue;
            Vec3 n;
            if (row == 0)
                n = Vec3(l.period > 0 ? pnoiseFloat(kind, dims, coords, period) : noiseFloat(kind, dims, coords));
            else
                n = l.period > 0 ? pnoiseTriple(kind, dims, coords, period) : noiseTriple(kind, dims, coords);
            const float* ref = img.at(x, y);
            int panel = row * 4 + dims - 1;
            for (int c = 0; c < 3; ++c) {
                float ours = std::clamp(l.offset + l.scale * n[c], 0.0f, 1.0f);
                good[panel] += std::fabs(ours - ref[c]) < 1.5f / 255.0f;
                ++count[panel];
            }
        }
    std::vector<double> frac(8);
    for (int i = 0; i < 8; ++i)
        frac[i] = count[i] ? double(good[i]) / count[i] : 0.0;
    return frac;
}

TEST(StdlibNoiseReference, LatticeNoisesMatchReferenceRenderings)
{
    ZOSL_REQUIRE_CORPUS();
    struct Case {
        const char* image;
        const char* kind;
        Layout layout;
    };
    const Case cases[] = {
        {"noise-perlin/ref/out.tif", "perlin", {10, 20, 0, 0.5f, 0.5f, false}},
        {"noise-cell/ref/out.tif", "cell", {10, 20, 0, 0.0f, 1.0f, false}},
        {"pnoise-perlin/ref/out.tif", "perlin", {0, 30, 3, 0.5f, 0.5f, false}},
        {"pnoise-cell/ref/out.tif", "cell", {0, 30, 3, 0.0f, 1.0f, false}},
        {"hashnoise/ref/out.tif", "hash", {10, 20, 0, 0.0f, 1.0f, true}},
    };
    for (const Case& c : cases) {
        Image img;
        ASSERT_TRUE(testing::readReferenceImage(c.image, img)) << c.image;
        NoiseKind kind{};
        ASSERT_TRUE(noiseKindFromName(c.kind, kind));
        std::vector<double> frac = matchPanels(img, kind, c.layout);
        for (int p = 0; p < 8; ++p)
            EXPECT_GT(frac[size_t(p)], 0.995) << c.image << (p < 4 ? " float " : " triple ") << (p % 4 + 1) << "D";
    }
}

}  // namespace
}  // namespace zosl::stdlib
