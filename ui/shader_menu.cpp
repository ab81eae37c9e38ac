/*
 * Shows the shader-file context menu and carries out the chosen command at once. Each call loads
 * the menu bar from the module's resources, sets item states from the object, and inserts one
 * command per recent file, numbered from kRecentFiles. TrackPopupMenu returns the choice instead
 * of posting it. The menu is destroyed before runCommand acts on the choice.
 */
#include "ui/shader_menu.h"

#include <cwchar>

#include "platform/host/dialog.h"
#include "platform/host/menu.h"
#include "platform/host/paramblock.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_resources.h"
#include "ui/file_actions.h"
#include "ui/recent_files.h"

using namespace ShaderDialog;

namespace {

// Entries with a keyboard mnemonic: "&1" to "&9", then "1&0".
constexpr int kMnemonicEntries = 10;

void enable(HMENU menu, UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }

// Enables the commands the object's state allows; the editor command is not
// offered from this menu.
void setCommandStates(HMENU shader, bool hasFile, bool quick) {
    // Clear, Reset and Reload need a shader file and an object that is not a quick shader. Showing
    // or editing the file needs only the file.
    const bool fileCommands = hasFile && !quick;
    enable(shader, kClear, fileCommands);
    enable(shader, kReset, fileCommands);
    enable(shader, kReload, fileCommands);
    enable(shader, kOpenContainingFolder, hasFile);
    enable(shader, kOpenInExternalEditor, hasFile);
    RemoveMenu(shader, kOpenInQuickShader, MF_BYCOMMAND);
}

// Puts the recent files at the top of history and hangs it on "Recent Files".
void attachRecentFiles(HMENU shader, HMENU history, bool quick) {
    const RecentFiles& recent = RecentFiles::instance();
    // Entry i gets command kRecentFiles + i and sits at position i, above the history popup's own
    // items.
    for (int i = 0; i < recent.count(); ++i)
        InsertMenu(history, UINT(i), MF_BYPOSITION | MF_STRING, kRecentFiles + UINT(i),
                   recentFileLabel(i, recent.at(i)).c_str());
    const bool on = recent.count() > 0 && !quick;
    ModifyMenu(shader, kRecentFiles, MF_BYCOMMAND | MF_POPUP | (on ? MF_ENABLED : MF_GRAYED | MF_DISABLED),
               UINT_PTR(history), L"Recent &Files");
}

void openRecentFile(TweakManager<OSLTweak>& object, int i) {
    // Sets the object's file parameter, at time 0, to the chosen path.
    if (IParamBlock2* main = object.mainBlock())
        main->SetValue(object.fileParamId(), 0, RecentFiles::instance().at(i).c_str());
}

void runCommand(TweakManager<OSLTweak>& object, UINT command, const std::wstring& path,
                const std::function<void()>& resetRuntime) {
    switch (command) {
    case kReload: object.reloadShader(1); return;
    case kReset: object.reloadShader(0); return;
    case kClear:
        if (resetRuntime)
            resetRuntime();
        object.clearShader(0);
        return;
    case kOpenContainingFolder: openContainingFolder(path); return;
    case kOpenInExternalEditor: openInExternalEditor(path); return;
    case kClearHistory: RecentFiles::instance().clear(); return;
    default:
        // Ids past the current count are ignored. A dismissed menu returns 0, which matches no
        // case here.
        if (command >= kRecentFiles && int(command - kRecentFiles) < RecentFiles::instance().count())
            openRecentFile(object, int(command - kRecentFiles));
        return;
    }
}

} // namespace

std::wstring recentFileLabel(int i, const std::wstring& path) {
    // From the eleventh entry on there is no mnemonic: i = 10 gives "11. path".
    if (i >= kMnemonicEntries)
        return std::to_wstring(i + 1) + L". " + path;
    // i = 0 gives "&1" and i = 9 gives "1&0", so the tenth entry's mnemonic is 0.
    const std::wstring mnemonic = i + 1 < kMnemonicEntries ? L"&" + std::to_wstring(i + 1) : L"1&0";
    return mnemonic + L". " + path;
}

UINT showShaderMenu(TweakManager<OSLTweak>& object, HWND control, int x, int y,
                    const std::function<void()>& resetRuntime) {
    HMENU bar = LoadMenu(dialogModule(), MAKEINTRESOURCE(kShaderMenuResource));
    HMENU shader = bar ? GetSubMenu(bar, kShaderPopup) : nullptr;
    HMENU history = bar ? GetSubMenu(bar, kHistoryPopup) : nullptr;
    if (!shader || !history) {
        if (bar)
            DestroyMenu(bar);
        return 0;
    }
    const std::wstring path = object.getResolvedShaderFilePath();
    const bool quick = object.isQuickShader() != 0;
    setCommandStates(shader, object.getShaderFileType() != 0, quick);
    attachRecentFiles(shader, history, quick);
    const UINT command =
        TrackPopupMenu(shader, TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, 0, control ? GetParent(control) : nullptr, nullptr);
    // The history popup still belongs to the bar; detach it before the bar goes.
    RemoveMenu(shader, kRecentFiles, MF_BYCOMMAND);
    DestroyMenu(bar);
    // path was read before the menu was shown, so the command acts on the file the menu was built
    // for.
    runCommand(object, command, path, resetRuntime);
    return command;
}
