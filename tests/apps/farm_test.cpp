// `zosl farm` on a one-node Slurm cluster started on this machine (see
// CMakeLists.txt): the farm's frames are the local renderer's, pixel for
// pixel; a cancelled task's frames are found and rendered again; a split
// frame equals the whole frame; bad input is refused before submission.
#include <algorithm>
#include <gtest/gtest.h>

#include "tests/command_run.h"
#include "tests/scratch_dir.h"

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const fs::path zosl = fs::path(ZOSL_BINARY_DIR) / "bin" / "zosl";

CommandRun zoslRun(const std::string& args) { return runCommand(shellQuoted(zosl.string()) + " " + args); }

bool clusterUp() {
    const char* conf = std::getenv("SLURM_CONF");
    return conf && fs::exists(conf);
}

// A folder per test, also holding the farm's job records.
fs::path scratch() {
    const fs::path dir = testScratchDir();
    setenv("ZOSL_FARM_STATE", (dir / "jobs").c_str(), 1);
    return dir;
}

// A small animated scene: the camera and a sphere move over frames 1-4, and
// the sphere's OSL material and the floor's OSL texture have animated inputs.
fs::path writeScene(const fs::path& dir) {
    fs::path scene = dir / "anim.json";
    std::ofstream(dir / "tint.osl") << "surface tint(color Kd = 0.5) { Ci = Kd * diffuse(N); }\n";
    std::ofstream(dir / "stripes.osl")
        << "shader stripes(float Width = 0.5, output color Cout = 0) {\n"
           "    Cout = mod(P[0], 1) < Width ? color(0.8) : color(0.2);\n"
           "}\n";
    std::ofstream(scene) << R"({
      "animation": {"fps": 24, "frames": [1, 4]},
      "camera": {"position": {"keys": [[1, [0, 1, 5]], [4, [1.5, 1.2, 4.5]]]}, "resolution": [24, 16]},
      "objects": [
        {"shape": "sphere", "center": {"keys": [[1, [0, 0, 0]], [4, [0.6, 0.3, 0]]]},
         "material": {"class": "ZephraOSLMtl", "shader_file": "tint.osl",
                      "Kd": {"keys": [[1, [0.8, 0.2, 0.1]], [4, [0.1, 0.3, 0.9]]]}}},
        {"shape": "plane", "center": [0, -1, 0], "size": 20,
         "material": {"class": "diffuse", "color": {"map": "ZephraOSLTex", "shader_file": "stripes.osl",
                                                    "Width": {"keys": [[1, 0.1], [4, 0.9]]}}}}
      ],
      "lights": [{"type": "point", "position": [2, 4, 3], "intensity": 30}],
      "render": {"spp": 4, "seed": 7}
    })";
    return scene;
}

std::string jobOf(const CommandRun& submitted) {
    std::smatch m;
    std::regex re("submitted job ([0-9]+)");
    return std::regex_search(submitted.output, m, re) ? m[1].str() : std::string();
}

json status(const std::string& job) {
    CommandRun r = zoslRun("farm status " + job + " --json");
    if (r.status != 0)
        return json();
    // The report is the last line; anything before it is a warning.
    std::string line = r.output.substr(r.output.rfind('{'));
    return json::parse(line, nullptr, false);
}

// Waits until no frame of the job is running or pending.
json settle(const std::string& job, double limitSeconds = 240) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        json s = status(job);
        if (s.is_object() && s["running"].empty() && s["pending"].empty())
            return s;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limitSeconds)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

std::vector<float> pixels(const fs::path& file, int& width, int& height) {
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
        return {};
    const OIIO::ImageSpec& spec = in->spec();
    width = spec.width;
    height = spec.height;
    std::vector<float> px(size_t(spec.width) * spec.height * spec.nchannels);
    in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, px.data());
    return px;
}

// Same size and the same value in every channel of every pixel.
::testing::AssertionResult samePixels(const fs::path& a, const fs::path& b) {
    int wa = 0, ha = 0, wb = 0, hb = 0;
    std::vector<float> pa = pixels(a, wa, ha), pb = pixels(b, wb, hb);
    if (pa.empty() || pb.empty())
        return ::testing::AssertionFailure() << "cannot read " << (pa.empty() ? a : b);
    if (wa != wb || ha != hb || pa.size() != pb.size())
        return ::testing::AssertionFailure() << a << " and " << b << " differ in size";
    for (size_t i = 0; i < pa.size(); ++i)
        if (pa[i] != pb[i])
            return ::testing::AssertionFailure() << a << " and " << b << " differ at value " << i << ": " << pa[i]
                                                 << " vs " << pb[i];
    return ::testing::AssertionSuccess();
}

#define REQUIRE_CLUSTER()                                                                                       \
    if (!clusterUp())                                                                                           \
        GTEST_SKIP() << "no local Slurm cluster (scripts/local-slurm starts one as root with Slurm installed)"

} // namespace

