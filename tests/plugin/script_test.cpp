// The shader objects driven the way a user's script drives them.
#include <string>

#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "shader_object_fixture.h"

namespace {

using ScriptTest = ShaderObjectTest;

TEST_F(ScriptTest, ScriptLoadsSetsSavesAndReloadsAfterReorder) {
    const std::string shader = writeShader("mix.osl", R"(
shader mix(float gain = 1, float bias = 0, float other = 5, output color Cout = 0, output closure color Ci = diffuse(N))
{ Cout = gain + bias + other; Ci = diffuse(N); }
)");
    const std::string scenePath = (dir_ / "mix.zscn").string();
    Scene scene;
    std::string printed;
    ScriptEngine engine(scene, [&](const std::string& line) { printed += line + "\n"; });
    std::string error;
    const std::string part1 = "local shader, scene = ...\n" R"(
        local tex = zosl.create("ZephraOSLTex", "tex")
        local mtl = zosl.create("ZephraOSLMtl", "mtl")
        tex.shader_file = shader
        mtl.shader_file = shader
        assert(tex.message_log == "mix.osl loaded successfully", tex.message_log)
        assert(mtl.message_log == "mix.osl loaded successfully", mtl.message_log)
        tex.other = 42.0
        mtl.bias = 0.25
        tex.shader_file = ""
        assert(tex.message_log:find("file not found: ", 1, true), tex.message_log)
        tex.shader_file = shader
        tex.other = 42.0
        zosl.save(scene)
    )";
    ASSERT_TRUE(engine.RunString("(function(...) " + part1 + " end)('" + shader + "', '" + scenePath + "')", error))
        << error;

    writeShader("mix.osl", R"(
shader mix(float other = 5, float bias = 0, float gain = 1, output color Cout = 0, output closure color Ci = diffuse(N))
{ Cout = gain + bias + other; Ci = diffuse(N); }
)");
    const std::string part2 = R"(
        zosl.load(scene)
        local tex, mtl = zosl.get("tex"), zosl.get("mtl")
        assert(tex.message_log == "mix.osl loaded successfully", tex.message_log)
        assert(tex.other == 42.0, tex.other)
        assert(tex.gain == 1.0, tex.gain)
        assert(mtl.bias == 0.25, mtl.bias)
        assert(mtl.closure_output_value == "Ci", mtl.closure_output_value)
    )";
    ASSERT_TRUE(engine.RunString("(function(scene) " + part2 + " end)('" + scenePath + "')", error)) << error;
}

} // namespace
