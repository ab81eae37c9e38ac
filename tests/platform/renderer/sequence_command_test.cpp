// `zosl render --frames` and `--region` as a user runs them: frames in order
// at their own times, resumed, a bad frame reported while the rest render,
// bad lists refused before anything is written, regions joined into the frame.
#include <gtest/gtest.h>

#include "tests/command_run.h"
#include "tests/scratch_dir.h"

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path zosl = fs::path(ZOSL_BINARY_DIR) / "bin" / "zosl";

CommandRun zoslRun(const std::string& args) { return runCommand(shellQuoted(zosl) + " " + args); }

// The sphere is an OSL material whose colour input runs from red to blue over
// frames 1-3 (nothing else moves); at frame 2 the camera looks at its own
// position, which no camera can (a bad frame).
fs::path writeScene(const fs::path& dir, bool badFrame2) {
    fs::path scene = dir / "seq.json";
    std::ofstream(dir / "tint.osl") << "surface tint(color Kd = 0.5) { Ci = Kd * diffuse(N); }\n";
    std::string target = badFrame2 ? R"({"keys": [[1, [0, 0, 0]], [2, [0, 1, 5]], [3, [0, 0, 0]]]})" : "[0, 0, 0]";
    std::ofstream(scene) << R"({"camera": {"position": [0, 1, 5], "target": )" + target + R"(, "resolution": [20, 14]},
        "objects": [{"shape": "sphere", "material": {"class": "ZephraOSLMtl", "shader_file": "tint.osl",
                     "Kd": {"keys": [[1, [0.9, 0.1, 0.1]], [3, [0.1, 0.1, 0.9]]]}}}],
        "lights": [{"type": "point", "position": [0, 3, 3], "intensity": 10}],
        "render": {"spp": 2, "seed": 5}})";
    return scene;
}

std::vector<float> pixels(const fs::path& file) {
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
        return {};
    const OIIO::ImageSpec& spec = in->spec();
    std::vector<float> px(size_t(spec.width) * spec.height * spec.nchannels);
    in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, px.data());
    return px;
}

} // namespace

