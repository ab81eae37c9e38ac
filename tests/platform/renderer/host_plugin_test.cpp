// What the renderer's host plug-in offers: its log and dialog templates.
#include "platform/host/paramblockdesc.h"
#include "platform/renderer/dialog_template.h"
#include "platform/renderer/progress_callback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZephraUtils;

namespace {

// Keeps every line the callback receives, with its level, so the test can see what error, info and
// warning passed on after formatting their arguments.
class RecordingCallback final : public ZephraProgressCallback {
public:
    std::vector<std::pair<Level, std::string>> lines;

protected:
    void message(Level level, const std::string& text) override { lines.emplace_back(level, text); }
};

} // namespace

// The global callback starts out null. setZephraProgressCallback returns the callback it replaces,
// and after it is reset to null no later message reaches the recorder.
TEST(ProgressCallback, FormatsLinesAndIsOnlyThereWhileAttached) {
    EXPECT_EQ(getZephraProgressCallback(), nullptr);
    RecordingCallback log;
    setZephraProgressCallback(&log);
    ASSERT_EQ(getZephraProgressCallback(), &log);
    getZephraProgressCallback()->error("%s  --  %s", "OSL Map #1", "compile failed");
    getZephraProgressCallback()->info("%d of %d", 3, 4);
    // A 2000-character argument checks that formatting keeps the whole text. The last expectation
    // wants it complete, with the '!' after it.
    std::string longText(2000, 'x');
    getZephraProgressCallback()->warning("%s!", longText.c_str());
    EXPECT_EQ(setZephraProgressCallback(nullptr), &log);
    EXPECT_EQ(getZephraProgressCallback(), nullptr);

    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].first, ZephraProgressCallback::Level::Error);
    EXPECT_EQ(log.lines[0].second, "OSL Map #1  --  compile failed");
    EXPECT_EQ(log.lines[1].second, "3 of 4");
    EXPECT_EQ(log.lines[2].second, longText + "!") << "long lines are not cut";
}

// Rows stack by reading getMaxY: it is 0 before any control and 10 after the edit, which spans y 0
// to 10. The combo box placed at getMaxY() therefore starts the next row at y 10.
TEST(DialogTemplate, RowsStackAndTheFinishFitsTheHeight) {
    DlgTemplateConstructor dc;
    dc.BeginDlgTemplate(L"Parameters", 0, 0, 217, 300, 0x50000044u);
    EXPECT_EQ(dc.getMaxY(), 0);
    int label = dc.AddCtrl(DlgTemplateConstructor::STATIC_TEXT, L"Scale.....", 0x5000000Cu, nullptr, 4, 0, 100, 8);
    int edit = dc.AddCtrl(DlgTemplateConstructor::EDIT, L"", 0x50010000u, L"CustEdit", 108, 0, 28, 10);
    dc.ControlDesc(edit).id = 1200;
    EXPECT_EQ(dc.getMaxY(), 10);
    dc.AddCtrl(DlgTemplateConstructor::COMBO_BOX, L"", 0x50010003u, nullptr, 109, dc.getMaxY(), 108, 10);
    // The last row ends at y 20, and FinishDlgTemplate(1, 10) must give the dialog a height of 30.
    DialogTemplate* t = dc.FinishDlgTemplate(1, 10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->height, 30);
    ASSERT_EQ(t->controls.size(), 3u);
    EXPECT_EQ(t->controls[size_t(label)].className, L"Static");
    // The label's id was never set, so it carries 0xFFFF. The edit keeps the 1200 given to it
    // through ControlDesc.
    EXPECT_EQ(t->controls[size_t(label)].id, 0xFFFF);
    EXPECT_EQ(t->controls[1].id, 1200);
    EXPECT_EQ(t->controls[2].className, L"ComboBox");
    // The template comes from the constructor and is handed back through ReleaseDlgTemplate once
    // the checks are done.
    DlgTemplateConstructor::ReleaseDlgTemplate(t);
}

// Each parameter with a UI call becomes one row: a label, then one control for each id it lists.
// "hidden" has no UI call and adds nothing, which is how four parameters give seven controls.
TEST(DialogTemplate, GeneratedFromABlockDescriptorWithOneRowPerControl) {
    ParamBlockDesc2 desc(0, L"params", 0, nullptr, 0);
    desc.AddParam(0, L"radius", TYPE_FLOAT, 0).UI(0, TYPE_SPINNER, {1001, 1002}, EDITTYPE_FLOAT);
    desc.AddParam(1, L"enabled", TYPE_BOOL, 0).UI(0, TYPE_SINGLECHEKBOX, {1003});
    desc.AddParam(2, L"hidden", TYPE_FLOAT, 0);
    desc.AddParam(3, L"tint", TYPE_RGBA, 0).UI(0, TYPE_COLORSWATCH, {1004});
    Pb2TemplateGenerator gen;
    DialogTemplate* t = gen.GenerateTemplateEx(&desc, L"General", 217);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 217);
    // radius: label, edit, spinner; enabled: label, check box; tint: label, swatch.
    ASSERT_EQ(t->controls.size(), 7u);
    EXPECT_EQ(t->controls[0].text, L"radius");
    EXPECT_EQ(t->controls[1].id, 1001);
    EXPECT_EQ(t->controls[2].className, L"SpinnerControl");
    EXPECT_EQ(t->controls[2].id, 1002);
    EXPECT_EQ(t->controls[4].id, 1003);
    EXPECT_EQ(t->controls[6].className, L"ColorSwatch");
    // Rows follow the order of the descriptor, so the edit of radius lies above the check box of
    // enabled.
    EXPECT_LT(t->controls[1].y, t->controls[4].y) << "rows go down";
    EXPECT_GE(t->height, t->controls[6].y + t->controls[6].height);
    gen.ReleaseDlgTemplate(t);
    // initPBlockDesc returns 1 for a descriptor and 0 for null.
    EXPECT_EQ(initPBlockDesc(&desc), 1);
    EXPECT_EQ(initPBlockDesc(nullptr), 0);
}
