// Scene files: what is read, and how mistakes are reported.
#include "platform/renderer/material_registry.h"
#include "platform/renderer/mesh.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/scene_loader.h"
#include "platform/renderer/surface_uvw.h"
#include "platform/renderer/zephra_interface.h"

#include <gtest/gtest.h>

#include <string>

// Inside the renderer's namespace, Color is the renderer's (the host has one too).
namespace zosl::render {

namespace {

// ZOSL_SOURCE_DIR comes from the build; the data folder holds quad.obj, which the mesh entries and
// loadObjMesh read.
const std::string dataDir = std::string(ZOSL_SOURCE_DIR) + "/tests/platform/renderer/data";

// An empty material is enough, because these tests only check that the loader builds and assigns
// materials.
class PlainMaterial final : public ZephraUtils::ZephraRenderMtl {};

// A material class for these tests: reads a colour input and a number.
void registerTestClass() {
    // The factory gets a MaterialParams bound to one material entry. It reads the "color" input
    // with a default of grey 0.5 and the "roughness" number with a default of 0. An error reported
    // with fail is placed under that key, as in objects[0].material.roughness.
    registerMaterialClass("test", [](MaterialParams& m) -> std::unique_ptr<ZephraUtils::ZephraRenderMtl> {
        m.colorInput("color", Color(0.5f));
        // The factory still returns a material after fail; the mistakes test shows that the whole
        // parse is then refused.
        if (m.number("roughness", 0) < 0)
            m.fail("roughness", "must not be negative");
        return std::make_unique<PlainMaterial>();
    });
}

// dataDir is the base for relative file names such as quad.obj. "scene.json" is only the name used
// in messages, as in "scene.json: objects[0]...".
std::optional<Scene> parse(const std::string& text, std::string& error) {
    registerTestClass();
    return parseScene(text, dataDir, "scene.json", error);
}

} // namespace

// One entry of each kind: all three shapes, a named and an inline material, both light types,
// environment, render options and output.
TEST(SceneLoader, ReadsEveryKindOfEntry) {
    std::string error;
    auto scene = parse(R"({
        "camera": {"position": [0, 1, 5], "target": [0, 0, 0], "fov": 45, "resolution": [320, 200]},
        "materials": {"grey": {"class": "test", "color": {"map": "checker", "tiling": [4, 4]}}},
        "objects": [
            {"shape": "sphere", "center": [0, 1, 0], "radius": 0.5, "material": "grey"},
            {"shape": "plane", "normal": [0, 2, 0], "size": 10, "material": {"class": "test"}, "uv_channel": 2},
            {"shape": "mesh", "file": "quad.obj", "scale": 2, "translate": [1, 0, 0], "material": "grey"}
        ],
        "lights": [
            {"type": "point", "position": [0, 5, 0], "intensity": 20},
            {"type": "rect", "center": [0, 4, 0], "edge_u": [1, 0, 0], "edge_v": [0, 0, 1], "color": [1, 0.9, 0.8]}
        ],
        "environment": {"color": [0.1, 0.2, 0.3], "intensity": 2},
        "render": {"spp": 8, "max_depth": 4, "threads": 1, "seed": 3, "tile_size": 16, "channels": ["reflection"]},
        "output": {"path": "out.exr"}
    })", error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->camera.width, 320);
    EXPECT_EQ(scene->camera.height, 200);
    ASSERT_EQ(scene->objects.size(), 3u);
    // The plane's normal [0, 2, 0] is stored scaled to unit length.
    EXPECT_EQ(scene->objects[1].normal, Vector(0, 1, 0)) << "normals are normalised";
    EXPECT_EQ(scene->objects[1].uvChannel, 2);
    // "grey" is used by two objects but created once. The plane's inline material is the second of
    // the two in scene->materials.
    EXPECT_EQ(scene->objects[0].material, scene->objects[2].material) << "named materials are shared";
    EXPECT_EQ(scene->materials.size(), 2u);
    ASSERT_TRUE(scene->objects[2].mesh);
    // quad.obj yields two triangles, so six indices.
    EXPECT_EQ(scene->objects[2].mesh->indices.size(), 6u);
    EXPECT_EQ(scene->lights[1].kind, LightKind::Rect);
    EXPECT_EQ(scene->options.spp, 8);
    EXPECT_EQ(scene->options.seed, 3u);
    ASSERT_EQ(scene->options.channels.size(), 1u);
    EXPECT_EQ(scene->options.channels[0].first, "reflection");
    // No format is given, so it comes from the ".exr" ending of the output path.
    EXPECT_EQ(scene->output.format, "exr");
}

