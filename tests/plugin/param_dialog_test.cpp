// The parameter dialog on the headless window system: fixed and generated
// rollouts, their row layouts, presets, rebuilds, re-targeting and file drops.
#include "tests/corpus.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include "dialog_layout.h"
#include "platform/host/clipboard.h"
#include "platform/host/controls.h"
#include "platform/host/headless_input.h"
#include "platform/host/keyboard.h"
#include "platform/host/menu.h"
#include "platform/host/shell.h"
#include "shader_object_fixture.h"
#include "tests/command_run.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_model.h"
#include "ui/param_dialog.h"
#include "ui/recent_files.h"
#include "ui/tweak_rollout.h"

namespace {

using nlohmann::json;

// The tests below expect this shader to give seven tweaks, one of them named Gain with a default
// of 0.5.
const std::filesystem::path kAccessorShader = std::filesystem::path(ZOSL_SOURCE_DIR) / "tests/plugin/data/accessor.osl";

// The unique_ptr releases a dialog by calling its DeleteThis, not by delete.
struct DialogDeleter {
    void operator()(ParamDlg* d) const { d->DeleteThis(); }
};
using DialogPtr = std::unique_ptr<ParamDlg, DialogDeleter>;

// Keeps at most one open dialog. Each open replaces the one before, and tests read its state back
// as JSON through model.
class ParamDialogTest : public ShaderObjectTest {
protected:
    template <class Object>
    SkelTexParamDlg& open(Object* object) {
        // reset puts the new dialog in place and then releases the earlier one; there is no parent
        // window, and rollups_ is the rollup host. The cast assumes textures and materials both
        // return a SkelTexParamDlg.
        dialog_.reset(object->CreateParamDlg(nullptr, &rollups_));
        return static_cast<SkelTexParamDlg&>(*dialog_);
    }
    // Builds the model anew on every call, so it shows the dialog after the latest rebuild.
    json model() { return dialogModel(static_cast<SkelTexParamDlg&>(*dialog_)); }
    static std::vector<std::string> titles(const json& m) {
        std::vector<std::string> out;
        for (const json& r : m["rollouts"])
            out.push_back(r["title"]);
        return out;
    }
    // The controls of the row whose label starts with text.
    static std::vector<json> row(const json& rollout, const std::string& label) {
        // y stays at -1 when no label matches. Matching needs the label text to begin with label
        // followed by a dot, so "Gain" does not match "Tile Gain."; when several match, the last
        // one wins.
        int y = -1;
        for (const json& c : rollout["controls"])
            if (c["class"] == "Static" && c["text"].get<std::string>().rfind(label + ".", 0) == 0)
                y = c["y"];
        // Collects every control at the label's height in the model's order, so the tests take the
        // label to be element 0.
        std::vector<json> out;
        for (const json& c : rollout["controls"])
            if (c["y"] == y)
                out.push_back(c);
        return out;
    }

