// The shader objects driven the way a user's script drives them.
#include <filesystem>
#include <string>

#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "shader_object_fixture.h"

namespace {

using ScriptTest = ShaderObjectTest;

// The shader goes into a texture and a material, tweaks are set and the scene is saved. The shader
// is then rewritten with its parameters in another order. After loading, values must follow
// parameter names, not positions.
TEST_F(ScriptTest, ScriptLoadsSetsSavesAndReloadsAfterReorder) {
    const std::string shader = writeShader("mix.osl", R"(
shader mix(float gain = 1, float bias = 0, float other = 5, output color Cout = 0, output closure color Ci = diffuse(N))
{ Cout = gain + bias + other; Ci = diffuse(N); }
)");
    const std::string scenePath = (dir_ / "mix.zscn").string();
    Scene scene;
    std::string printed;
    // Each line the script prints is appended to printed with a newline.
    ScriptEngine engine(scene, [&](const std::string& line) { printed += line + "\n"; });
    std::string error;
    // The chunk takes the shader and scene paths through its vararg, unpacked on its first line.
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
    // Each path is spliced into the Lua source as a single-quoted string argument of the wrapping
    // function. In the chunk, setting shader_file to "" logs "file not found: ". other is assigned
    // 42 again after the reload, so the saved value is 42 whatever the reload did to it.
    ASSERT_TRUE(engine.RunString("(function(...) " + part1 + " end)('" + shader + "', '" + scenePath + "')", error))
        << error;

    // Same names and defaults in a new order: other first, gain last.
    writeShader("mix.osl", R"(
shader mix(float other = 5, float bias = 0, float gain = 1, output color Cout = 0, output closure color Ci = diffuse(N))
{ Cout = gain + bias + other; Ci = diffuse(N); }
)");
    // After the reorder, other keeps 42 and bias keeps 0.25, while gain, never set, keeps its
    // default 1. The material's closure output is Ci, the shader's only closure output.
    const std::string part2 = R"(
        zosl.load(scene)
        local tex, mtl = zosl.get("tex"), zosl.get("mtl")
        assert(tex.message_log == "mix.osl loaded successfully", tex.message_log)
        assert(tex.other == 42.0, tex.other)
        assert(tex.gain == 1.0, tex.gain)
        assert(mtl.bias == 0.25, mtl.bias)
        assert(mtl.closure_output_value == "Ci", mtl.closure_output_value)
    )";
    // Here the wrapper names its single parameter scene directly, so no vararg unpacking is
    // needed.
    ASSERT_TRUE(engine.RunString("(function(scene) " + part2 + " end)('" + scenePath + "')", error)) << error;
}

} // namespace

namespace {

// File names beyond ASCII ("Café") are ordinary: a shader in such a folder
// loads, and a scene naming it saves and loads again.
TEST_F(ScriptTest, AShaderInAFolderNamedBeyondAsciiLoadsAndReloadsWithItsScene) {
    // Both the shader and the saved scene live in the non-ASCII folder, so writing, loading,
    // saving and reloading all pass through that path.
    std::filesystem::create_directories(dir_ / "Caf\u00e9");
    const std::string shader = writeShader("Caf\u00e9/tint.osl", "shader tint(float k = 1, output color Cout = 0) { Cout = k; }\n");
    const std::string scenePath = (dir_ / "Caf\u00e9" / "tint.zscn").string();
    Scene scene;
    ScriptEngine engine(scene, [](const std::string&) {});
    std::string error;
    // After save and load the object is fetched again by name. shader_file must equal the path
    // passed in, and evalColor at (0, 0) gives r = k = 0.5, the value set before saving.
    const std::string code = "local shader, scene = ...\n" R"(
        local tex = zosl.create("ZephraOSLTex", "tex")
        tex.shader_file = shader
        assert(tex.message_log == "tint.osl loaded successfully", tex.message_log)
        tex.k = 0.5
        zosl.save(scene)
        zosl.load(scene)
        tex = zosl.get("tex")
        assert(tex.message_log == "tint.osl loaded successfully", tex.message_log)
        assert(tex.shader_file == shader, tex.shader_file)
        assert(zosl.evalColor(tex, 0, 0).r == 0.5)
    )";
    ASSERT_TRUE(engine.RunString("(function(...) " + code + " end)('" + shader + "', '" + scenePath + "')", error))
        << error;
}

