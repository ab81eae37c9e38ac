// The parameter dialog on the headless window system: fixed and generated
// rollouts, their row layouts, presets, rebuilds, re-targeting and file drops.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "dialog_layout.h"
#include "platform/host/controls.h"
#include "platform/host/headless_input.h"
#include "shader_object_fixture.h"
#include "ui/dialog_model.h"
#include "ui/param_dialog.h"

namespace {

using nlohmann::json;

const std::filesystem::path kAccessorShader = std::filesystem::path(ZOSL_SOURCE_DIR) / "tests/plugin/data/accessor.osl";

struct DialogDeleter {
    void operator()(ParamDlg* d) const { d->DeleteThis(); }
};
using DialogPtr = std::unique_ptr<ParamDlg, DialogDeleter>;

class ParamDialogTest : public ShaderObjectTest {
protected:
    template <class Object>
    SkelTexParamDlg& open(Object* object) {
        dialog_.reset(object->CreateParamDlg(nullptr, &rollups_));
        return static_cast<SkelTexParamDlg&>(*dialog_);
    }
    json model() { return dialogModel(static_cast<SkelTexParamDlg&>(*dialog_)); }
    static std::vector<std::string> titles(const json& m) {
        std::vector<std::string> out;
        for (const json& r : m["rollouts"])
            out.push_back(r["title"]);
        return out;
    }
    // The controls of the row whose label starts with text.
    static std::vector<json> row(const json& rollout, const std::string& label) {
        int y = -1;
        for (const json& c : rollout["controls"])
            if (c["class"] == "Static" && c["text"].get<std::string>().rfind(label + ".", 0) == 0)
                y = c["y"];
        std::vector<json> out;
        for (const json& c : rollout["controls"])
            if (c["y"] == y)
                out.push_back(c);
        return out;
    }

    IMtlParams rollups_;
    DialogPtr dialog_;
};

TEST_F(ParamDialogTest, RowsFollowTheLayoutOfTheirControlKind) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, kAccessorShader.string());
    open(tex);
    const json m = model();
    ASSERT_EQ(titles(m), (std::vector<std::string>{"General", "Quick Shader", "Compiler Output", "Parameters"}));
    const json& parameters = m["rollouts"][3];
    EXPECT_EQ(parameterRowLayoutErrors(parameters), "");

    struct Row {
        const char* label;
        int labelWidth;
        std::vector<int> xs;
        std::vector<const char*> classes;
    };
    const Row rows[] = {
        {.label = "Tile Gain", .labelWidth = 171, .xs = {177, 207}, .classes = {"CustEdit", "SpinnerControl"}},
        {.label = "Offset", .labelWidth = 91, .xs = {97, 127, 137, 167, 177, 207},
         .classes = {"CustEdit", "SpinnerControl", "CustEdit", "SpinnerControl", "CustEdit", "SpinnerControl"}},
        {.label = "Flip", .labelWidth = 199, .xs = {205}, .classes = {"Button"}},
        {.label = "Tint", .labelWidth = 171, .xs = {177}, .classes = {"ColorSwatch"}},
        {.label = "Caption", .labelWidth = 102, .xs = {108}, .classes = {"CustEdit"}},
        {.label = "Pattern", .labelWidth = 102, .xs = {108}, .classes = {"CustButton"}},
        {.label = "Mode", .labelWidth = 103, .xs = {109}, .classes = {"ComboBox"}},
    };
    for (const Row& expected : rows) {
        SCOPED_TRACE(expected.label);
        const std::vector<json> controls = row(parameters, expected.label);
        ASSERT_EQ(controls.size(), expected.xs.size() + 1);
        EXPECT_EQ(controls[0]["width"], expected.labelWidth);
        for (std::size_t k = 0; k < expected.xs.size(); ++k) {
            EXPECT_EQ(controls[k + 1]["x"], expected.xs[k]);
            EXPECT_EQ(controls[k + 1]["class"], expected.classes[k]);
        }
    }
    // Help texts are tool tips; the label, not the parameter name, is shown.
    EXPECT_EQ(row(parameters, "Tile Gain")[1]["param"]["tooltip"], "How strong the tint is");
    EXPECT_TRUE(row(parameters, "Gain").empty());
    tex->DeleteMe();
}

