// zosl info, run as a user runs it.
#include <string>

#include <nlohmann/json.hpp>

#include "shader_object_fixture.h"
#include "tests/command_run.h"

namespace {

// Runs the built program's info subcommand through the shell and discards standard error, so
// run.output holds only standard output for the JSON parser. Only the program path is quoted here,
// so callers must quote their own arguments.
CommandRun runInfo(const std::string& args) {
    return runCommand(shellQuoted(std::string(ZOSL_PROGRAM)) + " info " + args, StandardError::Discarded);
}

using InfoCommandTest = ShaderObjectTest;

// The shader has an int with a mapper widget, a colour with help text, a string, a float with a
// range, and one colour and one float output.
TEST_F(InfoCommandTest, PrintsTheObjectAsJson) {
    const std::string shader = writeShader("pick.osl", R"(
shader pick(int mode = 1 [[ string widget = "mapper", string options = "One:0|Two:1" ]],
            color tint = color(1, 0.5, 0) [[ string help = "Tint colour" ]],
            string label = "x", float amount = 0.5 [[ float min = 0, float max = 2 ]],
            output color Cout = 0, output float A = 1)
{ Cout = tint * amount; A = mode; }
)");
    // The same source is loaded as a texture and as a material. Only the class, the colour outputs
    // and the alpha selection are expected to differ.
    for (const char* kind : {"--texture", "--material"}) {
        std::string args = kind;
        args.append(" '").append(shader).append("'");
        const CommandRun run = runInfo(args);
        ASSERT_EQ(run.status, 0) << run.output;
        const nlohmann::json info = nlohmann::json::parse(run.output);
        const bool texture = std::string(kind) == "--texture";
        EXPECT_EQ(info["class"], texture ? "ZephraOSLTex" : "ZephraOSLMtl");
        EXPECT_EQ(info["log"], "pick.osl loaded successfully");
        // As a material, the colour output list is empty and no alpha output is selected (-1). As
        // a texture, Cout is listed and the float output A is selected at 0.
        EXPECT_EQ(info["outputs"]["color"], texture ? nlohmann::json{"Cout"} : nlohmann::json::array());
        EXPECT_EQ(info["selected"]["alpha"], texture ? 0 : -1);
        EXPECT_EQ(info["selected"]["closure"], -1);
        const auto& tweaks = info["tweaks"];
        ASSERT_EQ(tweaks.size(), 4u);
        EXPECT_EQ(tweaks[0]["name"], "mode");
        EXPECT_EQ(tweaks[0]["value"], 1);
        ASSERT_EQ(tweaks[0]["presets"].size(), 2u);
        EXPECT_EQ(tweaks[0]["presets"][1]["label"], "Two");
        // The default 1 equals the value of the preset "Two:1", which sits at index 1.
        EXPECT_EQ(tweaks[0]["current_preset"], 1);
        EXPECT_EQ(tweaks[1]["type"], "Color");
        EXPECT_EQ(tweaks[1]["help"], "Tint colour");
        EXPECT_EQ(tweaks[1]["param"]["type"], "rgb");
        EXPECT_EQ(tweaks[1]["param"]["control"], "color_swatch");
        // A string input is a texture slot: a map button, no value.
        EXPECT_EQ(tweaks[2]["type"], "Texmap");
        EXPECT_TRUE(tweaks[2]["value"].is_null());
        EXPECT_EQ(tweaks[2]["param"]["control"], "map_button");
        EXPECT_EQ(tweaks[3]["param"]["min"], 0.0);
        EXPECT_EQ(tweaks[3]["param"]["max"], 2.0);
    }
}

TEST_F(InfoCommandTest, FailedLoadPrintsTheLogAndExitsWithOne) {
    // The path is wrapped in single quotes by hand because runInfo passes arguments to the shell
    // unquoted.
    std::string args = "'";
    args.append((dir_ / "absent.osl").string()).append("'");
    const CommandRun run = runInfo(args);
    // A failed load still prints JSON, with the log and an empty tweak list, and exits with 1.
    EXPECT_EQ(run.status, 1);
    const nlohmann::json info = nlohmann::json::parse(run.output);
    EXPECT_NE(info["log"].get<std::string>().find("file not found: "), std::string::npos);
    EXPECT_TRUE(info["tweaks"].empty());
    // With no file argument the exit status is 2, which tells a usage error apart from a failed
    // load.
    EXPECT_EQ(runInfo("").status, 2);
}

} // namespace
