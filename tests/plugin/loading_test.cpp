/*
 * Tests how the OSL texture and material objects load a shader file into tweaks, output lists and
 * a one-line log. The ShaderObjectTest fixture writes sources into a scratch directory and sets
 * them on the objects. Reload tests rewrite the same file, then call reloadShader with 1 to keep
 * current values by name or with 0 to return to defaults. Other tests cover failed loads,
 * clearing, the quick-shader toggle and cloning, and check which of the tweak block, output
 * selections and log survive. The last test installs a capturing progress callback to see messages
 * forwarded to the renderer's log under the object's name.
 */
#include "tests/corpus.h"
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/classdirectory.h"
#include "platform/renderer/progress_callback.h"
#include "plugin/shader_info.h"
#include "shader_object_fixture.h"
#include "ui/recent_files.h"

namespace {

// Four inputs, one colour output and two float outputs. `moved` is declared last so that the
// reordered source moves it from index 3 to index 0.
const char* const kFourInputs = R"(
shader four(float a = 1, color b = color(0.5), float c = 3, float moved = 4,
            output color Cout = 0, output float Fout = 0, output float Gout = 0)
{ Cout = b * a; Fout = c; Gout = moved; }
)";

// The same inputs, with `moved` now first.
const char* const kFourInputsReordered = R"(
shader four(float moved = 4, float a = 1, color b = color(0.5), float c = 3,
            output color Cout = 0, output float Fout = 0, output float Gout = 0)
{ Cout = b * a; Fout = c; Gout = moved; }
)";

using LoadingTest = ShaderObjectTest;

TEST_F(LoadingTest, SourceLoadsIntoTweaksOutputsAndOneLineLog) {
    ZephraOSLTex* tex = newTexture();
    const std::string path = writeShader("four.osl", kFourInputs);
    setShaderFile(tex, path);
    // A successful load logs exactly one line, which names the file but not its directory.
    EXPECT_EQ(log(tex), "four.osl loaded successfully");
    ASSERT_EQ(tex->getTweakCount(), 4);
    EXPECT_EQ(tex->tweaks()[3].getName().str(), "moved");
    EXPECT_EQ(tex->colourOutputs().names, std::vector<std::string>{"Cout"});
    // Float outputs are the alpha candidates, in declaration order. The first of each list is
    // selected, which is why the main block's alpha output reads "Fout".
    EXPECT_EQ(tex->alphaOutputs().names, (std::vector<std::string>{"Fout", "Gout"}));
    EXPECT_EQ(tex->colourOutputs().index, 0);
    EXPECT_EQ(tex->selectedOutputName(ShaderOutputKind::Colour), "Cout");
    EXPECT_EQ(ToUTF8(tex->mainBlock()->GetStr(MainBlock::alpha_output_value)), "Fout");
    EXPECT_EQ(floatValue(tex, "moved"), 4.0f);
    // A source file reports type 2 and an object-code file, in the next test, reports 3.
    EXPECT_EQ(tex->getShaderFileType(), 2);
    // A successful load puts its path at the front of the recent-files list.
    EXPECT_EQ(RecentFiles::instance().at(0), FromUTF8(path));
    tex->DeleteMe();
}

// Object code is loaded without compiling, and the log still holds a single success line.
TEST_F(LoadingTest, ObjectCodeFileLogsExactlyOneLine) {
    ZOSL_REQUIRE_CORPUS();
    const std::string oso =
        corpus::root().string() + "/realworld/3ds Max Shipping Shaders/Candy.oso";
    ZephraOSLMtl* mtl = newMaterial();
    setShaderFile(mtl, oso);
    EXPECT_EQ(log(mtl), "Candy.oso loaded successfully");
    EXPECT_EQ(mtl->getShaderFileType(), 3);
    EXPECT_GT(mtl->getTweakCount(), 0);
    mtl->DeleteMe();
}

