// The scripting interface of both shader classes, driven from Lua the way
// docs/scripting.md shows it.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "shader_object_fixture.h"

namespace {

// Holds accessor.osl and tweak_accessor.lua, which is the script that performs the checks.
const std::filesystem::path kData = std::filesystem::path(ZOSL_SOURCE_DIR) / "tests/plugin/data";

// Runs once per class name given in INSTANTIATE_TEST_SUITE_P.
class TweakAccessorScript : public ShaderObjectTest, public ::testing::WithParamInterface<const char*> {};

std::string luaQuoted(const std::string& text) {
    // Lua long brackets take their contents verbatim, without escape processing, so backslashes
    // and quotes in paths reach the script unchanged.
    std::string quoted = "[==[";
    quoted += text;
    quoted += "]==]";
    return quoted;
}

TEST_P(TweakAccessorScript, EveryFunctionAndErrorText) {
    const std::string shader = (dir_ / "accessor.osl").string();
    std::filesystem::copy_file(kData / "accessor.osl", shader);
    const std::string quick = writeShader("quick.osl", "shader quick(output color Cout = color(0, 1, 0)) {}\n");
    const std::string objectCode = (std::filesystem::path(ZOSL_SOURCE_DIR) / "tests/tweaks/data/presets.oso").string();

    Scene scene;
    std::string printed;
    ScriptEngine engine(scene, [&](const std::string& line) { printed += line + "\n"; });
    std::ifstream in(kData / "tweak_accessor.lua");
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The script becomes the body of an immediately called vararg function, so it reads its inputs
    // from ... in this order: class name, shader path, object code, quick shader, export folder.
    const std::string call = "(function(...)\n" + script + "\nend)(" + luaQuoted(GetParam()) + ", " +
                             luaQuoted(shader) + ", " + luaQuoted(objectCode) + ", " + luaQuoted(quick) + ", " +
                             luaQuoted((dir_ / "exported").string()) + ")";
    std::string error;
    // On failure RunString fills error, which the assertion then prints.
    ASSERT_TRUE(engine.RunString(call, error, "tweak_accessor.lua")) << error;
    // The marker can only come from the script's own print, which the engine's callback collects
    // into printed.
    EXPECT_NE(printed.find("accessor checks passed"), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(BothClasses, TweakAccessorScript, ::testing::Values("ZephraOSLTex", "ZephraOSLMtl"));

} // namespace
