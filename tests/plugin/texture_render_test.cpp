// OSL texture maps in whole renders: they colour native materials exactly as
// the colour they compute would, follow their UV generator, look the same on
// any number of threads, show in mirrors, and keep their own wired maps.
#include <cmath>
#include <cstdlib>

#include <OpenImageIO/imagebuf.h>

#include "scene_render_fixture.h"

namespace {

using zosl::render::Image;

// Its default c is the same colour as the native diffuse [0.3, 0.5, 0.7] used in the first and
// mirror tests, so a map that sets no parameter has to reproduce those renders exactly.
constexpr const char* kConstantShader =
    "shader constant(color c = color(0.3, 0.5, 0.7), output color Cout = 0) { Cout = c; }\n";
// Red follows u and green follows v, so any u tiling shows up as a saw-tooth in the red channel.
constexpr const char* kUVShader = "shader uv(output color Cout = 0) { Cout = color(u, v, 0); }\n";
// Samples whatever map is wired into tex at the shading point's (u, v), so Cout takes that map's
// colour.
constexpr const char* kLookupShader =
    "shader lookup(string tex = \"\", output color Cout = 0) { Cout = texture(tex, u, v); }\n";

// A scene of one plane facing the camera, filling the view, with the given
// material, and optionally a mirror in front of a second plane.
std::string planeScene(const std::string& material, int threads, const std::string& extraObjects = "") {
    // The seed, spp and resolution are fixed so that two scenes differing only in material give
    // comparable buffers. extraObjects is spliced after the plane and so must start with a comma.
    // The centre pixel is (12, 8).
    return R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "fov": 40, "resolution": [24, 16]},
  "materials": {"m": )" + material + R"(},
  "objects": [
    {"shape": "plane", "center": [0, 0, 0], "normal": [0, 0, 1], "size": 10, "material": "m"})" +
           extraObjects + R"(
  ],
  "lights": [{"type": "point", "position": [0, 1, 4], "intensity": 20}],
  "environment": {"color": [0.1, 0.1, 0.1]},
  "render": {"spp": 4, "max_depth": 3, "seed": 7, "threads": )" +
           std::to_string(threads) + R"(}
})";
}

} // namespace

class TextureRenderTest : public SceneRenderTest {
protected:
    // extra is pasted straight after the shader_file value, so it must begin with a comma:
    // oslMap("uv.osl", ", \"u_tiling\": 10") gives {"map": "ZephraOSLTex", "shader_file":
    // "uv.osl", "u_tiling": 10}.
    std::string oslMap(const std::string& file, const std::string& extra = "") {
        return R"({"map": "ZephraOSLTex", "shader_file": ")" + file + "\"" + extra + "}";
    }
};

TEST_F(TextureRenderTest, AConstantTextureRendersAsItsColour) {
    writeShader("constant.osl", kConstantShader);
    const Image native = render(planeScene(R"({"class": "diffuse", "color": [0.3, 0.5, 0.7]})", 2));
    const Image osl = render(planeScene(R"({"class": "diffuse", "color": )" + oslMap("constant.osl") + "}", 2));
    ASSERT_EQ(native.rgba.size(), osl.rgba.size());
    ASSERT_FALSE(native.rgba.empty());
    // The buffers must match exactly, not just within a tolerance, so the map has to yield the
    // very same floats as the literal colour.
    EXPECT_EQ(native.rgba, osl.rgba);
    // An all-black pair would also compare equal, so the centre pixel must actually be lit.
    EXPECT_GT(native.pixel(12, 8)[0], 0.0f);
}