TEST_F(LoadingTest, EmptyAndMissingFilesClearTweaksAndLogNotFound) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("four.osl", kFourInputs));
    ASSERT_EQ(tex->getTweakCount(), 4);

    // An empty path is handled as a missing file: the tweaks, the tweak block and the colour
    // output list and selection are all cleared.
    setShaderFile(tex, "");
    EXPECT_EQ(tex->getTweakCount(), 0);
    EXPECT_EQ(tex->tweakBlock(), nullptr);
    EXPECT_TRUE(tex->colourOutputs().names.empty());
    EXPECT_EQ(tex->colourOutputs().index, -1);
    // The "\r\n" shows the message is a later line of the log. With an empty path the log ends in
    // the 16 characters "file not found: " with no path after them.
    EXPECT_NE(log(tex).find("\r\nfile not found: "), std::string::npos);
    EXPECT_EQ(log(tex).substr(log(tex).size() - 16), "file not found: ");

    // A missing path is reported in full after the same message.
    const std::string missing = (dir_ / "nowhere.osl").string();
    setShaderFile(tex, missing);
    EXPECT_NE(log(tex).find("file not found: " + missing), std::string::npos);
    // The path stays so the user can put the file there and reload.
    EXPECT_EQ(ToUTF8(tex->getShaderFilePath()), missing);
    tex->DeleteMe();
}

TEST_F(LoadingTest, SyntaxErrorLogsCompilerLineAndCompileFailure) {
    ZephraOSLTex* tex = newTexture();
    const std::string path = writeShader("bad.osl", "shader bad(float a = 1)\n{\n    float b = ;\n}\n");
    setShaderFile(tex, path);
    const std::string text = log(tex);
    // The compiler's line carries the file and the bad line, 3, and a summary line follows that
    // names the full path and the OSL to OSO step.
    EXPECT_NE(text.find("bad.osl:3:"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not compile shader " + path + " (OSL to OSO)"), std::string::npos) << text;
    EXPECT_EQ(tex->getTweakCount(), 0);
    tex->DeleteMe();
}

TEST_F(LoadingTest, ReloadKeepsChangedValueOfMovedParameterAndResetRestoresDefault) {
    ZephraOSLTex* tex = newTexture();
    const std::string path = writeShader("four.osl", kFourInputs);
    setShaderFile(tex, path);
    ASSERT_EQ(tweakIndex(tex, "moved"), 3);
    // `moved` is set to 42 at its old index 3. After the reorder the kept value must follow the
    // name to index 0, not stay at index 3.
    tex->tweakBlock()->SetValue(ParamID(3), 0, 42.0f);

    writeShader("four.osl", kFourInputsReordered);
    tex->reloadShader(1);
    EXPECT_EQ(log(tex), "four.osl loaded successfully");
    ASSERT_EQ(tweakIndex(tex, "moved"), 0);
    EXPECT_EQ(floatValue(tex, "moved"), 42.0f);
    // The tweak's own float data agrees with the block after the reload.
    EXPECT_EQ(tex->tweaks()[0].getFloatData()[0], 42.0f);
    // An input nobody changed keeps its default.
    EXPECT_EQ(floatValue(tex, "c"), 3.0f);

    // Reloading with 0 drops the kept values, so `moved` returns to its default of 4.
    tex->reloadShader(0);
    EXPECT_EQ(floatValue(tex, "moved"), 4.0f);
    tex->DeleteMe();
}

// A map wired into a texture input is held by the tweak block alone; a
// reload that moves the input must carry the map over, not lose it with the
// old layout.
TEST_F(LoadingTest, ReloadCarriesAMapHeldOnlyByTheTweakBlock) {
    ZephraOSLTex* tex = newTexture();
    const std::string path = writeShader("mapped.osl", R"(
shader mapped(float k = 1, string pattern = "", output color Cout = 0) { Cout = texture(pattern, u, v) * k; }
)");
    setShaderFile(tex, path);
    // A Checker map is created through the class directory and set only in the tweak block.
    auto* checker = static_cast<Texmap*>(ClassDirectory::GetInstance().FindClass(L"Checker")->Create(FALSE));
    ASSERT_TRUE(tex->tweakBlock()->SetValue(ParamID(tweakIndex(tex, "pattern")), 0, checker));

    writeShader("mapped.osl", R"(
shader mapped(string pattern = "", float k = 1, output color Cout = 0) { Cout = texture(pattern, u, v) * k; }
)");
    tex->reloadShader(1);
    EXPECT_EQ(log(tex), "mapped.osl loaded successfully");
    const int moved = tweakIndex(tex, "pattern");
    // `pattern` moves from index 1 to 0, and the same map pointer must be found at the new index
    // in both the block and the tweak.
    ASSERT_EQ(moved, 0);
    EXPECT_EQ(tex->tweakBlock()->GetTexmap(ParamID(moved), 0), checker);
    EXPECT_EQ(tex->tweaks()[moved].getTexmap(), checker);
    tex->DeleteMe();
}

TEST_F(LoadingTest, FailedReloadKeepsBlocksAndSelectionsFreshFailureClearsThem) {
    ZephraOSLTex* tex = newTexture();
    const std::string path = writeShader("four.osl", kFourInputs);
    setShaderFile(tex, path);
    tex->tweakBlock()->SetValue(ParamID(0), 0, 7.0f);
    IParamBlock2* block = tex->tweakBlock();

    // The missing closing parenthesis makes compilation fail.
    writeShader("four.osl", "shader four(float a = 1 {\n");
    tex->reloadShader(1);
    EXPECT_NE(log(tex).find("Could not compile shader"), std::string::npos);
    EXPECT_EQ(tex->getTweakCount(), 0);
    // A failed reload of the same file keeps the old block and output selections and marks them to
    // be kept on the next load. That is why fixing the file brings back the value 7.
    EXPECT_EQ(tex->tweakBlock(), block);
    EXPECT_EQ(tex->colourOutputs().index, 0);
    EXPECT_EQ(tex->colourOutputs().names, std::vector<std::string>{"Cout"});
    EXPECT_TRUE(tex->keepsBlocksOnNextLoad());

    // Fixed again: the kept value comes back.
    writeShader("four.osl", kFourInputs);
    tex->reloadShader(1);
    EXPECT_EQ(floatValue(tex, "a"), 7.0f);

    // Another file that fails clears blocks and selections.
    setShaderFile(tex, writeShader("other.osl", "shader other(float a = 1 {\n"));
    // Failing on a different file does not keep anything: the block and the colour selection are
    // both cleared.
    EXPECT_EQ(tex->tweakBlock(), nullptr);
    EXPECT_EQ(tex->colourOutputs().index, -1);
    EXPECT_TRUE(tex->colourOutputs().names.empty());
    tex->DeleteMe();
}

// Switching to another file, even one with identical source, starts from that file's defaults, so
// the 9 set on `a` is not carried over.
TEST_F(LoadingTest, AnotherFileStartsFromItsDefaults) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("four.osl", kFourInputs));
    tex->tweakBlock()->SetValue(ParamID(0), 0, 9.0f);
    setShaderFile(tex, writeShader("copy.osl", kFourInputs));
    EXPECT_EQ(floatValue(tex, "a"), 1.0f);
    tex->DeleteMe();
}

