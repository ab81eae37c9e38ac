// `zosl render` as a user runs it: a good scene gives an image and a summary,
// a bad one a message naming the place and no file.
#include <gtest/gtest.h>

#include "tests/command_run.h"
#include "tests/scratch_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The path of the built binary. Each test skips when the file is absent.
const fs::path zosl = fs::path(ZOSL_BINARY_DIR) / "bin" / "zosl";

// `zosl render ARGS`.
CommandRun run(const std::string& args) { return runCommand(shellQuoted(zosl) + " render " + args); }

// Overwrites the file on each call, so the loop below can reuse one scene name.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

// An 8x6 scene rendered at two samples per pixel. The summary must repeat the size and sample
// count, report a speed in rays/s, and end its progress bar at 100%.
TEST(RenderCommand, RendersASceneAndSumsUp) {
    if (!fs::exists(zosl))
        GTEST_SKIP() << "zosl is not built";
    fs::path dir = testScratchDir();
    write(dir / "tiny.json", R"({"camera": {"resolution": [8, 6]},
        "objects": [{"shape": "sphere", "material": {"class": "diffuse"}}],
        "lights": [{"type": "point", "position": [0, 3, 3], "intensity": 10}],
        "render": {"spp": 2}})");
    CommandRun r = run(shellQuoted(dir / "tiny.json") + " -o " + shellQuoted(dir / "tiny.exr") + " --threads 2");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "tiny.exr"));
    EXPECT_NE(r.output.find("8x6, 2 samples per pixel"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("rays/s"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("100%"), std::string::npos) << "the progress bar ends at 100%:\n" << r.output;
}

// Every bad scene must exit with status 2, print a message that names the file, and leave no
// image. A load error also gives a path into the JSON, such as objects[0].material.class, while a
// JSON syntax error gives a line instead, as in bad.json:1:.
TEST(RenderCommand, RefusesBadScenesWithoutWritingAnything) {
    if (!fs::exists(zosl))
        GTEST_SKIP() << "zosl is not built";
    fs::path dir = testScratchDir();
    const fs::path out = dir / "out.png";
    struct Case {
        std::string scene, expected;
    } cases[] = {
        {"{\"objects\": [}", "bad.json:1:"},
        {R"({"objects": [{"shape": "sphere", "material": {"class": "velvet"}}]})",
         "bad.json: objects[0].material.class: unknown material class 'velvet'"},
        {R"({"objects": [{"shape": "mesh", "file": "gone.obj", "material": {"class": "diffuse"}}]})",
         "bad.json: objects[0].file: cannot read 'gone.obj'"},
        {R"({"camera": {"resolution": [-4, 4]}, "objects": []})", "bad.json: camera.resolution: must be positive"},
    };
    for (const Case& c : cases) {
        // Every case writes the same bad.json, which is why each expected message begins with that
        // name.
        write(dir / "bad.json", c.scene);
        CommandRun r = run(shellQuoted(dir / "bad.json") + " -o " + shellQuoted(out));
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // No case ever creates out.png, so its absence after each run shows that nothing was
        // written.
        EXPECT_FALSE(fs::exists(out)) << c.scene;
    }
    // A scene file that does not exist also exits with status 2, with its own message.
    CommandRun missing = run(shellQuoted(dir / "absent.json"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("absent.json: cannot open the scene file"), std::string::npos) << missing.output;
}
