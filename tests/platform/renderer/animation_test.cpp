// Animated scene files: keys evaluated at a frame as the host evaluates an
// animated parameter, every key checked, host-object keys kept as the
// object's own, and the frames and frame rate of the scene.
#include "platform/host/checker.h"
#include "platform/host/maxtypes.h"
#include "platform/host/paramblock.h"
#include "platform/host/texmap.h"
#include "platform/renderer/host_objects.h"
#include "platform/renderer/material_registry.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/scene_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace zosl::render {

namespace {

class PlainMaterial final : public ZephraUtils::ZephraRenderMtl {};

// What the probe material was given when it was last made.
struct Probe {
    float roughness = 0;
    Color color;
    ColorInput input;
};
Probe probe;

void registerProbe() {
    registerMaterialClass("probe", [](MaterialParams& m) -> std::unique_ptr<ZephraUtils::ZephraRenderMtl> {
        probe.roughness = m.number("roughness", 0);
        probe.color = m.color("tint", Color(0.5f));
        probe.input = m.colorInput("map", Color(1.0f));
        return std::make_unique<PlainMaterial>();
    });
}

std::optional<Scene> at(const std::string& text, double frame, std::string& error) {
    registerProbe();
    return parseScene(text, ".", "scene.json", error, frame);
}

} // namespace

TEST(Animation, KeysAreInterpolatedAsTheHostDoes) {
    const std::string text = R"({
        "animation": {"fps": 24, "frames": [1, 48]},
        "camera": {"position": {"keys": [[0, [0, 1, 5]], [10, [10, 1, 5]]]}},
        "objects": [{"shape": "sphere", "radius": {"keys": [[0, 1], [10, 2.5]]},
                     "material": {"class": "probe", "roughness": {"keys": [[0, 0], [10, 1]]},
                                  "tint": {"keys": [[7, [1, 0, 0]], [8, [0, 0, 1]]]}}}],
        "render": {"spp": {"keys": [[0, 1], [10, 4]]}}
    })";
    struct Case {
        double frame;
        float cameraX, radius, roughness;
        int spp;
        Color tint;
    } cases[] = {
        // Before the first key and after the last the value holds.
        {.frame = -5, .cameraX = 0, .radius = 1, .roughness = 0, .spp = 1, .tint = Color(1, 0, 0)},
        {.frame = 0, .cameraX = 0, .radius = 1, .roughness = 0, .spp = 1, .tint = Color(1, 0, 0)},
        // Whole numbers round the way the host rounds them (2.5 -> 3).
        {.frame = 5, .cameraX = 5, .radius = 1.75f, .roughness = 0.5f, .spp = 3, .tint = Color(1, 0, 0)},
        // A key at a frame gives exactly its value there (no tick lost to rounding).
        {.frame = 7, .cameraX = 7, .radius = 2.05f, .roughness = 0.7f, .spp = 3, .tint = Color(1, 0, 0)},
        {.frame = 7.5, .cameraX = 7.5, .radius = 2.125f, .roughness = 0.75f, .spp = 3, .tint = Color(0.5f, 0, 0.5f)},
        {.frame = 8, .cameraX = 8, .radius = 2.2f, .roughness = 0.8f, .spp = 3, .tint = Color(0, 0, 1)},
        {.frame = 30, .cameraX = 10, .radius = 2.5f, .roughness = 1, .spp = 4, .tint = Color(0, 0, 1)},
    };
    for (const Case& c : cases) {
        std::string error;
        auto scene = at(text, c.frame, error);
        ASSERT_TRUE(scene) << error;
        EXPECT_FLOAT_EQ(scene->camera.position.x, c.cameraX) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(scene->objects[0].radius, c.radius) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(probe.roughness, c.roughness) << "frame " << c.frame;
        EXPECT_EQ(scene->options.spp, c.spp) << "frame " << c.frame;
        EXPECT_EQ(probe.color, c.tint) << "frame " << c.frame << ": " << probe.color.r << " " << probe.color.b;
        EXPECT_DOUBLE_EQ(scene->time, c.frame / 24.0) << "frame " << c.frame;
        EXPECT_EQ(scene->timeline.first, 1);
        EXPECT_EQ(scene->timeline.last, 48);
    }
}