TEST(Farm, SequenceMatchesTheLocalRenderAndAKilledTaskIsRetried) {
    REQUIRE_CLUSTER();
    fs::path dir = scratch();
    fs::path scene = writeScene(dir);

    CommandRun local = zoslRun("render " + shellQuoted(scene.string()) + " --frames 1-4 --threads 1 -o " +
                               shellQuoted((dir / "local" / "f.####.exr").string()));
    ASSERT_EQ(local.status, 0) << local.output;

    // Chunks of two frames: task 0 renders 1-2, task 1 renders 3-4.
    CommandRun sub = zoslRun("farm submit " + shellQuoted(scene.string()) + " --frames 1-4 --chunk 2 -o " +
                      shellQuoted((dir / "farm" / "f.####.exr").string()));
    ASSERT_EQ(sub.status, 0) << sub.output;
    const std::string job = jobOf(sub);
    ASSERT_FALSE(job.empty()) << sub.output;
    // Task 1 is cancelled at once, before its frames can be written.
    CommandRun cancel = runCommand("scancel " + job + "_1");
    ASSERT_EQ(cancel.status, 0) << cancel.output;

    json s = settle(job);
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["done"], json({1, 2})) << s.dump();
    // The cancelled task's frames: failed while the scheduler still holds its
    // record, missing once it has let the record go (no accounting here).
    std::vector<int> notDone;
    for (const char* state : {"failed", "missing"})
        for (const json& f : s[state])
            notDone.push_back(f.get<int>());
    std::sort(notDone.begin(), notDone.end());
    EXPECT_EQ(notDone, (std::vector<int>{3, 4})) << s.dump() << "\n" << zoslRun("farm status " + job).output;
    EXPECT_FALSE(fs::exists(dir / "farm" / "f.0003.exr"));

    CommandRun retry = zoslRun("farm retry " + job);
    ASSERT_EQ(retry.status, 0) << retry.output;
    EXPECT_NE(retry.output.find("resubmitted frames 3-4"), std::string::npos) << retry.output;
    s = settle(job);
    EXPECT_EQ(s["done"], json({1, 2, 3, 4})) << s.dump();

    for (int f = 1; f <= 4; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "f.%04d.exr", f);
        EXPECT_TRUE(samePixels(dir / "local" / name, dir / "farm" / name)) << "frame " << f;
    }
    // The scene is animated: its frames differ.
    EXPECT_FALSE(samePixels(dir / "local" / "f.0001.exr", dir / "local" / "f.0004.exr"));
    CommandRun again = zoslRun("farm retry " + job);
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.output.find("nothing to retry"), std::string::npos) << again.output;
}

TEST(Farm, SplitFrameEqualsTheWholeFrame) {
    REQUIRE_CLUSTER();
    fs::path dir = scratch();
    fs::path scene = writeScene(dir);
    CommandRun local = zoslRun("render " + shellQuoted(scene.string()) + " --frames 3 --threads 1 -o " +
                        shellQuoted((dir / "whole.####.exr").string()));
    ASSERT_EQ(local.status, 0) << local.output;

    CommandRun sub = zoslRun("farm submit " + shellQuoted(scene.string()) + " --frames 3 --split 3x2 -o " +
                      shellQuoted((dir / "split" / "s.####.exr").string()));
    ASSERT_EQ(sub.status, 0) << sub.output;
    const std::string job = jobOf(sub);
    json s = settle(job);
    EXPECT_EQ(s["done"], json({3})) << s.dump();
    EXPECT_TRUE(samePixels(dir / "whole.0003.exr", dir / "split" / "s.0003.exr"));
    // The regions are gone once joined.
    for (const auto& e : fs::directory_iterator(dir / "split"))
        EXPECT_EQ(e.path().string().find(".region-"), std::string::npos) << e.path();
}

// Each refused before the scheduler hears of it: no job record is made.
TEST(Farm, BadInputIsRefusedBeforeSubmitting) {
    fs::path dir = scratch();
    fs::path scene = writeScene(dir);
    const std::string out = shellQuoted((dir / "out" / "f.####.exr").string());
    fs::path deadConf = dir / "dead.conf";
    // A cluster whose controller listens nowhere.
    std::ofstream(deadConf) << "ClusterName=nowhere\nSlurmctldHost=localhost(127.0.0.1)\nSlurmctldPort=9\n"
                               "AuthType=auth/none\nMessageTimeout=2\nNodeName=localhost CPUs=1\n"
                               "PartitionName=p Nodes=localhost Default=YES\n";
    struct Case {
        const char* what;
        std::string args;
        std::string env;
        const char* message;
    } cases[] = {
        {.what = "an empty range", .args = shellQuoted(scene.string()) + " --frames '' -o " + out, .env = "",
         .message = "no frames given"},
        {.what = "a reversed range", .args = shellQuoted(scene.string()) + " --frames 5-3 -o " + out, .env = "",
         .message = "reversed"},
        {.what = "a pattern without #", .args = shellQuoted(scene.string()) + " --frames 1-2 -o " +
                                                shellQuoted((dir / "out" / "f.exr").string()),
         .env = "", .message = "has no '#'"},
        {.what = "a scene nobody can read", .args = shellQuoted((dir / "nowhere.json").string()) + " --frames 1-2 -o " + out,
         .env = "", .message = "cannot read the scene"},
        {.what = "an unreachable scheduler", .args = shellQuoted(scene.string()) + " --frames 1-2 -o " + out,
         .env = "SLURM_CONF=" + shellQuoted(deadConf.string()) + " ", .message = "nothing was submitted"},
    };
    for (const Case& c : cases) {
        CommandRun r = runCommand(c.env + shellQuoted(zosl.string()) + " farm submit " + c.args);
        EXPECT_NE(r.status, 0) << c.what << ":\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ":\n" << r.output;
        EXPECT_FALSE(fs::exists(dir / "jobs") && !fs::is_empty(dir / "jobs")) << c.what << ": a job was recorded";
    }
}