TEST_F(LoadingTest, QuickShaderToggleClearsTweaksAndLogButKeepsFile) {
    ZephraOSLTex* tex = newTexture();
    const std::string path = writeShader("four.osl", kFourInputs);
    setShaderFile(tex, path);
    // Turning the quick shader on empties the tweaks, the block and the log but keeps the shader
    // path.
    tex->setQuickShader(1);
    EXPECT_EQ(tex->getTweakCount(), 0);
    EXPECT_EQ(tex->tweakBlock(), nullptr);
    EXPECT_EQ(log(tex), "");
    EXPECT_EQ(ToUTF8(tex->getShaderFilePath()), path);
    tex->DeleteMe();
}

TEST_F(LoadingTest, ClearWithKeepFlagKeepsBlocksAndSelections) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("four.osl", kFourInputs));
    IParamBlock2* block = tex->tweakBlock();
    // Clearing with the keep flag used here empties the tweaks and the log but leaves the block
    // and the colour selection in place.
    tex->clearShader(4);
    EXPECT_EQ(tex->getTweakCount(), 0);
    EXPECT_EQ(tex->tweakBlock(), block);
    EXPECT_EQ(tex->colourOutputs().index, 0);
    EXPECT_EQ(log(tex), "");
    tex->DeleteMe();
}

TEST_F(LoadingTest, CloneCopiesValuesAndSelections) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("four.osl", kFourInputs));
    tex->tweakBlock()->SetValue(ParamID(2), 0, 11.0f);
    DefaultRemapDir remap;
    auto* copy = static_cast<ZephraOSLTex*>(tex->Clone(remap));
    tex->DeleteMe(); // the copy must not depend on the source's descriptor
    ASSERT_EQ(copy->getTweakCount(), 4);
    EXPECT_EQ(floatValue(copy, "c"), 11.0f);
    EXPECT_EQ(copy->tweaks()[2].getFloatData()[0], 11.0f);
    EXPECT_EQ(copy->colourOutputs().index, 0);
    EXPECT_EQ(copy->alphaOutputs().index, 0);
    EXPECT_EQ(copy->selectedOutputName(ShaderOutputKind::Alpha), "Fout");
    // The clone is not left in the scene-loading state.
    EXPECT_FALSE(copy->loadingScene());
    copy->DeleteMe();
}

