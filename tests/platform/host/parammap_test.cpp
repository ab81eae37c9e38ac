// Headless rollouts: a parameter map shows its block's values in the dialog's
// controls, writes the user's input back, and hands messages on to the module.
#include <gtest/gtest.h>

#include "platform/host/controls.h"
#include "platform/host/headless_input.h"
#include "platform/host/parammap.h"
#include "test_widget.h"

namespace {

// Control ids of the test rollout.
enum : int { kCountEdit = 100, kCountSpin, kEnabledCheck, kLabelEdit, kModeCombo, kMapButton };

// A descriptor whose parameters name controls of map 0.
struct MapFixture : ::testing::Test {
    // Descriptor from which pb is built in SetUp; the five AddParam calls there bind each
    // parameter through UI(0, ...) to controls of map 0 before CreateParameterBlock2 runs.
    ParamBlockDesc2 desc{7, L"ui", 0, nullptr, 0};
    // Created in SetUp and freed in TearDown through DeleteMe; each test destroys its map before
    // TearDown runs.
    IParamBlock2* pb = nullptr;
    // Editor handed to CreateMParamMap2; its Rollups() list is how the tests see the rollout being
    // added and removed.
    IMtlParams editor;
    DLGTEMPLATE dlg;
    std::vector<std::string> seen;  // messages the module's procedure received

    // Installed on each map by open(). It logs WM_INITDIALOG and WM_COMMAND together with the
    // count parameter's current value, so the log shows whether the block was already updated when
    // the module was called.
    struct Proc : ParamMap2UserDlgProc {
        MapFixture* f;
        explicit Proc(MapFixture* fx) : f(fx) {}
        INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND, UINT msg, WPARAM wParam, LPARAM) override {
            if (msg == WM_INITDIALOG) f->seen.push_back("init count=" + std::to_string(map->GetParamBlock()->GetInt(0)));
            if (msg == WM_COMMAND) f->seen.push_back("command " + std::to_string(LOWORD(wParam)) + " value " +
                                                     std::to_string(map->GetParamBlock()->GetInt(0)));
            // Nonzero only for WM_INITDIALOG; every other message is reported as not handled.
            return msg == WM_INITDIALOG;
        }
        // The map calls this when it is destroyed, so the map owns the Proc that open() allocates;
        // the "deleted" entry is what the first test checks for.
        void DeleteThis() override { f->seen.push_back("deleted"); delete this; }
    };

    void SetUp() override {
        // count defaults to 3 and is limited to 0..10, shown by an edit and spinner pair; this
        // range is why typing 11 is refused in the input test.
        desc.AddParam(0, L"count", TYPE_INT, 0).Default(3).Range(0, 10).UI(0, TYPE_SPINNER, {kCountEdit, kCountSpin}, EDITTYPE_INT);
        desc.AddParam(1, L"enabled", TYPE_BOOL, 0).Default(true).UI(0, TYPE_SINGLECHEKBOX, {kEnabledCheck});
        desc.AddParam(2, L"label", TYPE_STRING, 0).Default(L"hi").UI(0, TYPE_EDITBOX, {kLabelEdit});
        // mode defaults to 1, so once open() fills the combo the selected item is "one".
        desc.AddParam(3, L"mode", TYPE_INT, 0).Default(1).UI(0, TYPE_INT_COMBOBOX, {kModeCombo});
        // No default is set, so the texmap button shows "None" until SetText changes its caption.
        desc.AddParam(4, L"map", TYPE_TEXMAP, 0).UI(0, TYPE_TEXMAPBUTTON, {kMapButton});
        pb = CreateParameterBlock2(&desc, nullptr);
        dlg.title = L"Tests";
        // The ids here are the ones named in the UI() bindings above, which is how the map finds
        // each parameter's control.
        dlg.items = {{L"CustEdit", L"", WS_CHILD, kCountEdit},
                     {L"SpinnerControl", L"", WS_CHILD, kCountSpin},
                     {L"Button", L"Enabled", WS_CHILD | BS_AUTOCHECKBOX, kEnabledCheck},
                     {L"CustEdit", L"", WS_CHILD, kLabelEdit},
                     {L"ComboBox", L"", WS_CHILD, kModeCombo},
                     {L"CustButton", L"", WS_CHILD, kMapButton}};
    }
    void TearDown() override { pb->DeleteMe(); }

    IParamMap2* open() {
        // Map 0 over pb with a new Proc; creating it sends WM_INITDIALOG, logged as "init
        // count=3".
        IParamMap2* map = CreateMParamMap2(0, pb, &editor, nullptr, &dlg, L"Parameters", 0, new Proc(this));
        HWND combo = GetDlgItem(map->GetHWnd(), kModeCombo);
        // The combo is filled after the map is built, because its window exists only from then on.
        for (const MCHAR* item : {L"zero", L"one", L"two"}) SendMessage(combo, CB_ADDSTRING, 0, LPARAM(item));
        // Shows parameter 3, mode, again now that the combo has items, so its default 1 can be
        // selected among them.
        map->Invalidate(3);
        return map;
    }
    std::wstring text(HWND dlgWnd, int id) {
        // Text longer than 63 characters would be cut to fit the buffer; every text checked here
        // is shorter.
        MCHAR buf[64];
        GetWindowText(GetDlgItem(dlgWnd, id), buf, 64);
        return buf;
    }
};