    // rollups_ is declared before dialog_, so dialog_ is destroyed first and the dialog is gone
    // before the host it was given.
    IMtlParams rollups_;
    DialogPtr dialog_;
};

TEST_F(ParamDialogTest, RowsFollowTheLayoutOfTheirControlKind) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, kAccessorShader.string());
    open(tex);
    const json m = model();
    // Three fixed rollouts come first, and the generated Parameters rollout is fourth.
    ASSERT_EQ(titles(m), (std::vector<std::string>{"General", "Quick Shader", "Compiler Output", "Parameters"}));
    const json& parameters = m["rollouts"][3];
    // An empty string means every row keeps the layout rules.
    EXPECT_EQ(parameterRowLayoutErrors(parameters), "");

    struct Row {
        const char* label;
        int labelWidth;
        std::vector<int> xs;
        std::vector<const char*> classes;
    };
    // In each row the first control starts 6 past the label's width: Tile Gain 171 gives 177, Flip
    // 199 gives 205. Offset has three edit and spinner pairs, 30 apart with the spinner 30 after
    // its edit, so its label shrinks to 91 to make room for them.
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
        // The label, plus one control for each expected x.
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

    // No shader input asks for a file button; a parameter laid out as one gets
    // the wide row, showing the file's name.
    const ParamID caption = ParamID(tweakIndex(tex, "Caption"));
    tex->currentTweakDesc()->GetParamDef(caption).ctrl_type = TYPE_FILEOPENBUTTON;
    tex->tweakBlock()->SetValue(caption, 0, L"/maps/brick.exr");
    tex->tweaks()[caption].readFromParamBlock(tex->tweakBlock(), caption, 0);
    PresetBindingTable bindings;
    std::unique_ptr<TweakEnumerator> tweaks(tex->createTweakEnumerator());
    // Builds the Parameters template straight from the tweaks and the block, without going through
    // the dialog.
    ZephraUtils::DialogTemplate* rebuilt = buildParametersTemplate(*tweaks, tex->tweakBlock(), bindings);
    // The builder places each parameter's row at ten times its id, so the file row is picked out
    // by that height.
    const int y = int(caption) * 10;
    std::vector<ZephraUtils::DialogControl> fileRow;
    for (const ZephraUtils::DialogControl& c : rebuilt->controls)
        if (c.y == y)
            fileRow.push_back(c);
    // The template is released before the assertions, so an ASSERT that returns early cannot skip
    // the release.
    ZephraUtils::DlgTemplateConstructor::ReleaseDlgTemplate(rebuilt);
    ASSERT_EQ(fileRow.size(), 2u);
    // The wide file row: the label is 102, the button starts at 108 and is 107 wide, and it shows
    // only the name brick.exr, not the full path.
    EXPECT_EQ(fileRow[0].width, 102);
    EXPECT_EQ(fileRow[1].className, L"CustButton");
    EXPECT_EQ(fileRow[1].x, 108);
    EXPECT_EQ(fileRow[1].width, 107);
    EXPECT_EQ(fileRow[1].text, L"brick.exr");
    tex->DeleteMe();
}

TEST_F(ParamDialogTest, MapperListSelectsItsValueAndSetsTheTweak) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, kAccessorShader.string());
    SkelTexParamDlg& dialog = open(tex);
    // The list shows the preset names; selected 1 is Mid, so the default value maps to the middle
    // entry.
    const json combo = row(model()["rollouts"][3], "Mode")[1];
    EXPECT_EQ(combo["items"], (json{"Low", "Mid", "High"}));
    EXPECT_EQ(combo["selected"], 1);

    // generatedMaps()[0] is the Parameters rollout; the list is looked up there by the id the
    // model reports.
    HWND list = GetDlgItem(dialog.generatedMaps()[0]->GetHWnd(), combo["id"].get<int>());
    const ParamID mode = ParamID(tweakIndex(tex, "Mode"));
    // Picking entry 2 stores the value 3 and preset index 2, so entries 0 to 2 carry the values 1
    // to 3.
    UserSelect(list, 2);
    EXPECT_EQ(tex->tweakBlock()->GetInt(mode), 3);
    EXPECT_EQ(tex->tweaks()[mode].getPresetIndex(), 2);

    // A script's set selects the matching entry.
    auto* accessor = dynamic_cast<TweakAccessorInterface*>(tex->GetInterface(TweakAccessorInterface::kInterfaceId));
    ASSERT_NE(accessor, nullptr);
    // Setting the value 1 from script moves the list to entry 0, the reverse of the mapping above.
    accessor->setTweak(FPValue::String(L"Mode"), FPValue::Int(1));
    EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), 0);
    tex->DeleteMe();
}