// Each expected text must be the start of the error. It names the file and then the path of the
// faulty key inside the document.
TEST(SceneLoader, MistakesAreRefusedWithTheirPlace) {
    const std::string sphere = R"({"shape": "sphere", "material": {"class": "test"}})";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"{\"objects\": [\n  {\"shape\": \"sphere\",,}]}", "scene.json:2:"},
        {"{\"objects\": [{\"shape\": \"sphere\", \"material\": {\"class\": \"Velvet\"}}]}",
         "scene.json: objects[0].material.class: unknown material class 'Velvet'"},
        {"{\"objects\": [{\"shape\": \"mesh\", \"file\": \"missing.obj\", \"material\": {\"class\": \"test\"}}]}",
         "scene.json: objects[0].file: cannot read 'missing.obj'"},
        {"{\"camera\": {\"resolution\": [-640, 480]}, \"objects\": []}", "scene.json: camera.resolution: must be positive"},
        {"{\"objects\": [" + sphere + ", {\"shape\": \"cube\", \"material\": {\"class\": \"test\"}}]}",
         "scene.json: objects[1].shape: unknown shape 'cube'"},
        {"{\"objects\": [{\"shape\": \"sphere\", \"radius\": 0, \"material\": {\"class\": \"test\"}}]}",
         "scene.json: objects[0].radius: must be greater than 0"},
        {"{\"objects\": [{\"shape\": \"sphere\", \"radus\": 2, \"material\": {\"class\": \"test\"}}]}",
         "scene.json: objects[0].radus: is not a known setting"},
        {"{\"objects\": [{\"shape\": \"sphere\", \"material\": \"nothing\"}]}",
         "scene.json: objects[0].material: no material named 'nothing'"},
        {"{\"objects\": [{\"shape\": \"sphere\", \"material\": {\"class\": \"test\", \"roughness\": -1}}]}",
         "scene.json: objects[0].material.roughness: must not be negative"},
        {"{\"objects\": [{\"shape\": \"sphere\", \"material\": {\"class\": \"test\", \"color\": {\"map\": \"image\", "
         "\"file\": \"nope.png\"}}}]}",
         "scene.json: objects[0].material.color.file: cannot read 'nope.png'"},
        {"{\"objects\": [], \"render\": {\"spp\": 0}}", "scene.json: render.spp: must be between 1"},
        {"{\"objects\": [], \"lights\": [{\"type\": \"rect\", \"center\": [0, 1, 0], \"edge_u\": [1, 0, 0], "
         "\"edge_v\": [2, 0, 0]}]}",
         "scene.json: lights[0].edge_v: must not be zero or parallel to edge_u"},
        {"{\"objects\": [], \"output\": {\"path\": \"notes.txt\"}}",
         "scene.json: output.path: the output file must end in .png or .exr"},
        {"{\"objects\": [], \"output\": {\"path\": \"a.png\", \"format\": \"exr\"}}",
         "scene.json: output.format: format 'exr' does not match"},
        {"{}", "scene.json: objects: is missing"},
        {"{\"objects\": [], \"render\": {\"channels\": [\"lighting\", \"zdepth\"]}}",
         "scene.json: render.channels[1]: unknown channel 'zdepth'"},
    };
    // rfind starting at position 0 can only match there, so the comparison with 0 tests that the
    // error starts with the expected text.
    for (const Case& c : cases) {
        std::string error;
        // parse registers the test class on each call, so each case sees the "test" class.
        EXPECT_FALSE(parse(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << "got: " << error << "\nwanted: " << c.expected;
    }
}

TEST(SceneLoader, MissingSceneFileIsNamed) {
    std::string error;
    // loadScene reads the file itself, unlike parseScene, which is given the text. The error names
    // the missing file.
    EXPECT_FALSE(loadScene(dataDir + "/no-such-scene.json", error));
    EXPECT_NE(error.find("no-such-scene.json: cannot open"), std::string::npos) << error;
}

TEST(Mesh, ObjFacesBecomeTrianglesWithTheirAttributes) {
    std::string error;
    // quad.obj holds four positions and four normals; its faces become six triangle indices.
    auto mesh = loadObjMesh(dataDir + "/quad.obj", error);
    ASSERT_TRUE(mesh) << error;
    EXPECT_EQ(mesh->indices.size(), 6u);
    EXPECT_EQ(mesh->positions.size(), 4u);
    ASSERT_EQ(mesh->normals.size(), 4u);
    EXPECT_EQ(mesh->normals[0], Vector(0, 1, 0));
    EXPECT_EQ(mesh->uvs.size(), 8u);

    // A file that cannot be read yields no mesh and a non-empty error.
    EXPECT_FALSE(loadObjMesh(dataDir + "/absent.obj", error));
    EXPECT_FALSE(error.empty());
}

namespace {

// The capture factory writes the colour input it reads here during parsing, so the test can sample
// it afterwards; the test clears it at the end.
ColorInput capturedInput;

void registerCapturingClass() {
    registerMaterialClass("capture", [](MaterialParams& m) -> std::unique_ptr<ZephraUtils::ZephraRenderMtl> {
        capturedInput = m.colorInput("color", Color(1.0f));
        return std::make_unique<PlainMaterial>();
    });
}

// lookUp builds a bare context with no frame or thread, puts (u, v) in uvw channel 0 and uses the
// surface UVW provider. The map's lookup then sees those coordinates.
Color lookUp(const ColorInput& in, float u, float v) {
    ZephraUtils::ZephraInterface zi;
    zi.init(nullptr, nullptr);
    zi.uvw[0] = {u, v, 0};
    zi.uvwProvider = &ZephraUtils::SurfaceUVWProvider::instance();
    return in.at(zi);
}

} // namespace

// Host texture maps such as "Checker" take their parameters under their own names (color1,
// u_tiling), unlike the loader's own "checker" with "tiling" in the first test.
TEST(SceneLoader, HostTextureMapsTakeTheirParametersByName) {
    registerCapturingClass();
    std::string error;
    auto scene = parseScene(R"({"objects": [{"shape": "sphere", "material": {"class": "capture",
        "color": {"map": "Checker", "color1": [1, 0, 0], "color2": [0, 0, 1], "u_tiling": 2, "v_tiling": 2}}}]})",
                            dataDir, "scene.json", error);
    ASSERT_TRUE(scene) << error;
    ASSERT_TRUE(capturedInput.map);
    // With u_tiling 2 each checker cell is 0.25 wide in u. u = 0.1 falls in the first cell and u =
    // 0.35 in the second, so the two lookups differ.
    Color a = lookUp(capturedInput, 0.1f, 0.1f), b = lookUp(capturedInput, 0.35f, 0.1f);
    EXPECT_NE(a, b);
    // Which colour the first cell gets depends on the map's phase, so either order is accepted.
    EXPECT_TRUE((a == Color(1, 0, 0) && b == Color(0, 0, 1)) || (a == Color(0, 0, 1) && b == Color(1, 0, 0)))
        << a.r << " " << a.b << " / " << b.r << " " << b.b;

    struct Case {
        std::string color, expected;
    } cases[] = {
        {R"({"map": "Checker", "colour1": [1, 0, 0]})", "objects[0].material.color.colour1: is not a parameter of Checker"},
        {R"({"map": "Checker", "color1": "red"})", "objects[0].material.color.color1: must be an array of 3 numbers"},
        {R"({"map": "Marble"})", "objects[0].material.color.map: unknown texture map 'Marble'"},
    };
    for (const Case& c : cases) {
        // Each case splices its colour value into an otherwise valid sphere material of class
        // "capture".
        EXPECT_FALSE(parseScene(R"({"objects": [{"shape": "sphere", "material": {"class": "capture", "color": )" +
                                    c.color + "}}]}",
                                dataDir, "scene.json", error));
        // Unlike the earlier prefix check, these messages may appear anywhere in the error.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // Clearing the global keeps a stale map from reaching later tests in the same run.
    capturedInput = {};
}

} // namespace zosl::render