TEST_F(MapFixture, ControlsShowTheBlockAndFollowItsChanges) {
    IParamMap2* map = open();
    HWND d = map->GetHWnd();
    // Opening the map adds its dialog as the editor's one rollup.
    EXPECT_EQ(editor.Rollups(), std::vector<HWND>{d});
    // WM_INITDIALOG is the first message logged, and the procedure already sees the block's
    // default count.
    EXPECT_EQ(seen.front(), "init count=3");
    EXPECT_EQ(text(d, kCountEdit), L"3");
    EXPECT_EQ(SendDlgItemMessage(d, kEnabledCheck, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(text(d, kLabelEdit), L"hi");
    EXPECT_EQ(SendDlgItemMessage(d, kModeCombo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text(d, kMapButton), L"None");

    // The block is changed directly, with no call on the map, and the controls still show the new
    // values.
    pb->SetValue(0, 0, 7);
    pb->SetValue(2, 0, L"changed");
    EXPECT_EQ(text(d, kCountEdit), L"7");
    EXPECT_EQ(text(d, kLabelEdit), L"changed");

    // Disabling one parameter disables every control bound to it, here both the edit and its
    // spinner.
    map->Enable(0, FALSE);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kCountEdit)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kCountSpin)));
    map->SetText(4, L"Noise");
    EXPECT_EQ(text(d, kMapButton), L"Noise");
    map->SetTooltip(1, true, L"switch it");
    EXPECT_STREQ(map->GetTooltip(1), L"switch it");
    // Destroying the map frees the procedure, detaches the map from the block and removes the
    // rollup.
    DestroyMParamMap2(map);
    EXPECT_EQ(seen.back(), "deleted");
    EXPECT_EQ(pb->GetMap(0), nullptr);
    EXPECT_TRUE(editor.Rollups().empty());
}

TEST_F(MapFixture, UserInputReachesTheBlockBeforeTheModule) {
    IParamMap2* map = open();
    HWND d = map->GetHWnd();
    // Drops the init entry so that seen.back() below is the logged command.
    seen.clear();
    UserType(GetDlgItem(d, kCountEdit), L"9");
    EXPECT_EQ(pb->GetInt(0), 9);
    EXPECT_EQ(seen.back(), "command 100 value 9");  // the module sees the stored value
    UserType(GetDlgItem(d, kCountEdit), L"11");      // out of range: refused and shown again
    EXPECT_EQ(pb->GetInt(0), 9);
    EXPECT_EQ(text(d, kCountEdit), L"9");
    // enabled defaulted to true, so one click unchecks it and stores 0.
    UserClick(GetDlgItem(d, kEnabledCheck));
    EXPECT_EQ(pb->GetInt(1), 0);
    UserSelect(GetDlgItem(d, kModeCombo), 2);
    EXPECT_EQ(pb->GetInt(3), 2);
    UserType(GetDlgItem(d, kLabelEdit), L"typed");
    EXPECT_STREQ(pb->GetStr(2), L"typed");
    map->Enable(3, FALSE);
    UserSelect(GetDlgItem(d, kModeCombo), 0);  // a disabled control takes no input
    EXPECT_EQ(pb->GetInt(3), 2);
    DestroyMParamMap2(map);
}

// Exercises the headless rich edit: line queries, cut and paste, and undo and redo of those two
// edits.
TEST(RichEdit, EditsUndoRedoAndLines) {
    // #32770 is the dialog window class; the parent exists so that destroying it can be seen to
    // destroy the child too.
    HWND parent = CreateWindowEx(0, L"#32770", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    HWND edit = CreateWindowEx(0, L"RichEdit20W", L"", WS_CHILD, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(1002),
                               nullptr, nullptr);
    SetWindowText(edit, L"one\ntwo\nthree");
    EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 2, 0), 8);
    EXPECT_EQ(SendMessage(edit, EM_LINEFROMCHAR, 5, 0), 1);
    // Selects characters 4 to 7, "two"; cutting them leaves "one\n\nthree".
    CHARRANGE sel{4, 7};
    SendMessage(edit, EM_EXSETSEL, 0, LPARAM(&sel));
    SendMessage(edit, WM_CUT, 0, 0);
    // Moves the caret to 0 so the paste inserts "two" at the start, giving "twoone\n\nthree".
    SendMessage(edit, EM_SETSEL, 0, 0);
    SendMessage(edit, WM_PASTE, 0, 0);
    MCHAR buf[64];
    GetWindowText(edit, buf, 64);
    EXPECT_STREQ(buf, L"twoone\n\nthree");
    EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
    // The first undo reverts the paste, the second the cut.
    SendMessage(edit, EM_UNDO, 0, 0);
    SendMessage(edit, EM_UNDO, 0, 0);
    GetWindowText(edit, buf, 64);
    EXPECT_STREQ(buf, L"one\ntwo\nthree");
    // Redo reapplies only the cut, the older of the two undone edits.
    SendMessage(edit, EM_REDO, 0, 0);
    GetWindowText(edit, buf, 64);
    EXPECT_STREQ(buf, L"one\n\nthree");
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(edit));
}

} // namespace