TEST_F(ParamDialogTest, GeneratedRolloutsFollowTheTweakList) {
    ZephraOSLMtl* mtl = newMaterial();
    SkelTexParamDlg& dialog = open(mtl);
    // A new material with no shader shows only the three fixed rollouts.
    EXPECT_EQ(titles(model()).size(), 3u);

    // This shader's only parameter is its closure output, which gives no tweaks and so no
    // generated rollout.
    setShaderFile(mtl, writeShader("bare.osl", "shader bare(output closure color Ci = 0) { Ci = diffuse(N); }\n"));
    EXPECT_EQ(titles(model()).size(), 3u) << "no tweaks, no generated rollout";

    setShaderFile(mtl, kAccessorShader.string());
    ASSERT_EQ(titles(model()).size(), 4u);
    EXPECT_EQ(parameterRowLayoutErrors(model()["rollouts"][3]), "");

    // Clearing the shader removes both the fourth rollout and the dialog's generated map.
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
    // SetThing re-targets the open dialog; the rollouts, the log text and the General block must
    // all come from second.
    dialog.SetThing(second);
    const json m = model();
    ASSERT_EQ(titles(m).size(), 4u);
    // Label, edit and spinner make three controls for the float Only.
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
    // Two files are dropped on the General rollout; only the first one becomes the shader.
    ASSERT_TRUE(UserDropFiles(dialog.fixedMap(0)->GetHWnd(), {kAccessorShader.wstring(), L"/ignored.osl"}));
    EXPECT_EQ(tex->getShaderFilePath(), kAccessorShader.wstring());
    EXPECT_EQ(tex->getTweakCount(), 7);
    EXPECT_EQ(titles(model()).size(), 4u);
    tex->DeleteMe();
}

// The "Compile" button of the Quick Shader rollout compiles the editor's text
// as the object's shader: values carry over by name and type, Shift starts
// from the shader's defaults, and text that does not compile leaves the
// shader, its tweaks and their values as they were, with the compiler's
// line-numbered message in the log.
TEST_F(ParamDialogTest, QuickShaderCompileKeepsValuesByNameAndType) {
    ZephraOSLTex* tex = newTexture();
    SkelTexParamDlg& dialog = open(tex);
    // The window of the Quick Shader rollout, its editor and its Compile button.
    HWND quick = dialog.fixedMap(ShaderDialog::kQuickShaderMap)->GetHWnd();
    HWND editor = GetDlgItem(quick, ShaderDialog::kQuickShaderEdit);
    HWND compile = GetDlgItem(quick, ShaderDialog::kQuickShaderCompile);
    UserClick(GetDlgItem(quick, ShaderDialog::kQuickShaderEnable));
    ASSERT_TRUE(tex->isQuickShader());
    // With the editor empty, Compile is greyed.
    EXPECT_FALSE(IsWindowEnabled(compile)) << "nothing to compile yet";

    UserType(editor, L"shader typed(float Gain = 0.5, float Bias = 0, output color Cout = 0)\n"
                     L"{ Cout = Gain + Bias; }\n");
    ASSERT_TRUE(IsWindowEnabled(compile));
    UserClick(compile);
    EXPECT_EQ(log(tex), "Quick Shader compiled successfully");
    ASSERT_EQ(tex->getTweakCount(), 2);
    EXPECT_EQ(titles(model()).size(), 4u) << "the generated rollout follows the compiled text";
    // Moves both values away from their defaults, so the next compile can show which ones carry
    // over.
    tex->tweakBlock()->SetValue(ParamID(tweakIndex(tex, "Gain")), 0, 0.75f);
    tex->tweakBlock()->SetValue(ParamID(tweakIndex(tex, "Bias")), 0, 0.25f);

    // Gain moves and keeps its value; Bias becomes an integer and takes its new default.
    const wchar_t* edited = L"shader typed(int Bias = 3, float Extra = 2, float Gain = 0.5, output color Cout = 0)\n"
                            L"{ Cout = Gain + Bias + Extra; }\n";
    // Gain moves to third place and is still a float, so it keeps 0.75. Bias turns into an int and
    // takes its default 3, and the new Extra takes 2.
    UserType(editor, edited);
    UserClick(compile);
    ASSERT_EQ(tex->getTweakCount(), 3) << log(tex);
    EXPECT_EQ(floatValue(tex, "Gain"), 0.75f);
    EXPECT_EQ(tex->tweakBlock()->GetInt(ParamID(tweakIndex(tex, "Bias"))), 3);
    EXPECT_EQ(floatValue(tex, "Extra"), 2.0f);

    // "Cout = ;" is on the third line of this text, which the log reports as QuickShader.osl:3.
    UserType(editor, L"shader typed(float Gain = 0.5, output color Cout = 0)\n{\n    Cout = ;\n}\n");
    UserClick(compile);
    EXPECT_NE(log(tex).find("QuickShader.osl:3: error"), std::string::npos) << log(tex);
    // The failed compile keeps the three tweaks and the 0.75 from before.
    EXPECT_EQ(tex->getTweakCount(), 3);
    EXPECT_EQ(floatValue(tex, "Gain"), 0.75f);

    // Shift is held over both the typing and the click and released afterwards, since the key
    // state is global to the headless input.
    SetKeyDown(VK_SHIFT, true);
    UserType(editor, edited);
    UserClick(compile);
    SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(log(tex), "Quick Shader compiled successfully");
    EXPECT_EQ(floatValue(tex, "Gain"), 0.5f) << "Shift compiles with the shader's defaults";

    // A copy of the object has the compiled shader and the values too.
    tex->tweakBlock()->SetValue(ParamID(tweakIndex(tex, "Gain")), 0, 0.625f);
    DefaultRemapDir remap;
    // The clone must keep the compiled Quick Shader state and the value 0.625 set just above.
    auto* copy = static_cast<ZephraOSLTex*>(tex->Clone(remap));
    EXPECT_EQ(log(copy), "Quick Shader compiled successfully");
    EXPECT_EQ(copy->getTweakCount(), 3);
    EXPECT_EQ(floatValue(copy, "Gain"), 0.625f);
    copy->DeleteMe();
    tex->DeleteMe();
}

