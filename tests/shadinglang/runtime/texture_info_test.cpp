// Texture queries at a point: a UDIM pattern answers for the tile the
// coordinates fall in, a sparse set's missing tile or a coordinate that names
// no tile answers false and leaves the destination alone, a plain name ignores
// the coordinates, and a renderer that overrides only the query by name still
// sees the resolved tile's file.

#include "tests/corpus.h"
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

// Three tiles: 1001 (128 wide), 1002 (256) and 1011 (512); 1012 is absent.
const std::string kDir = corpus::root().string() + "/testsuite/gettextureinfo-udim/";

struct TextureInfo : ::testing::Test {
    TextureSystem* ts = TextureSystem::create(false);
    void TearDown() override { TextureSystem::destroy(ts); }
};

// Answers the query by name itself and remembers which file it was asked about.
struct NameRecorder : RendererServices {
    using RendererServices::get_texture_info;
    explicit NameRecorder(TextureSystem* ts) : RendererServices(ts) {}
    std::string asked;
    bool get_texture_info(ShaderGlobals*, ustring filename, int, ustring, TypeDesc,
                          void* data) override
    {
        asked = filename.string();
        *static_cast<int*>(data) = 7;
        return true;
    }
};

TEST_F(TextureInfo, CoordinatesPickTheTileOfAUdimSet)
{
    ZOSL_REQUIRE_CORPUS();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string file;
        float s, t;
        int width;  // 0: no answer
    };
    const std::string udim = kDir + "file.<UDIM>.tx";
    const Case cases[] = {
        {udim, 0.5f, 0.5f, 128},
        {udim, 1.5f, 0.25f, 256},
        {udim, 0.0f, 1.0f, 512},      // a tile's lower edge belongs to it
        {udim, 1.5f, 1.5f, 0},        // the set has no tile 1012
        {udim, 3.5f, 0.5f, 0},
        {udim, nan, 0.5f, 0},
        {udim, 0.5f, inf, 0},
        {udim, 1.0e30f, 0.5f, 0},
        {kDir + "file.1002.tx", 5.5f, 7.5f, 256},  // not a pattern: coordinates play no part
        {kDir + "file.<UDIM.tx", 0.5f, 0.5f, 0},    // unterminated pattern is just a missing file
        {kDir + std::string(5000, 'x') + ".<UDIM>.tx", 0.5f, 0.5f, 0},
    };
    RendererServices rs(ts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(kDir.size(), 40) + " at " + std::to_string(c.s) + ", " +
                     std::to_string(c.t));
        int res[2] = {-1, -1};
        bool ok = rs.get_texture_info(nullptr, ustring(c.file), c.s, c.t, 0, ustring("resolution"),
                                      TypeDesc(TypeDesc::INT, 2), res);
        EXPECT_EQ(ok, c.width != 0);
        EXPECT_EQ(res[0], c.width ? c.width : -1);
        EXPECT_EQ(res[1], c.width ? c.width : -1);
    }
}

TEST_F(TextureInfo, OverrideByNameSeesTheResolvedTile)
{
    ZOSL_REQUIRE_CORPUS();
    NameRecorder rs(ts);
    int v = 0;
    ASSERT_TRUE(rs.get_texture_info(nullptr, ustring(kDir + "file.<UDIM>.tx"), 0.5f, 1.5f, 0,
                                    ustring("channels"), TypeDesc::INT, &v));
    EXPECT_EQ(rs.asked, kDir + "file.1011.tx");
    EXPECT_EQ(v, 7);

    // A name the texture system does not know as a pattern (say, a renderer's
    // own bound map) reaches the override unchanged.
    ASSERT_TRUE(rs.get_texture_info(nullptr, ustring("bound map"), 0.5f, 1.5f, 0,
                                    ustring("channels"), TypeDesc::INT, &v));
    EXPECT_EQ(rs.asked, "bound map");
}

}  // namespace