TEST_F(ParamDialogTest, MapperListSelectsItsValueAndSetsTheTweak) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, kAccessorShader.string());
    SkelTexParamDlg& dialog = open(tex);
    const json combo = row(model()["rollouts"][3], "Mode")[1];
    EXPECT_EQ(combo["items"], (json{"Low", "Mid", "High"}));
    EXPECT_EQ(combo["selected"], 1);

    HWND list = GetDlgItem(dialog.generatedMaps()[0]->GetHWnd(), combo["id"].get<int>());
    const ParamID mode = ParamID(tweakIndex(tex, "Mode"));
    UserSelect(list, 2);
    EXPECT_EQ(tex->tweakBlock()->GetInt(mode), 3);
    EXPECT_EQ(tex->tweaks()[mode].getPresetIndex(), 2);

    // A script's set selects the matching entry.
    auto* accessor = dynamic_cast<TweakAccessorInterface*>(tex->GetInterface(TweakAccessorInterface::kInterfaceId));
    ASSERT_NE(accessor, nullptr);
    accessor->setTweak(FPValue::String(L"Mode"), FPValue::Int(1));
    EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), 0);
    tex->DeleteMe();
}

TEST_F(ParamDialogTest, GeneratedRolloutsFollowTheTweakList) {
    ZephraOSLMtl* mtl = newMaterial();
    SkelTexParamDlg& dialog = open(mtl);
    EXPECT_EQ(titles(model()).size(), 3u);

    setShaderFile(mtl, writeShader("bare.osl", "shader bare(output closure color Ci = 0) { Ci = diffuse(N); }\n"));
    EXPECT_EQ(titles(model()).size(), 3u) << "no tweaks, no generated rollout";

    setShaderFile(mtl, kAccessorShader.string());
    ASSERT_EQ(titles(model()).size(), 4u);
    EXPECT_EQ(parameterRowLayoutErrors(model()["rollouts"][3]), "");

    mtl->clearShader(0);
    EXPECT_EQ(titles(model()).size(), 3u);
    EXPECT_TRUE(dialog.generatedMaps().empty());
    mtl->DeleteMe();
}

TEST_F(ParamDialogTest, RetargetingShowsTheOtherObject) {
    ZephraOSLTex* first = newTexture();
    ZephraOSLTex* second = newTexture();
    setShaderFile(first, kAccessorShader.string());
    setShaderFile(second, writeShader("one.osl", "shader one(float Only = 1, output color Cout = 0) { Cout = Only; }\n"));
    SkelTexParamDlg& dialog = open(first);
    dialog.SetThing(second);
    const json m = model();
    ASSERT_EQ(titles(m).size(), 4u);
    EXPECT_EQ(row(m["rollouts"][3], "Only").size(), 3u);
    EXPECT_TRUE(row(m["rollouts"][3], "Tint").empty());
    EXPECT_EQ(m["rollouts"][2]["controls"][0]["text"], "one.osl loaded successfully");
    EXPECT_EQ(dialog.fixedMap(0)->GetParamBlock(), second->mainBlock());
    first->DeleteMe();
    second->DeleteMe();
}

TEST_F(ParamDialogTest, FileDroppedOnGeneralBecomesTheShader) {
    ZephraOSLTex* tex = newTexture();
    SkelTexParamDlg& dialog = open(tex);
    ASSERT_TRUE(UserDropFiles(dialog.fixedMap(0)->GetHWnd(), {kAccessorShader.wstring(), L"/ignored.osl"}));
    EXPECT_EQ(tex->getShaderFilePath(), kAccessorShader.wstring());
    EXPECT_EQ(tex->getTweakCount(), 7);
    EXPECT_EQ(titles(model()).size(), 4u);
    tex->DeleteMe();
}

// Every production shader of the corpus gives a dialog whose generated rows
// keep the layout rules.
TEST_F(ParamDialogTest, CorpusShadersGiveWellFormedDialogs) {
    const std::filesystem::path corpus = std::filesystem::path(ZOSL_CORPUS_DIR) / "realworld";
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int shaders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".osl")
            continue;
        SCOPED_TRACE(entry.path().string());
        ZephraOSLTex* tex = newTexture();
        setShaderFile(tex, entry.path().string());
        open(tex);
        const json m = json::parse(model().dump());
        const std::size_t expected = tex->getTweakCount() > 0 ? 4 : 3;
        EXPECT_EQ(m["rollouts"].size(), expected) << log(tex);
        if (m["rollouts"].size() == 4) {
            EXPECT_EQ(parameterRowLayoutErrors(m["rollouts"][3]), "");
        }
        dialog_.reset();
        tex->DeleteMe();
        ++shaders;
    }
    EXPECT_GT(shaders, 100);
}

TEST_F(ParamDialogTest, DialogCommandPrintsTheModel) {
    std::string command = "\"";
    command.append(ZOSL_PROGRAM).append("\" dialog --material '").append(kAccessorShader.string()).append("'");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    const json m = json::parse(out);
    EXPECT_EQ(m["class"], "ZephraOSLMtl");
    EXPECT_EQ(m["loaded"], true);
    ASSERT_EQ(m["rollouts"].size(), 4u);
    EXPECT_EQ(parameterRowLayoutErrors(m["rollouts"][3]), "");
}

} // namespace