class QuickShaderEditorTest : public ParamDialogTest {
protected:
    void openEditor(ZephraOSLTex* tex) {
        // Quick Shader mode is turned on before the dialog is created.
        tex->setQuickShader(1);
        rollout_ = open(tex).fixedMap(ShaderDialog::kQuickShaderMap)->GetHWnd();
        editor_ = GetDlgItem(rollout_, ShaderDialog::kQuickShaderEdit);
    }
    std::wstring status() const {
        // Reads at most 63 characters plus the terminator; a longer status would be cut short.
        MCHAR text[64] = {};
        GetWindowText(GetDlgItem(rollout_, ShaderDialog::kQuickShaderStatus), text, 64);
        return text;
    }
    // Sends a bare WM_KEYDOWN to the editor, with no character message after it.
    void key(int virtualKey) const { SendMessage(editor_, WM_KEYDOWN, WPARAM(virtualKey), 0); }
    void select(long from, long to) const { SendMessage(editor_, EM_SETSEL, WPARAM(from), LPARAM(to)); }
    // The context menu's states, 'e'nabled or 'g'reyed, for ids in order.
    std::string menuStates(std::initializer_list<ShaderDialog::Command> ids) const {
        // One letter is added for each menu item with a matching id, in the order of ids. An id
        // missing from the menu adds nothing, and one listed twice adds two letters.
        UserRightClick(editor_);
        std::string out;
        for (ShaderDialog::Command id : ids)
            for (const MenuItemInfo& item : LastShownMenu())
                if (item.id == id)
                    out += item.flags & (MF_GRAYED | MF_DISABLED) ? 'g' : 'e';
        return out;
    }

    HWND rollout_ = nullptr;
    HWND editor_ = nullptr;
};

