// Menus, the shell and common dialogs, clipboard, keyboard state, fonts and
// streaming into a rich edit, as the headless desktop provides them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/host/clipboard.h"
#include "platform/host/controls.h"
#include "platform/host/dialog.h"
#include "platform/host/gdi.h"
#include "platform/host/headless_input.h"
#include "platform/host/keyboard.h"
#include "platform/host/menu.h"
#include "platform/host/shell.h"
#include "tests/scratch_dir.h"

namespace {

TEST(Menu, ResourceMenusAreEditedTrackedAndAnswerQueuedChoices) {
    // Registers menu 102 as two popups with command ids and separators, so LoadMenu can build it
    // without a resource file.
    RegisterMenuResource(nullptr, 102, {{L"&Shader", {{40003, L"&Clear"}, {40002, L"Re&load"}, {0, L"", MF_SEPARATOR}, {40015, L"Quick"}}},
                                        {L"&History", {{0, L"", MF_SEPARATOR}, {40016, L"&Clear History"}}}});
    HMENU bar = LoadMenu(nullptr, MAKEINTRESOURCE(102));
    ASSERT_NE(bar, nullptr);
    HMENU shader = GetSubMenu(bar, 0);
    HMENU history = GetSubMenu(bar, 1);
    // Returns the item's previous state, enabled, while greying Clear.
    EXPECT_EQ(EnableMenuItem(shader, 40003, MF_BYCOMMAND | MF_GRAYED), UINT(MF_ENABLED));
    EXPECT_TRUE(RemoveMenu(shader, 40015, MF_BYCOMMAND));
    EXPECT_TRUE(InsertMenu(history, 0, MF_BYPOSITION | MF_STRING, 40017, L"&1 a.osl"));
    // Appending history as a popup leaves shader with Clear, Reload, the separator and Recent
    // Files: four items once Quick has been removed.
    EXPECT_TRUE(AppendMenu(shader, MF_POPUP, UINT_PTR(history), L"Recent &Files"));
    EXPECT_EQ(GetMenuItemCount(shader), 4);
    // An id that is in neither menu gives -1.
    EXPECT_EQ(EnableMenuItem(shader, 9999, MF_BYCOMMAND), UINT(-1));

    QueueMenuChoice(40003);  // greyed: cannot be chosen
    // A greyed command cannot be chosen, so tracking returns 0, and the recorded menu shows the
    // item greyed.
    EXPECT_EQ(TrackPopupMenu(shader, TPM_RETURNCMD | TPM_RIGHTBUTTON, 0, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(LastShownMenu()[0].flags & MF_GRAYED, UINT(MF_GRAYED));
    QueueMenuChoice(40017);  // an entry of the submenu
    // A command of the submenu is found through its popup entry.
    EXPECT_EQ(TrackPopupMenu(shader, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 40017u);
    EXPECT_EQ(TrackPopupMenu(shader, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0u);  // nothing queued: dismissed
    RemoveMenu(shader, 3, MF_BYPOSITION);  // detach before destroying both
    DestroyMenu(history);
    DestroyMenu(bar);
}

TEST(Shell, RequestsAreRecordedAndDialogsAnswerFromTheQueue) {
    ClearShellRequests();
    const auto file = testScratchDir() / "shell_test.osl";
    { FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
    // Results above 32 mean success. The missing file gives 32 or less, yet both requests are
    // recorded.
    EXPECT_GT(ShellExecute(nullptr, L"edit", file.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecute(nullptr, L"edit", L"/no/such/file.osl", nullptr, nullptr, SW_SHOWNORMAL), 32);
    ASSERT_EQ(ShellRequests().size(), 2u);
    EXPECT_EQ(ShellRequests()[0].verb, L"edit");
    std::filesystem::remove(file);

    MCHAR path[260] = {};
    OPENFILENAME ofn;
    ofn.lpstrFile = path;
    ofn.nMaxFile = 260;
    ofn.lpstrDefExt = L"oso";
    QueueFileDialogAnswer(L"/tmp/out");
    // The answer has no extension, so the default "oso" is appended in the caller's buffer.
    EXPECT_TRUE(GetSaveFileName(&ofn));
    EXPECT_STREQ(path, L"/tmp/out.oso");
    QueueFileDialogAnswer(L"");  // the user cancels
    EXPECT_FALSE(GetSaveFileName(&ofn));

    ClearMessageBoxes();
    // The box answers IDOK and is recorded with its caption.
    EXPECT_EQ(MessageBox(nullptr, L"OSO shader saved successfully!", L"Save", MB_OK), IDOK);
    ASSERT_EQ(MessageBoxes().size(), 1u);
    EXPECT_EQ(MessageBoxes()[0].caption, L"Save");
}

TEST(Desktop, KeysFontsAndClipboardFormats) {
    // The high bit marks a key as down, so the state is negative only while SetKeyDown holds it.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    SetKeyDown(VK_SHIFT, true);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    SetKeyDown(VK_SHIFT, false);

    const int height = MulDiv(8, GetDeviceCaps(GetDC(nullptr), LOGPIXELSY), 72);
    // MulDiv rounds 8 points at the device's vertical resolution to 11 pixels.
    EXPECT_EQ(height, 11);
    SetInstalledFonts({L"Courier New"});
    // Consolas is not among the installed fonts, so creating it gives null.
    EXPECT_EQ(CreateFont(-height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Consolas"), nullptr);
    HFONT font = CreateFont(-height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Courier New");
    LOGFONT lf;
    ASSERT_TRUE(GetFontDescription(font, lf));
    // The requested negative height comes back unchanged in the description.
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_TRUE(DeleteObject(font));
    // A second delete of the same font fails.
    EXPECT_FALSE(DeleteObject(font));
    // Restores a wider font list for later tests.
    SetInstalledFonts({L"Consolas", L"Courier New", L"MS Shell Dlg", L"Arial"});

    SetClipboardImage();
    // An image on the clipboard offers the bitmap format but not Unicode text.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    SetClipboardBusy(true);
    // While busy, the clipboard cannot be opened.
    EXPECT_FALSE(OpenClipboard(nullptr));
    SetClipboardBusy(false);
    EXPECT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(CloseClipboard());
}

// Collects the notifications a rich edit sends its dialog.
struct Notes {
    // Static so the plain function proc can record into them.
    static inline std::vector<std::wstring> files;
    static inline int changes = 0;
    // Counts change notifications and records the first file of each drop, answering TRUE for a
    // handled drop.
    static INT_PTR proc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) ++changes;
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == EN_DROPFILES) {
            auto* info = reinterpret_cast<ENDROPFILES*>(lParam);
            MCHAR name[260];
            DragQueryFile(info->hDrop, 0, name, 260);
            files.push_back(name);
            return TRUE;
        }
        return 0;
    }
};

TEST(RichEdit, StreamsTextInAndReportsDroppedFiles) {
    DLGTEMPLATE t;
    t.items = {{L"RichEdit20W", L"", WS_CHILD | ES_MULTILINE, 1002}};
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, nullptr, Notes::proc, 0);
    HWND edit = GetDlgItem(dlg, 1002);
    // Change and drop notifications are sent only when the event mask asks for them.
    SendMessage(edit, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_DROPFILES);

    struct Source {
        const char* text;
        size_t at;
        // Hands out at most three bytes per call and advances at; once the text is used up it
        // reports zero bytes.
        static DWORD read(UINT_PTR cookie, BYTE* buf, long size, long* got) {
            auto* s = reinterpret_cast<Source*>(cookie);
            const size_t left = std::strlen(s->text) - s->at;
            *got = long(std::min<size_t>(left, size_t(size) > 3 ? 3 : size_t(size)));  // small pieces
            std::memcpy(buf, s->text + s->at, size_t(*got));
            s->at += size_t(*got);
            return 0;
        }
    } src{"shader s()\n{ \xE2\x9C\x93 }", 0};
    EDITSTREAM es;
    es.dwCookie = UINT_PTR(&src);
    es.pfnCallback = Source::read;
    Notes::changes = 0;
    SendMessage(edit, EM_STREAMIN, SF_TEXT, LPARAM(&es));
    MCHAR buf[64];
    GetWindowText(edit, buf, 64);
    EXPECT_STREQ(buf, L"shader s()\n{ ✓ }");
    // The whole stream raises one change notification, not one per piece.
    EXPECT_EQ(Notes::changes, 1);

    EXPECT_TRUE(UserDropFiles(edit, {L"/tmp/a.osl", L"/tmp/b.osl"}));
    // proc asks only for file 0, so only the first of the two dropped files is recorded.
    EXPECT_EQ(Notes::files, std::vector<std::wstring>{L"/tmp/a.osl"});
    SendMessage(edit, EM_SETEVENTMASK, 0, ENM_CHANGE);
    // With drops removed from the event mask, the drop is not delivered.
    EXPECT_FALSE(UserDropFiles(edit, {L"/tmp/c.osl"}));
    DestroyWindow(dlg);
}

} // namespace