TEST_F(TextureRenderTest, TheUVGeneratorsTilingRepeatsTheTexture) {
    writeShader("uv.osl", kUVShader);
    // Red rises with u across the plane: count where it drops back.
    auto drops = [&](const std::string& tiling) {
        // A light material shows the map colour directly, with no shading, so red equals the tiled
        // u.
        const Image img = render(planeScene(R"({"class": "light", "color": )" + oslMap("uv.osl", tiling) + "}", 2));
        int count = 0;
        // The scan runs along the middle row. Red only falls between neighbours where u wraps from
        // near 1 back to near 0, and a fall of more than 0.2 can only be such a wrap.
        for (int x = 1; x < img.width; ++x)
            if (img.pixel(x - 1, img.height / 2)[0] - img.pixel(x, img.height / 2)[0] > 0.2f)
                ++count;
        return count;
    };
    // The view sees u from about 0.3 to 0.7: once, or ten times that.
    EXPECT_EQ(drops(""), 0);
    // With a tiling of 10 the view spans u from about 3 to 7, so it wraps about four times. At
    // least 3 leaves slack for wraps that land at the image edge.
    EXPECT_GE(drops(R"(, "u_tiling": 10)"), 3);
}

TEST_F(TextureRenderTest, ThreadsDoNotChangeThePicture) {
    writeShader("uv.osl", kUVShader);
    writeShader("constant.osl", kConstantShader);
    const std::string material = R"({"class": "diffuse", "color": )" + oslMap("uv.osl", R"(, "u_tiling": 3)") + "}";
    // A glossy sphere in front of the plane uses two OSL maps on different inputs, so several maps
    // are shaded per hit on every thread.
    const std::string sphere = R"(,
    {"shape": "sphere", "center": [0.5, 0, 1], "radius": 0.5,
     "material": {"class": "glossy", "color": )" + oslMap("constant.osl") + R"(, "diffuse": )" +
                               oslMap("uv.osl") + "}}";
    const Image one = render(planeScene(material, 1, sphere));
    const Image four = render(planeScene(material, 4, sphere));
    ASSERT_FALSE(one.rgba.empty());
    // One thread and four threads must produce identical floats, not merely close ones.
    EXPECT_EQ(one.rgba, four.rgba);
}

TEST_F(TextureRenderTest, AMirrorShowsTheTexture) {
    writeShader("constant.osl", kConstantShader);
    // The camera sees only a mirror, which shows a glowing plane behind the camera.
    auto scene = [](const std::string& glow) {
        // The narrow 20° view keeps the size-10 mirror filling the frame. The size-40 glowing
        // plane at z = 8 faces back toward it, past the camera at z = 4.
        return R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "fov": 20, "resolution": [8, 8]},
  "objects": [
    {"shape": "plane", "center": [0, 0, 0], "normal": [0, 0, 1], "size": 10, "material": {"class": "mirror", "color": [1, 1, 1]}},
    {"shape": "plane", "center": [0, 0, 8], "normal": [0, 0, -1], "size": 40, "material": {"class": "light", "color": )" +
               glow + R"(}}
  ],
  "render": {"spp": 1, "max_depth": 3, "seed": 3, "threads": 2}
})";
    };
    const Image native = render(scene("[0.3, 0.5, 0.7]"));
    const Image osl = render(scene(oslMap("constant.osl")));
    ASSERT_FALSE(osl.rgba.empty());
    // Blue above zero at the centre shows that the reflected ray really reached the glow, so the
    // equality below is not between two black images.
    EXPECT_GT(osl.pixel(4, 4)[2], 0.0f);
    EXPECT_EQ(native.rgba, osl.rgba);
}