TEST_F(QuickShaderEditorTest, CaretStatusFollowsMovesButNotSelections) {
    ZephraOSLTex* tex = newTexture();
    openEditor(tex);
    EXPECT_EQ(status(), L"[1:1] : 1\n");
    UserType(editor_, L"a\nbb\nccc\ndd\ne");
    select(5, 5);  // the start of line 3
    key(VK_RIGHT);
    EXPECT_EQ(status(), L"[3:2] : 5\n");
    key(VK_LEFT);
    EXPECT_EQ(status(), L"[3:1] : 5\n");
    select(2, 4);
    // A refresh while text is selected leaves the last caret status in place.
    SendMessage(rollout_, ShaderDialog::kRefreshStatus, 0, 0);
    EXPECT_EQ(status(), L"[3:1] : 5\n") << "a selection leaves the status alone";
    key(VK_RIGHT);  // collapses to the selection's end
    EXPECT_EQ(status(), L"[2:3] : 5\n");
    tex->DeleteMe();
}

TEST_F(QuickShaderEditorTest, ContextMenuStatesFollowTextSelectionAndClipboard) {
    using namespace ShaderDialog;
    ZephraOSLTex* tex = newTexture();
    openEditor(tex);
    // The order Cut, Copy, Delete, Paste, Clear All, Select All gives the letters in each expected
    // string.
    const auto editing = {kCut, kCopy, kDelete, kPaste, kClearAll, kSelectAll};
    SetClipboardText(L"x");
    // With the editor empty, only Paste is enabled, since the clipboard holds text.
    EXPECT_EQ(menuStates(editing), "gggegg") << "empty editor, text to paste";

    UserType(editor_, L"shader s() {}");
    select(0, 6);
    SetClipboardImage();
    // A selection enables Cut, Copy and Delete; Paste is greyed because the clipboard holds only
    // an image.
    EXPECT_EQ(menuStates(editing), "eeegee") << "a selection; only an image to paste";
    select(3, 3);
    SetClipboardBusy(true);
    // With only a caret, Cut, Copy and Delete are greyed, and so is Paste, since the busy
    // clipboard cannot be opened; Clear All and Select All stay enabled because there is text.
    EXPECT_EQ(menuStates(editing), "ggggee") << "caret only; the clipboard cannot be opened";
    SetClipboardBusy(false);

    select(0, 6);
    // Sends the Delete command as the menu would, then checks that Undo becomes available and,
    // after an undo, Redo.
    SendMessage(rollout_, WM_COMMAND, MAKEWPARAM(kDelete, 0), 0);
    EXPECT_EQ(menuStates({kUndo, kRedo}), "eg");
    SendMessage(rollout_, WM_COMMAND, MAKEWPARAM(kUndo, 0), 0);
    EXPECT_EQ(menuStates({kUndo, kRedo}), "ge");
    tex->DeleteMe();
}

// A file opened in the editor keeps every character: the object's source is
// the file's UTF-8 text, and it compiles.
TEST_F(QuickShaderEditorTest, OpenedFilesRoundTripAsUtf8) {
    ZephraOSLTex* tex = newTexture();
    openEditor(tex);
    // The text mixes two-byte, three-byte and four-byte UTF-8 characters, the last one outside the
    // Basic Multilingual Plane.
    const std::string text = "// caf\u00e9 \u2014 \u2713 \U0001F3A8\nshader u(output color Cout = 0) { Cout = 1; }\n";
    const std::string path = writeShader("utf8.osl", text);
    int opened = -1;
    // The message writes 1 or 0 through the int pointer in WPARAM; LPARAM carries the wide path.
    SendMessage(rollout_, ShaderDialog::kOpenInQuickShaderFile, WPARAM(&opened), LPARAM(FromUTF8(path).c_str()));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ToUTF8(tex->getSourceCode()), text);
    UserClick(GetDlgItem(rollout_, ShaderDialog::kQuickShaderCompile));
    EXPECT_EQ(log(tex), "Quick Shader compiled successfully");

    SendMessage(rollout_, ShaderDialog::kOpenInQuickShaderFile, WPARAM(&opened), LPARAM(L"/no/such/file.osl"));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(ToUTF8(tex->getSourceCode()), text) << "a file that cannot be read changes nothing";
    tex->DeleteMe();
}