TEST(RenderSequence, RendersFramesAtTheirTimesAndResumes) {
    fs::path dir = testScratchDir();
    fs::path scene = writeScene(dir, false);
    CommandRun r = zoslRun("render " + shellQuoted(scene) + " --frames 1-3 --threads 2 -o " + shellQuoted(dir / "f.##.exr"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"frame 1 (1/3): 20x14", "frame 3 (3/3): 20x14", "3 frames in"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_LT(r.output.find("frame 1 (1/3)"), r.output.find("frame 2 (2/3)"));
    // Each frame is the scene at its own time: the OSL input's red turns blue.
    std::vector<float> first = pixels(dir / "f.01.exr"), last = pixels(dir / "f.03.exr");
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), last.size());
    const size_t centre = (size_t(7) * 20 + 10) * 4;
    EXPECT_GT(first[centre], first[centre + 2]);
    EXPECT_LT(last[centre], last[centre + 2]);

    // Resuming renders only what is missing and leaves the rest untouched.
    fs::remove(dir / "f.02.exr");
    const auto before = fs::last_write_time(dir / "f.01.exr");
    r = zoslRun("render " + shellQuoted(scene) + " --frames 1-3 --resume -o " + shellQuoted(dir / "f.##.exr"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("frame 1 (1/3): already written, skipped"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1 rendered, 2 skipped, 0 failed"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir / "f.02.exr"));
    EXPECT_EQ(fs::last_write_time(dir / "f.01.exr"), before);
    // A damaged frame is not taken for a finished one.
    std::ofstream(dir / "f.03.exr") << "not an image";
    r = zoslRun("render " + shellQuoted(scene) + " --frames 1-3 --resume -o " + shellQuoted(dir / "f.##.exr"));
    EXPECT_NE(r.output.find("1 rendered, 2 skipped"), std::string::npos) << r.output;
    EXPECT_EQ(pixels(dir / "f.03.exr"), last);
}

TEST(RenderSequence, ABadFrameIsReportedAndTheOthersRender) {
    fs::path dir = testScratchDir();
    fs::path scene = writeScene(dir, true);
    CommandRun r = zoslRun("render " + shellQuoted(scene) + " --frames 1-3 -o " + shellQuoted(dir / "f.####.png"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("frame 2 (2/3): "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("camera.target: must differ from the position"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 rendered, 0 skipped, 1 failed (2)"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir / "f.0001.png"));
    EXPECT_FALSE(fs::exists(dir / "f.0002.png"));
    EXPECT_TRUE(fs::exists(dir / "f.0003.png"));
}

TEST(RenderSequence, BadListsAreRefusedBeforeAnythingIsWritten) {
    fs::path dir = testScratchDir();
    fs::path scene = writeScene(dir, false);
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {.args = "--frames '' -o " + shellQuoted(dir / "f.#.exr"), .message = "no frames given"},
        {.args = "--frames 3-1 -o " + shellQuoted(dir / "f.#.exr"), .message = "reversed"},
        {.args = "--frames 1-3x0 -o " + shellQuoted(dir / "f.#.exr"), .message = "step"},
        {.args = "--frames 1-3 -o " + shellQuoted(dir / "f.exr"), .message = "has no '#'"},
        {.args = "--frames 1-3", .message = "needs -o"},
        {.args = "--frames 1-3 -o " + shellQuoted(dir / "f.#.tif"), .message = "must end in .png or .exr"},
        {.args = "--resume -o " + shellQuoted(dir / "f.exr"), .message = "--resume goes with --frames"},
        {.args = "--frames 1 --region 0 0 40 5 -o " + shellQuoted(dir / "f.#.exr"), .message = "outside the 20x14 frame"},
        {.args = "--frames 1 --region 5 0 5 5 -o " + shellQuoted(dir / "f.#.exr"), .message = "x1 must exceed x0"},
        {.args = "--frames 1 --region 0 0 5 5 -o " + shellQuoted(dir / "f.#.png"), .message = "written only as EXR"},
    };
    for (const Case& c : cases) {
        CommandRun r = zoslRun("render " + shellQuoted(scene) + " " + c.args);
        EXPECT_NE(r.status, 0) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "seq.json" || e.path().filename() == "tint.osl") << "written: " << e.path();
}

// Regions rendered apart and joined give the whole frame, pixel for pixel.
TEST(RenderSequence, RegionsJoinIntoTheWholeFrame) {
    fs::path dir = testScratchDir();
    fs::path scene = writeScene(dir, false);
    ASSERT_EQ(zoslRun("render " + shellQuoted(scene) + " --frames 2 --threads 2 -o " + shellQuoted(dir / "whole.#.exr")).status, 0);
    // Two regions side by side: the farm's names for them, then its join.
    for (const char* region : {"0 0 10 14", "10 0 20 14"}) {
        std::string name = std::string("out.#.region-") + region + ".exr";
        for (char& c : name)
            if (c == ' ')
                c = '-';
        CommandRun r = zoslRun("render " + shellQuoted(scene) + " --frames 2 --threads 1 --region " + region + " -o " + shellQuoted(dir / name));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    CommandRun joined = zoslRun("farm join --pattern " + shellQuoted(dir / "out.#.exr") + " --frames 2 --split 2x1 --size 20x14");
    ASSERT_EQ(joined.status, 0) << joined.output;
    std::vector<float> whole = pixels(dir / "whole.2.exr"), fromRegions = pixels(dir / "out.2.exr");
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole, fromRegions);
    EXPECT_FALSE(fs::exists(dir / "out.2.region-0-0-10-14.exr")) << "joined regions are removed";

    // A missing region is named, and no frame is written.
    ASSERT_EQ(zoslRun("render " + shellQuoted(scene) + " --frames 3 --region 0 0 10 14 -o " + shellQuoted(dir / "out.#.region-0-0-10-14.exr"))
                  .status,
              0);
    joined = zoslRun("farm join --pattern " + shellQuoted(dir / "out.#.exr") + " --frames 3 --split 2x1 --size 20x14");
    EXPECT_EQ(joined.status, 1);
    EXPECT_NE(joined.output.find("out.3.region-10-0-20-14.exr"), std::string::npos) << joined.output;
    EXPECT_FALSE(fs::exists(dir / "out.3.exr"));
}