TEST(Animation, EveryKeyIsCheckedAndMistakesNamed) {
    const std::string sphere = R"({"shape": "sphere", "material": {"class": "probe"}})";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        // A value of the wrong kind at any key is refused at every frame.
        {.text = R"({"objects": [{"shape": "sphere", "material": {"class": "probe", "tint": {"keys": [[0, [1, 1, 1]], [9, [1, -1, 1]]]}}}]})",
         .expected = "objects[0].material.tint: must not be negative"},
        {.text = R"({"camera": {"fov": {"keys": [[3, 30], [1, 40]]}}, "objects": []})",
         .expected = "camera.fov.keys[1]: frames must increase from key to key"},
        {.text = R"({"camera": {"fov": {"keys": []}}, "objects": []})",
         .expected = "camera.fov.keys: must be a non-empty array"},
        {.text = R"({"camera": {"fov": {"keys": [[0, 30], [5, [1, 2, 3]]]}}, "objects": []})",
         .expected = "camera.fov.keys[1]: every key must hold a value of the same kind"},
        {.text = R"({"render": {"spp": {"keys": [[0, 4], [5, 8.5]]}}, "objects": []})",
         .expected = "render.spp: must be a whole number"},
        {.text = R"({"camera": {"fov": {"keys": [[0, 30]], "ease": 1}}, "objects": []})",
         .expected = "camera.fov.ease: is not a known setting"},
        {.text = R"({"camera": {"fov": {"keys": [[0, "wide"]]}}, "objects": []})",
         .expected = "camera.fov.keys[0]: the value must be true/false, a number or an array"},
        {.text = R"({"objects": [{"shape": {"keys": [[0, 1]]}, "material": {"class": "probe"}}]})",
         .expected = "objects[0].shape: cannot be animated"},
        {.text = R"({"animation": {"fps": 0}, "objects": []})", .expected = "animation.fps: must be more than 0"},
        {.text = R"({"animation": {"frames": [10, 1]}, "objects": []})",
         .expected = "animation.frames: the first frame must not come after the last"},
        {.text = R"({"animation": {"frames": [1.5, 3]}, "objects": []})",
         .expected = "animation.frames: must be [first, last]"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(at(c.text, 0, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << "got: " << error << "\nwanted: " << c.expected;
    }
    // Rules between values hold frame by frame: the frame that breaks one fails.
    const std::string shrinking =
        R"({"objects": [{"shape": "sphere", "radius": {"keys": [[0, 1], [10, -1]]}, "material": {"class": "probe"}}]})";
    std::string error;
    EXPECT_TRUE(at(shrinking, 4, error)) << error;
    EXPECT_FALSE(at(shrinking, 5, error));
    EXPECT_NE(error.find("objects[0].radius: must be greater than 0"), std::string::npos) << error;
}

// Keys on a host object's parameter become the parameter's own keys: the
// object animates as it would in the host, read at the frame's time.
TEST(Animation, HostObjectParametersKeepTheirKeys) {
    const std::string text = R"({"animation": {"fps": 30},
        "objects": [{"shape": "sphere", "material": {"class": "probe",
            "map": {"map": "Checker", "color1": {"keys": [[0, [1, 0, 0]], [30, [0, 1, 0]]]},
                    "color2": {"keys": [[0, [1, 0, 0]], [30, [0, 1, 0]]]}}}}]})";
    for (double frame : {0.0, 15.0, 30.0}) {
        std::string error;
        auto scene = at(text, frame, error);
        ASSERT_TRUE(scene) << error;
        auto* map = dynamic_cast<HostTexmap*>(probe.input.map.get());
        ASSERT_TRUE(map);
        IParamBlock2* pb = map->map()->GetParamBlock(0);
        ASSERT_TRUE(pb);
        const ParamID color1 = Checker::color1;
        EXPECT_EQ(pb->NumKeys(color1), 2);
        EXPECT_EQ(pb->GetKeyTime(color1, 1), TIME_TICKSPERSEC);   // frame 30 at 30 fps: one second
        const float g = float(frame / 30.0);
        EXPECT_EQ(map->evalUV(0.3f, 0.3f), Color(1 - g, g, 0)) << "frame " << frame;
        probe = {};
    }
    std::string error;
    EXPECT_FALSE(at(R"({"objects": [{"shape": "sphere", "material": {"class": "probe",
        "map": {"map": "Bitmap", "filename": {"keys": [[0, "a.png"]]}}}}]})", 0, error));
    EXPECT_NE(error.find("map.filename"), std::string::npos) << error;
}

// Seconds turn back into the ticks they came from (frames land on their own tick).
TEST(Animation, TicksSurviveTheTripThroughSeconds) {
    for (TimeValue t = -4800; t <= 2 * 4800 * 60; ++t)
        ASSERT_EQ(SecToTicks(TicksToSec(t)), t);
}

} // namespace zosl::render