class ShaderMenuTest : public ParamDialogTest {
protected:
    // The recent-files list is a singleton and shell requests are recorded globally, so both are
    // emptied first to keep counts from other tests out.
    void SetUp() override {
        ParamDialogTest::SetUp();
        RecentFiles::instance().clear();
        ClearShellRequests();
    }
    // Right-clicks the shader-file button of "General", choosing command.
    UINT rightClickShaderFile(UINT command) {
        HWND general = static_cast<SkelTexParamDlg&>(*dialog_).fixedMap(ShaderDialog::kGeneralMap)->GetHWnd();
        // The choice is queued before the right-click so the menu takes it as the answer; 0 stands
        // for a dismissed menu. The return value is the command passed in.
        QueueMenuChoice(command);
        UserRightClick(GetDlgItem(general, ShaderDialog::kShaderFileButton));
        return command;
    }
    // The state of a command of the menu last shown: 'e'nabled, 'g'reyed, or '-' when absent.
    static char state(UINT id) {
        // Separators are skipped, so only a real command item counts for an id.
        for (const MenuItemInfo& item : LastShownMenu())
            if (item.id == id && !(item.flags & MF_SEPARATOR))
                return item.flags & (MF_GRAYED | MF_DISABLED) ? 'g' : 'e';
        return '-';
    }
    static std::string states() {
        std::string out;
        // These seven ids in order give the letters of the expected strings below.
        for (UINT id : {ShaderDialog::kClear, ShaderDialog::kReset, ShaderDialog::kReload,
                        ShaderDialog::kOpenContainingFolder, ShaderDialog::kOpenInExternalEditor,
                        ShaderDialog::kOpenInQuickShader, ShaderDialog::kRecentFiles})
            out += state(id);
        return out;
    }
};

// Clear, Reset, Reload, Open Containing Folder, Open in External Editor, Open
// in Quick Shader, Recent Files.
TEST_F(ShaderMenuTest, CommandsFollowTheShaderFileAndQuickShader) {
    ZephraOSLTex* tex = newTexture();
    open(tex);
    rightClickShaderFile(0);
    // Open in Quick Shader never appears in this menu, hence the '-'.
    EXPECT_EQ(states(), "ggggg-g") << "no file, no history";

    setShaderFile(tex, kAccessorShader.string());
    rightClickShaderFile(0);
    EXPECT_EQ(states(), "eeeee-e") << "a loaded file is in the history";

    tex->setQuickShader(1);
    rightClickShaderFile(0);
    // With Quick Shader on, only Open Containing Folder and Open in External Editor stay enabled,
    // as the file is still set.
    EXPECT_EQ(states(), "gggee-g") << "Quick Shader on, the file still set";

    rightClickShaderFile(ShaderDialog::kReload);
    // The toggle above cleared the tweaks; choosing the greyed Reload loads nothing back.
    EXPECT_EQ(tex->getTweakCount(), 0) << "a greyed command does nothing";
    tex->DeleteMe();
}

