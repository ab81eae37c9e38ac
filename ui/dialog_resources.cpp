/*
 * Builds the module's two fixed rollout templates, the shader menu, and the title and filter
 * strings in code, then registers them with the host under the ids from dialog_ids.h. item and
 * rollout fill in template records, compilerOutputDialog and quickShaderDialog lay out their
 * controls in dialog units, and registerShaderMenu assembles the three popups.
 * registerDialogResources performs every registration inside one static initialiser, so only the
 * first call does any work.
 */
#include "ui/dialog_resources.h"

#include "platform/host/dialog.h"
#include "platform/host/menu.h"
#include "platform/host/system.h"
#include "ui/dialog_ids.h"

using namespace ShaderDialog;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTabStop = 0x00010000;
constexpr DWORD kStaticEdge = 0x00020000;
constexpr DWORD kRightAligned = 0x0002;
constexpr DWORD kAutoCheckBox = BS_AUTOCHECKBOX;
constexpr DWORD kWantReturn = 0x1000;

// Positions and sizes are narrowed to short, as template records store them; values beyond that
// range would wrap.
DLGITEMTEMPLATE item(const wchar_t* className, const wchar_t* text, DWORD style, int id, int x, int y, int cx, int cy) {
    DLGITEMTEMPLATE i;
    i.className = className;
    i.text = text;
    i.style = style;
    i.id = id;
    i.x = short(x);
    i.y = short(y);
    i.cx = short(cx);
    i.cy = short(cy);
    return i;
}

DLGTEMPLATE rollout(int cx, int cy) {
    DLGTEMPLATE t;
    t.style = kChild;
    t.cx = short(cx);
    t.cy = short(cy);
    t.font = L"MS Shell Dlg";
    t.pointSize = 8;
    return t;
}

DLGTEMPLATE compilerOutputDialog() {
    DLGTEMPLATE t = rollout(218, 62);
    t.items.push_back(item(L"Edit", L"", kChild | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | kStaticEdge,
                           kMessageLogEdit, 4, 4, 210, 54));
    return t;
}

DLGTEMPLATE quickShaderDialog() {
    DLGTEMPLATE t = rollout(218, 148);
    t.items.push_back(item(L"Button", L"Enable", kChild | kTabStop | kAutoCheckBox, kQuickShaderEnable, 4, 4, 37, 10));
    // ES_WANTRETURN lets Enter insert a line in this multi-line editor rather than being taken by
    // the dialog.
    t.items.push_back(item(L"RichEdit20W", L"", kChild | kTabStop | ES_MULTILINE | kWantReturn | WS_VSCROLL | WS_HSCROLL,
                           kQuickShaderEdit, 4, 18, 210, 110));
    t.items.push_back(item(L"Button", L"Compile", kChild | kTabStop, kQuickShaderCompile, 4, 132, 50, 12));
    t.items.push_back(item(L"Static", L"[333:777] : 666", kChild | kRightAligned, kQuickShaderStatus, 126, 136, 85, 8));
    return t;
}

MenuItemInfo command(UINT id, const wchar_t* text) { return MenuItemInfo{id, text, MF_STRING, nullptr}; }
MenuItemInfo separator() { return MenuItemInfo{0, L"", MF_SEPARATOR, nullptr}; }

void registerShaderMenu(HINSTANCE module) {
    std::vector<MenuItemInfo> shader = {
        command(kClear, L"&Clear"),
        command(kReset, L"&Reset"),
        command(kReload, L"Re&load"),
        separator(),
        command(kOpenContainingFolder, L"&Open Containing Folder"),
        command(kOpenInExternalEditor, L"Open in &External Editor"),
        command(kOpenInQuickShader, L"Open in &Quick Shader"),
        separator(),
        command(kRecentFiles, L"Recent &Files"),
    };
    std::vector<MenuItemInfo> edit = {
        command(kUndo, L"&Undo\tCtrl+Z"),     command(kRedo, L"&Redo\tCtrl+Y"),   separator(),
        command(kCut, L"Cu&t\tCtrl+X"),       command(kCopy, L"&Copy\tCtrl+C"),   command(kPaste, L"&Paste\tCtrl+V"),
        command(kDelete, L"&Delete\tDel"),    command(kClearAll, L"C&lear All\tCtrl+D"), separator(),
        command(kSelectAll, L"&Select All\t Ctrl+A"),
    };
    // The History popup holds only a separator and Clear History; no recent entries are part of
    // the registered resource.
    std::vector<MenuItemInfo> history = {separator(), command(kClearHistory, L"&Clear History")};
    // The popups are given in the order Shader, Edit, History, matching the positions
    // kShaderPopup, kEditPopup and kHistoryPopup.
    RegisterMenuResource(module, kShaderMenuResource, {{L"&Shader", shader}, {L"&Edit", edit}, {L"&History", history}});
}

} // namespace

// GetModuleHandle(nullptr) returns the running executable's handle. Registration and the later
// LoadString and CreateMParamMap2 lookups all use this same handle, so the ids resolve.
HINSTANCE dialogModule() { return GetModuleHandle(nullptr); }

void registerDialogResources() {
    // A function-local static is initialised once, even with concurrent callers, so the lambda
    // runs only on the first call. Its value has no other use.
    static const bool registered = [] {
        const HINSTANCE module = dialogModule();
        RegisterDialogResource(module, kCompilerOutputDialog, compilerOutputDialog());
        RegisterDialogResource(module, kQuickShaderDialog, quickShaderDialog());
        registerShaderMenu(module);
        // Descriptions and patterns alternate, each ended by |.
        RegisterStringResource(module, kShaderFileTypesString,
                               L"OSL shader files (*.osl)|*.osl|OSL object code files (*.oso)|*.oso|All Files|*.*|");
        RegisterStringResource(module, kGeneralTitleString, L"General");
        RegisterStringResource(module, kQuickShaderTitleString, L"Quick Shader");
        RegisterStringResource(module, kCompilerOutputTitleString, L"Compiler Output");
        return true;
    }();
    (void)registered;
}
