// Every JSON example of the scene-format guide, as a reader would paste it
// into a scene: each loads and renders with `zosl render`.
#include "platform/renderer/renderer.h"

#include <gtest/gtest.h>
#include "tests/command_run.h"
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
// Keys keep their order: host objects take their parameters in file order.
using json = nlohmann::ordered_json;

namespace {

const fs::path kZosl = fs::path(ZOSL_BINARY_DIR) / "bin" / "zosl";
const fs::path kGuide = fs::path(ZOSL_SOURCE_DIR) / "docs" / "scene-format.md";

struct Example {
    int line;
    std::string text;
};

// The ```json blocks of the guide with the line each starts on.
std::vector<Example> jsonBlocks() {
    std::ifstream in(kGuide);
    std::vector<Example> blocks;
    std::string line;
    int number = 0;
    Example* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (!open && line == "```json") {
            blocks.push_back({number + 1, ""});
            open = &blocks.back();
        } else if (open && line == "```") {
            open = nullptr;
        } else if (open) {
            open->text += line + "\n";
        }
    }
    return blocks;
}

std::string braced(const std::string& text) {
    std::string b(1, '{');
    b += text;
    b += '}';
    return b;
}

// A block is a whole JSON value, a part of an object ("key": value, ...), or
// several such parts on lines of their own (alternatives shown together).
std::vector<json> fragmentsOf(const std::string& text) {
    if (json v = json::parse(text, nullptr, false); !v.is_discarded())
        return {v};
    if (json v = json::parse(braced(text), nullptr, false); !v.is_discarded())
        return {v};
    std::vector<json> parts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        json v = json::parse(braced(line), nullptr, false);
        if (v.is_discarded())
            return {};
        parts.push_back(v);
    }
    return parts;
}

// The smallest scene around a fragment: a camera on a lit sphere and floor.
json baseScene() {
    return json::parse(R"({
        "camera": {"position": [0, 1.5, 6], "target": [0, 0.8, 0], "resolution": [24, 16]},
        "materials": {"clay": {"class": "diffuse", "color": [0.2, 0.35, 0.7]},
                      "floor": {"class": "diffuse", "color": 0.6}},
        "objects": [{"shape": "plane", "size": 10, "material": "floor"}],
        "lights": [{"type": "point", "position": [0, 5, 2], "intensity": 20}],
        "render": {"spp": 1}
    })");
}

// Places the fragment where the guide says it goes.
json sceneWith(const json& fragment) {
    json scene = baseScene();
    auto addSphereWith = [&scene](const json& material) {
        scene["objects"].push_back({{"shape", "sphere"}, {"center", {0, 1, 0}}, {"material", material}});
    };
    if (fragment.contains("class")) {
        addSphereWith(fragment); // a material
    } else if (fragment.contains("shape")) {
        scene["objects"].push_back(fragment);
    } else if (fragment.contains("type")) {
        scene["lights"].push_back(fragment);
    } else if (fragment.contains("color") && fragment.size() == 1) {
        addSphereWith({{"class", "diffuse"}, {"color", fragment["color"]}}); // a texture map
    } else {
        for (auto& [key, value] : fragment.items()) {
            if (key == "objects") {
                for (const json& o : value) scene["objects"].push_back(o);
            } else if (value.is_object() && scene.contains(key) && scene[key].is_object()) {
                scene[key].update(value);
            } else {
                scene[key] = value;
            }
        }
    }
    return scene;
}

CommandRun renderInto(const fs::path& dir, const fs::path& scene) {
    return runCommand("cd " + shellQuoted(dir) + " && " + shellQuoted(kZosl) + " render " + shellQuoted(scene) +
                      " -o out.png --spp 1 --threads 2");
}

// The files the examples name, as a user would have them beside the scene:
// the bundled example shaders, and a small image, environment and mesh.
void provideExampleFiles(const fs::path& dir) {
    fs::create_directories(dir / "shaders");
    for (const auto& entry : fs::directory_iterator(fs::path(ZOSL_SOURCE_DIR) / "examples" / "shaders"))
        fs::copy_file(entry.path(), dir / "shaders" / entry.path().filename());
    zosl::render::Image image;
    image.width = image.height = 8;
    image.rgba.assign(8 * 8 * 4, 1.0f);
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        image.rgba[i + 1] = float(i % 7) / 7.0f;
    fs::create_directories(dir / "textures");
    ASSERT_EQ(zosl::render::writeImage(image, (dir / "textures" / "wood.png").string(), "png"), "");
    ASSERT_EQ(zosl::render::writeImage(image, (dir / "sky.exr").string(), "exr"), "");
    fs::create_directories(dir / "models");
    std::ofstream(dir / "models" / "bunny.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                                                   "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
}

} // namespace

TEST(SceneFormatGuide, EveryJsonExampleLoadsAndRenders) {
    const std::vector<Example> blocks = jsonBlocks();
    ASSERT_GT(blocks.size(), 20u) << "the guide's examples were not found in " << kGuide;
    const fs::path dir = fs::temp_directory_path() / ("zosl-guide-examples-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    provideExampleFiles(dir);

    int rendered = 0;
    for (const Example& block : blocks) {
        // The outline of a scene file, with "..." for the parts the guide shows next.
        if (block.text.find("...") != std::string::npos)
            continue;
        const std::vector<json> fragments = fragmentsOf(block.text);
        EXPECT_FALSE(fragments.empty()) << "line " << block.line << " is not JSON:\n" << block.text;
        for (size_t k = 0; k < fragments.size(); ++k) {
            const fs::path scene = dir / ("example-" + std::to_string(block.line) + "-" + std::to_string(k) + ".json");
            std::ofstream(scene) << sceneWith(fragments[k]).dump(2);
            const CommandRun r = renderInto(dir, scene);
            EXPECT_EQ(r.status, 0) << "example at line " << block.line << ":\n" << block.text << r.output;
            ++rendered;
        }
    }
    EXPECT_GT(rendered, 20);
    fs::remove_all(dir);
}