TEST_F(ShaderMenuTest, CommandsActOnTheObjectTheHistoryAndTheShell) {
    const std::string other = writeShader("other.osl", "shader other(float Only = 1, output color Cout = 0) { Cout = Only; }\n");
    ZephraOSLTex* tex = newTexture();
    open(tex);
    setShaderFile(tex, other);
    setShaderFile(tex, kAccessorShader.string());
    // Each file set is added to the history, so it now holds two entries.
    ASSERT_EQ(RecentFiles::instance().count(), 2);
    const ParamID gain = ParamID(tweakIndex(tex, "Gain"));
    tex->tweakBlock()->SetValue(gain, 0, 0.75f);

    rightClickShaderFile(ShaderDialog::kReload);
    // Reload keeps the value 0.75, while Reset goes back to the shader's default of 0.5.
    EXPECT_EQ(tex->tweakBlock()->GetFloat(gain), 0.75f);
    rightClickShaderFile(ShaderDialog::kReset);
    EXPECT_EQ(tex->tweakBlock()->GetFloat(gain), 0.5f);
    rightClickShaderFile(0);
    EXPECT_EQ(tex->getTweakCount(), 7) << "a dismissed menu does nothing";

    rightClickShaderFile(ShaderDialog::kOpenContainingFolder);
    rightClickShaderFile(ShaderDialog::kOpenInExternalEditor);
    ASSERT_EQ(ShellRequests().size(), 2u);
    EXPECT_EQ(ShellRequests()[0].verb, L"open");
    EXPECT_EQ(ShellRequests()[0].file, L"explorer.exe");
    // Open Containing Folder asks the shell to open explorer.exe with /select and the quoted path;
    // the editor command uses the edit verb on the file.
    EXPECT_EQ(ShellRequests()[0].parameters, L"/select,\"" + kAccessorShader.wstring() + L"\"");
    EXPECT_EQ(ShellRequests()[1].verb, L"edit");
    EXPECT_EQ(ShellRequests()[1].file, kAccessorShader.wstring());

    // The newest file is at kRecentFiles, so + 1 picks other.osl, and Only becomes tweak 0.
    rightClickShaderFile(ShaderDialog::kRecentFiles + 1);  // the older entry
    EXPECT_EQ(tex->getShaderFilePath(), FromUTF8(other));
    EXPECT_EQ(tweakIndex(tex, "Only"), 0);

    rightClickShaderFile(ShaderDialog::kClear);
    EXPECT_EQ(tex->getTweakCount(), 0);
    EXPECT_EQ(tex->getShaderFilePath(), L"");
    // Clear empties the object but not the history; only Clear History does that.
    EXPECT_EQ(RecentFiles::instance().count(), 2);
    rightClickShaderFile(ShaderDialog::kClearHistory);
    EXPECT_EQ(RecentFiles::instance().count(), 0);
    tex->DeleteMe();
}

// "Save oso shader" writes the object code the shader was compiled to.
TEST_F(ShaderMenuTest, SaveButtonWritesTheCompiledObjectCode) {
    ZephraOSLMtl* mtl = newMaterial();
    open(mtl);
    setShaderFile(mtl, kAccessorShader.string());
    HWND general = static_cast<SkelTexParamDlg&>(*dialog_).fixedMap(ShaderDialog::kGeneralMap)->GetHWnd();
    HWND save = GetDlgItem(general, ShaderDialog::kSaveObjectCodeButton);
    ASSERT_TRUE(IsWindowEnabled(save));
    ClearMessageBoxes();
    const std::filesystem::path target = dir_ / "accessor.oso";
    // The save dialog's answer is queued before the click; a message box confirms the save.
    QueueFileDialogAnswer(target.wstring());
    UserClick(save);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].text, L"OSO shader saved successfully!");
    std::ifstream in(target, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file's bytes must equal the object code held by the OSLIntegrator part of the material.
    EXPECT_EQ(written, mtl->OSLIntegrator::compiledObjectCode());
    mtl->DeleteMe();
}