// Every production shader loads into both classes through the normal path.
TEST_F(LoadingTest, RealWorldShadersLoadIntoTextureAndMaterial) {
    ZOSL_REQUIRE_CORPUS();
    const std::filesystem::path root = corpus::root() / "realworld";
    int loaded = 0;
    ZephraOSLTex* tex = newTexture();
    ZephraOSLMtl* mtl = newMaterial();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".osl")
            continue;
        const std::string path = entry.path().string();
        // Each source file must log the single success line with its own file name.
        const std::string expected = entry.path().filename().string() + " loaded successfully";
        setShaderFile(tex, path);
        setShaderFile(mtl, path);
        EXPECT_EQ(log(tex), expected) << path;
        EXPECT_EQ(log(mtl), expected) << path;
        // The JSON description must have one entry per tweak, and none of them may be Unsupported
        // or lack a param.
        const nlohmann::json info = describeShaderObject(*tex);
        ASSERT_EQ(info["tweaks"].size(), std::size_t(tex->getTweakCount())) << path;
        for (const auto& tweak : info["tweaks"]) {
            EXPECT_NE(tweak["type"], "Unsupported") << path << " " << tweak["name"];
            EXPECT_FALSE(tweak["param"].is_null()) << path << " " << tweak["name"];
        }
        // The texture and the material must yield the same tweak count for every file.
        EXPECT_EQ(mtl->getTweakCount(), tex->getTweakCount()) << path;
        ++loaded;
    }
    // The exact number of .osl files in the corpus, so a shader added, removed or skipped by the
    // loop fails here.
    EXPECT_EQ(loaded, 153);
    tex->DeleteMe();
    mtl->DeleteMe();
}

} // namespace

namespace {

// Records each message the callback receives, with its level, in arrival order.
class CapturingProgress : public ZephraUtils::ZephraProgressCallback {
public:
    std::vector<std::pair<Level, std::string>> lines;

protected:
    void message(Level level, const std::string& text) override { lines.emplace_back(level, text); }
};

TEST_F(LoadingTest, MessagesAlsoReachTheRendererLogWithTheObjectName) {
    CapturingProgress progress;
    // The previous callback is saved and restored before any assertion runs, so a failing check
    // cannot leave the capturing one installed.
    ZephraUtils::ZephraProgressCallback* previous = ZephraUtils::setZephraProgressCallback(&progress);
    ZephraOSLTex* tex = newTexture();
    tex->SetName(MSTR(L"Tex1"));
    // The missing file reaches the callback as an Error, prefixed by the object's name and "  --
    // ".
    setShaderFile(tex, (dir_ / "gone.osl").string());
    // log formats printf-style, and its Info line is prefixed with the name and "::".
    tex->log("%d tweaks", 3);
    // With messages disabled, a reported error still reaches the callback at once. It is held back
    // from the object's log until RenderEnd, as the checks after the restore show.
    tex->setMessagesEnabled(false);
    tex->reportError("hidden while rendering");
    ZephraUtils::setZephraProgressCallback(previous);

    // Exactly three messages arrive: the load error, the info line and the held-back error.
    ASSERT_EQ(progress.lines.size(), 3u);
    EXPECT_EQ(progress.lines[0].first, CapturingProgress::Level::Error);
    EXPECT_EQ(progress.lines[0].second, "Tex1  --  file not found: " + (dir_ / "gone.osl").string());
    EXPECT_EQ(progress.lines[1].first, CapturingProgress::Level::Info);
    EXPECT_EQ(progress.lines[1].second, "Tex1::3 tweaks");
    // While a render prepares, a message goes to the renderer's log at once
    // and to the message log when the render ends.
    EXPECT_EQ(progress.lines[2].first, CapturingProgress::Level::Error);
    EXPECT_EQ(progress.lines[2].second, "Tex1  --  hidden while rendering");
    EXPECT_EQ(log(tex).find("hidden"), std::string::npos);
    tex->setMessagesEnabled(true);
    tex->RenderEnd(0);
    EXPECT_NE(log(tex).find("hidden while rendering"), std::string::npos);
    tex->DeleteMe();
}

} // namespace