// Trace at u 0.25, v 0.5 with k 1: Cout is (0.25, 0.5, 1), and the lookup on the empty pattern
// adds nothing. Alpha comes from A, 0.5. Setting k to 0.5 moves b to 0.5.
TEST_F(ScriptTest, EvalColorFollowsTweaksTimeAndWiredMaps) {
    const std::string shader = writeShader("lit.osl", R"(
shader lit(float k = 1, string pattern = "", output color Cout = 0, output float A = 0.5)
{ Cout = color(u, v, k) + texture(pattern, u, v); }
)");
    Scene scene;
    ScriptEngine engine(scene, [](const std::string&) {});
    std::string error;
    // A key at tick 4800 with zosl.time set to 4800 gives b = 2. A checker with both colours 0.25
    // adds 0.25 to r = u = 0. evalColor raises an error for a non-OSL map and for a non-number u.
    const std::string code = "local shader = ...\n" R"(
        local tex = zosl.create("ZephraOSLTex", "tex")
        tex.shader_file = shader
        local c = zosl.evalColor(tex, 0.25, 0.5)
        assert(math.abs(c.r - 0.25) < 1e-6 and math.abs(c.g - 0.5) < 1e-6 and c.b == 1 and c.a == 0.5, tostring(c))
        tex.k = 0.5
        assert(zosl.evalColor(tex, 0.25, 0.5).b == 0.5)
        tex:setKey("k", 4800, 2.0)
        zosl.time = 4800
        assert(zosl.evalColor(tex, 0, 0).b == 2.0)
        local checker = zosl.create("Checker")
        checker.color1 = zosl.Color(0.25, 0.25, 0.25)
        checker.color2 = zosl.Color(0.25, 0.25, 0.25)
        tex.pattern = checker
        assert(zosl.evalColor(tex, 0, 0).r == 0.25)
        assert(not pcall(zosl.evalColor, checker))
        assert(not pcall(zosl.evalColor, tex, "u", 0))
    )";
    // Only the shader path is passed; the chunk's first line unpacks it.
    ASSERT_TRUE(engine.RunString("(function(...) " + code + " end)('" + shader + "')", error)) << error;
}

} // namespace

namespace {

// A Quick Shader typed and compiled in the object's dialog is part of the
// scene: after a save and a load it shades again with the values it had.
TEST_F(ScriptTest, CompiledQuickShaderShadesAgainAfterTheSceneIsLoaded) {
    // The Quick Shader source is typed into one dialog control and another is clicked to compile
    // it. setTweak returning true shows the compile produced k, and r follows k = 0.75.
    const std::string scenePath = (dir_ / "quick.zscn").string();
    Scene scene;
    ScriptEngine engine(scene, [](const std::string&) {});
    std::string error;
    // After save and load, the log reports the Quick Shader compile, k is still 0.75, and the
    // colour is (0.75, 0, 1).
    const std::string code = "local scenePath = ...\n" R"(
        local tex = zosl.create("ZephraOSLTex", "tex")
        tex.use_quick_shader = true
        zosl.editDialog(tex, function(dlg)
            dlg:type(1002, "shader q(float k = 0.5, output color Cout = 0) { Cout = color(k, 0, 1); }")
            dlg:click(1003)
        end)
        assert(tex:setTweak("k", 0.75))
        assert(zosl.evalColor(tex, 0, 0).r == 0.75)
        zosl.save(scenePath)
        zosl.load(scenePath)
        tex = zosl.get("tex")
        assert(tex.message_log == "Quick Shader compiled successfully", tex.message_log)
        assert(tex:getTweak("k") == 0.75, tex:getTweak("k"))
        local c = zosl.evalColor(tex, 0, 0)
        assert(c.r == 0.75 and c.b == 1, tostring(c))
    )";
    ASSERT_TRUE(engine.RunString("(function(...) " + code + " end)('" + scenePath + "')", error)) << error;
}

} // namespace