// Every production shader of the corpus gives a dialog whose generated rows
// keep the layout rules.
TEST_F(ParamDialogTest, CorpusShadersGiveWellFormedDialogs) {
    ZOSL_REQUIRE_CORPUS();
    int shaders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus::root() / "realworld")) {
        if (entry.path().extension() != ".osl")
            continue;
        SCOPED_TRACE(entry.path().string());
        ZephraOSLTex* tex = newTexture();
        setShaderFile(tex, entry.path().string());
        open(tex);
        // Dumping and parsing again checks that the model serialises to valid JSON.
        const json m = json::parse(model().dump());
        // A shader with tweaks adds the fourth, generated rollout.
        const std::size_t expected = tex->getTweakCount() > 0 ? 4 : 3;
        EXPECT_EQ(m["rollouts"].size(), expected) << log(tex);
        if (m["rollouts"].size() == 4) {
            EXPECT_EQ(parameterRowLayoutErrors(m["rollouts"][3]), "");
        }
        // The dialog is released before its object in each pass, so it never outlives the texture
        // it shows.
        dialog_.reset();
        tex->DeleteMe();
        ++shaders;
    }
    // More than 100 files must be found, so an empty or moved corpus fails instead of passing with
    // no checks.
    EXPECT_GT(shaders, 100);
}

// What `zosl dialog` prints (standard output only) and its exit status.
struct DialogRun {
    // Stays -1 when popen fails or the program does not exit normally.
    int status = -1;
    std::string out;
};

DialogRun runDialogCommand(const std::string& classOption, const std::filesystem::path& shader) {
    // Standard error goes to /dev/null, so out holds only the JSON.
    const std::string command = shellQuoted(std::string(ZOSL_PROGRAM)) + " dialog " + classOption + " " +
                                shellQuoted(shader) + " 2>/dev/null";
    DialogRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads in 4096-byte chunks until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status; only a normal exit gives its exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(ParamDialogTest, DialogCommandPrintsTheModel) {
    const DialogRun run = runDialogCommand("--material", kAccessorShader);
    ASSERT_EQ(run.status, 0) << run.out;
    const json m = json::parse(run.out);
    EXPECT_EQ(m["class"], "ZephraOSLMtl");
    EXPECT_EQ(m["loaded"], true);
    ASSERT_EQ(m["rollouts"].size(), 4u);
    EXPECT_EQ(parameterRowLayoutErrors(m["rollouts"][3]), "");
}

// `zosl dialog` on every production shader of the corpus (a material for
// shaders with a closure output, else a texture) prints valid JSON: the three
// fixed rollouts, and generated rows that keep the layout rules.
TEST_F(ParamDialogTest, DialogCommandOnEveryCorpusShader) {
    ZOSL_REQUIRE_CORPUS();
    int shaders = 0, loaded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus::root() / "realworld")) {
        if (entry.path().extension() != ".osl")
            continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path());
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A shader counts as a material when its text contains "output closure color" anywhere,
        // comments included.
        const bool material = source.find("output closure color") != std::string::npos;
        const DialogRun run = runDialogCommand(material ? "--material" : "--texture", entry.path());
        ++shaders;
        // Status 1 is accepted here so its JSON can still be checked; the last check then requires
        // every shader to load.
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.out;
        // With exceptions turned off, invalid JSON comes back as a discarded value instead of
        // throwing.
        const json m = json::parse(run.out, nullptr, false);
        ASSERT_FALSE(m.is_discarded()) << run.out;
        EXPECT_EQ(m["class"], material ? "ZephraOSLMtl" : "ZephraOSLTex");
        EXPECT_EQ(m["loaded"], run.status == 0);
        loaded += run.status == 0;
        const std::vector<std::string> shown = titles(m);
        ASSERT_GE(shown.size(), 3u);
        // The first three rollouts must be the fixed ones, whether or not the shader loaded.
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
                  (std::vector<std::string>{"General", "Quick Shader", "Compiler Output"}));
        for (const json& rollout : m["rollouts"]) {
            if (rollout["title"] == "Parameters") {
                EXPECT_EQ(parameterRowLayoutErrors(rollout), "");
            }
        }
    }
    EXPECT_GT(shaders, 100);
    EXPECT_EQ(loaded, shaders) << "every production shader loads";
}

} // namespace