TEST_F(TextureRenderTest, SameNamedInputsOfTwoTexturesKeepTheirOwnMaps) {
    writeShader("lookup.osl", kLookupShader);
    // A checker whose two colours are equal is a flat colour, which gives each sphere a uniform
    // map to look up.
    auto solid = [](const char* rgb) {
        return std::string(R"({"map": "Checker", "color1": )") + rgb + R"(, "color2": )" + rgb + "}";
    };
    const std::string text = R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "fov": 40, "resolution": [16, 8]},
  "objects": [
    {"shape": "sphere", "center": [-0.8, 0, 0], "radius": 0.6,
     "material": {"class": "light", "color": )" + oslMap("lookup.osl", ", \"tex\": " + solid("[1, 0, 0]")) + R"(}},
    {"shape": "sphere", "center": [0.8, 0, 0], "radius": 0.6,
     "material": {"class": "light", "color": )" + oslMap("lookup.osl", ", \"tex\": " + solid("[0, 1, 0]")) + R"(}}
  ],
  "render": {"spp": 1, "max_depth": 1, "threads": 2}
})";
    const Image img = render(text);
    ASSERT_FALSE(img.rgba.empty());
    // Pixel (6, 4) falls on the left sphere and (9, 4) on the right one. An exact zero in the
    // other sphere's channel shows that neither tex input picked up the other map.
    const float* left = img.pixel(6, 4);
    const float* right = img.pixel(9, 4);
    EXPECT_GT(left[0], 0.5f);
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_GT(right[1], 0.5f);
    EXPECT_EQ(right[0], 0.0f);
}

TEST_F(TextureRenderTest, RenderTimeAndMaterialEditorFromTheScene) {
    writeShader("timed.osl", "shader timed(output color Cout = 0) { Cout = color(time * 0.25); }\n");
    auto at = [&](const std::string& settings) {
        const std::string text = R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "resolution": [4, 4]},
  "objects": [{"shape": "plane", "normal": [0, 0, 1], "size": 10,
               "material": {"class": "light", "color": )" +
                                 oslMap("timed.osl", R"(, "show_preview": false)") + R"(}}],
  "render": {"spp": 1, )" + settings + R"(}
})";
        const Image img = render(text);
        // A failed render returns -1, which matches none of the expected values.
        return img.rgba.empty() ? -1.0f : img.pixel(2, 2)[0];
    };
    EXPECT_FLOAT_EQ(at(R"("time": 0)"), 0.0f);
    // Cout = time * 0.25, so time 2 gives 0.5.
    EXPECT_FLOAT_EQ(at(R"("time": 2)"), 0.5f);
    // A hidden preview shows black in the material editor only.
    EXPECT_FLOAT_EQ(at(R"("time": 2, "material_editor": true)"), 0.0f);
}

TEST_F(TextureRenderTest, AScriptRendersItsOwnObjects) {
    writeShader("constant.osl", kConstantShader);
    // The scene names its colour map only by the object name Glow, so it renders only if the
    // script creates that object first.
    writeShader("scene.json", R"({
  "camera": {"position": [0, 0, 4], "target": [0, 0, 0], "resolution": [4, 4]},
  "objects": [{"shape": "plane", "normal": [0, 0, 1], "size": 10,
               "material": {"class": "light", "color": {"object": "Glow"}}}],
  "render": {"spp": 1}
})");
    // The script sets the shader parameter c to (0.25, 0.5, 1), overriding the default. pcall on a
    // missing scene must return false, and the assert turns any other outcome into a script
    // failure.
    writeShader("render.lua", R"(
local tex = zosl.create("ZephraOSLTex", "Glow")
tex.shader_file = "constant.osl"
tex.c = zosl.Color(0.25, 0.5, 1)
zosl.render("scene.json", "out.exr")
assert(not pcall(zosl.render, "missing.json"))
)");
    // The command changes into the scratch folder so that the relative names constant.osl,
    // scene.json and out.exr resolve there. Program output is discarded.
    const std::string command = std::string("cd \"") + dir_.string() + "\" && \"" + ZOSL_PROGRAM +
                                "\" script render.lua > /dev/null 2>&1";
    // A zero status requires the script, including its assert, to have run to the end.
    ASSERT_EQ(std::system(command.c_str()), 0);
    OIIO::ImageBuf out((dir_ / "out.exr").string());
    ASSERT_TRUE(out.read(0, 0, true, OIIO::TypeDesc::FLOAT));
    float px[4];
    out.getpixel(2, 2, px, 4);
    // A light material shows c unshaded, so red is 0.25 and blue is 1.
    EXPECT_FLOAT_EQ(px[0], 0.25f);
    EXPECT_FLOAT_EQ(px[2], 1.0f);
}
