/*
 * Turns the rollout's rich-edit control into the shader source editor and keeps its text in step
 * with the attached shader object. initialise saves this object in the control's user data and
 * swaps in editorProc. editorProc sends every message to handleEditorMessage, which handles the
 * shortcut keys, the context menu and the status refresh, then passes messages on to the saved
 * procedure. WM_DESTROY puts that procedure back. Text comes in through loadFromObject, dropped
 * files and kOpenInQuickShaderFile. storeInObject sends it back when the editor loses the focus,
 * before a compile and after a file loads.
 */
#include "ui/shader_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#include "platform/host/clipboard.h"
#include "platform/host/controls.h"
#include "platform/host/coreinterface.h"
#include "platform/host/keyboard.h"
#include "platform/host/menu.h"
#include "platform/host/paramblock.h"
#include "tweaks/shader_mtl_interface.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_resources.h"
#include "ui/param_dialog.h"
#include "ui/text_file.h"

using namespace ShaderDialog;

namespace {

constexpr int kFontPoints = 8;
constexpr int kPointsPerInch = 72;
constexpr const MCHAR* kFontFaces[] = {L"Consolas", L"Courier New"};
// Asks the rich edit for change and file-drop notifications. Without them EN_CHANGE and
// EN_DROPFILES never reach this dialog.
constexpr DWORD kEditorEvents = ENM_CHANGE | ENM_DROPFILES;  // 0x100001
constexpr int kControlD = 'D';

// Streams wide text into the rich edit.
struct TextSource {
    // Not owned. The string must outlive the EM_STREAMIN call that reads from it.
    const std::wstring* text;
    // Counted in characters, not bytes.
    std::size_t offset;
};

// Copies only whole characters. For a size of 7 bytes, 6 bytes (3 characters) are copied. Once the
// text is used up, *got is 0, which ends the stream. Returning 0 reports no error.
DWORD readText(UINT_PTR cookie, BYTE* buffer, long size, long* got) {
    auto* source = reinterpret_cast<TextSource*>(cookie);
    const std::size_t bytesLeft = (source->text->size() - source->offset) * sizeof(wchar_t);
    const std::size_t n = std::min(bytesLeft, std::size_t(size) / sizeof(wchar_t) * sizeof(wchar_t));
    std::memcpy(buffer, source->text->data() + source->offset, n);
    source->offset += n / sizeof(wchar_t);
    *got = long(n);
    return 0;
}

// GetKeyState sets the high bit, which makes the SHORT negative, while the key is held.
bool keyDown(int key) { return GetKeyState(key) < 0; }

// Page Up, Page Down, End, Home and the four arrow keys form this one contiguous range of
// virtual-key codes.
bool movesCaret(int key) { return key >= VK_PRIOR && key <= VK_DOWN; }

} // namespace

// For text "ab\ncd" and caret 4 the result is "[2:2] : 2". There are 2 lines, 1 line feed comes
// before the caret, the line starts at 3 and its text is 2 characters long, so the column is 1.
std::wstring caretStatusText(const std::wstring& text, long caret) {
    // The caret is clamped, so an out-of-range position from the control cannot run past the text.
    caret = std::clamp(caret, 0L, long(text.size()));
    const long lines = long(std::count(text.begin(), text.end(), L'\n')) + 1;
    long line = long(std::count(text.begin(), text.begin() + caret, L'\n'));
    // The search starts at caret - 1, so a caret just after a line feed counts as being on the new
    // line.
    const std::size_t newline = caret > 0 ? text.rfind(L'\n', std::size_t(caret - 1)) : std::wstring::npos;
    const long start = newline == std::wstring::npos ? 0 : long(newline) + 1;
    // A line's text stops at either a carriage return or a line feed.
    const std::size_t end = text.find_first_of(L"\r\n", std::size_t(start));
    const long length = (end == std::wstring::npos ? long(text.size()) : long(end)) - start;
    long column = caret - start;
    // A caret past its line's text (between a carriage return and its line
    // feed) stands at the start of the next line.
    if (caret != 0 && start + length < caret) {
        ++line;
        column = 0;
    }
    // 64 characters is room for three ints, the brackets and the separators.
    wchar_t status[64];
    std::swprintf(status, std::size(status), L"[%i:%i] : %i\n", int(line + 1), int(column + 1), int(lines));
    return status;
}

// This object created the font and owns it. It is released only here or when createFont replaces
// it.
ShaderEditorDlgProc::~ShaderEditorDlgProc() {
    if (font_)
        DeleteObject(font_);
}

// Besides the standard messages, this handles the module's own messages that toggle the editor,
// refresh the status line and open a file in the editor.
INT_PTR ShaderEditorDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        initialise(hWnd, map);
        return TRUE;
    case WM_DESTROY:
        // Gives the control back its own window procedure, so editorProc stops routing messages to
        // this object once the rollout goes.
        if (editor_ && previousProc_)
            SetWindowLongPtr(editor_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
        previousProc_ = nullptr;
        return 0;
    case WM_COMMAND:
        onCommand(wParam);
        return TRUE;
    case WM_NOTIFY: {
        // WM_NOTIFY comes from every child. Only drop notifications from the editor are handled;
        // anything else returns 0.
        const auto* drop = reinterpret_cast<const ENDROPFILES*>(lParam);
        if (!drop || drop->nmhdr.code != EN_DROPFILES || drop->nmhdr.hwndFrom != editor_)
            return 0;
        auto files = static_cast<HDROP>(drop->hDrop);
        // Index 0xFFFFFFFF asks for the number of dropped files. Only the first file is loaded.
        if (DragQueryFile(files, 0xFFFFFFFF, nullptr, 0) == 0)
            return TRUE;
        // The length query leaves out the terminator, hence the + 1.
        std::vector<MCHAR> path(std::size_t(DragQueryFile(files, 0, nullptr, 0)) + 1);
        DragQueryFile(files, 0, path.data(), UINT(path.size()));
        if (loadFile(path.data()))
            storeInObject();
        return TRUE;
    }
    case kQuickShaderToggled:
        // wParam nonzero enables the editor. The compile button also needs the editor to hold some
        // text.
        EnableWindow(editor_, wParam != 0);
        EnableWindow(compileButton_, wParam != 0 && hasText());
        return TRUE;
    case kRefreshStatus:
        refreshStatus();
        return TRUE;
    // lParam carries the path. wParam, when nonzero, points to an int that gets 1 if the file
    // loaded and 0 if not.
    case kOpenInQuickShaderFile: {
        const bool loaded = loadFile(reinterpret_cast<const MCHAR*>(lParam));
        if (wParam)
            *reinterpret_cast<int*>(wParam) = loaded ? 1 : 0;
        if (loaded)
            storeInObject();
        return TRUE;
    }
    default:
        return 0;
    }
}

void ShaderEditorDlgProc::initialise(HWND hWnd, IParamMap2* map) {
    rollout_ = hWnd;
    editor_ = GetDlgItem(hWnd, kQuickShaderEdit);
    compileButton_ = GetDlgItem(hWnd, kQuickShaderCompile);
    status_ = GetDlgItem(hWnd, kQuickShaderStatus);
    createFont();
    if (editor_) {
        // The object is stored before the procedure is swapped, so any message editorProc receives
        // can find it.
        SetWindowLongPtr(editor_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        previousProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(editor_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ShaderEditorDlgProc::editorProc)));
        // The new events are ORed into the current mask, so events already requested stay on.
        const LRESULT mask = SendMessage(editor_, EM_GETEVENTMASK, 0, 0);
        SendMessage(editor_, EM_SETEVENTMASK, 0, LPARAM(DWORD(mask) | kEditorEvents));
        // EM_SETTEXTMODE takes effect only while the control is empty, which is why it runs here,
        // before attachObject fills in the text.
        SendMessage(editor_, EM_SETTEXTMODE, TM_PLAINTEXT, 0);
        SendMessage(editor_, EM_SETTEXTMODE, TM_MULTILEVELUNDO, 0);
        if (font_)
            SendMessage(editor_, WM_SETFONT, WPARAM(font_), TRUE);
    }
    IParamBlock2* block = map ? map->GetParamBlock() : nullptr;
    // Attaches only an owner that exposes the shader interface. Otherwise the editor stays empty
    // until attachObject is called.
    if (ReferenceMaker* owner = block ? block->GetOwner() : nullptr; shaderInterfaceOf(owner))
        attachObject(owner);
}

// 8 points in the first monospaced face the system has.
void ShaderEditorDlgProc::createFont() {
    HDC screen = GetDC(nullptr);
    // Converts points to pixels for the screen's DPI: at 96 DPI, MulDiv(8, 96, 72) rounds 10.67 to
    // 11. The negative height passed below asks for that character height rather than a cell
    // height.
    const int height = MulDiv(kFontPoints, GetDeviceCaps(screen, LOGPIXELSY), kPointsPerInch);
    ReleaseDC(nullptr, screen);
    // The first face that CreateFont accepts is used. If none is accepted, font_ stays as it was.
    for (const MCHAR* face : kFontFaces) {
        if (HFONT font = CreateFont(-height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face)) {
            if (font_)
                DeleteObject(font_);
            font_ = font;
            return;
        }
    }
}

void ShaderEditorDlgProc::attachObject(ReferenceMaker* object) {
    ShaderMtlInterface* shader = shaderInterfaceOf(object);
    if (!shader)
        return;
    shader_ = shader;
    loadFromObject();
}

void ShaderEditorDlgProc::loadFromObject() {
    if (!shader_ || !editor_)
        return;
    // A null source leaves the editor's current text in place.
    if (const MCHAR* source = shader_->getSourceCode())
        SetWindowText(editor_, source);
    // The editor and the compile button are usable only while the object is a quick shader.
    const bool enabled = shader_->isQuickShader() != 0;
    EnableWindow(editor_, enabled);
    EnableWindow(compileButton_, enabled && hasText());
    // The caret goes back to the start, and the status line then shows that position.
    SendMessage(editor_, EM_SETSEL, 0, 0);
    refreshStatus();
}

void ShaderEditorDlgProc::storeInObject() {
    if (shader_ && editor_)
        shader_->setSourceCode(text().c_str());
}

// The editor's text is what gets compiled, whether or not the editor lost
// the focus before the button was pressed. Shift asks for a fresh start with
// the shader's defaults.
void ShaderEditorDlgProc::compile() {
    if (!shader_)
        return;
    storeInObject();
    shader_->compileSourceCode(!keyDown(VK_SHIFT));
}

void ShaderEditorDlgProc::onCommand(WPARAM wParam) {
    // For a control, LOWORD is its id and HIWORD the notification. A menu selection arrives with a
    // HIWORD of 0.
    const unsigned id = LOWORD(wParam);
    const unsigned code = HIWORD(wParam);
    // Editor notifications are tested before the code 0 branch, so the editor's id never reaches
    // runMenuCommand.
    if (id == unsigned(kQuickShaderCompile) && code == BN_CLICKED)
        compile();
    else if (id == unsigned(kQuickShaderEdit))
        onEditorNotification(code);
    else if (code == 0)
        runMenuCommand(id);
}

void ShaderEditorDlgProc::onEditorNotification(unsigned code) {
    Interface* host = GetCOREInterface();
    switch (code) {
    case EN_SETFOCUS:
        // The host's keyboard shortcuts are turned off while typing. The flag records that this
        // editor turned them off, so only then does it turn them back on.
        if (host->AcceleratorsEnabled()) {
            host->DisableAccelerators();
            acceleratorsWereOn_ = true;
        }
        break;
    case EN_KILLFOCUS:
        if (acceleratorsWereOn_) {
            host->EnableAccelerators();
            acceleratorsWereOn_ = false;
        }
        // The text is stored whenever the editor loses the focus, so the object holds the latest
        // edit.
        storeInObject();
        break;
    case EN_CHANGE:
        if (shader_ && shader_->isQuickShader())
            EnableWindow(compileButton_, hasText());
        refreshStatus();
        break;
    default:
        break;
    }
}

void ShaderEditorDlgProc::runMenuCommand(unsigned command) {
    if (!editor_)
        return;
    switch (command) {
    case kUndo: SendMessage(editor_, EM_UNDO, 0, 0); break;
    case kRedo: SendMessage(editor_, EM_REDO, 0, 0); break;
    case kCut: SendMessage(editor_, WM_CUT, 0, 0); break;
    case kCopy: SendMessage(editor_, WM_COPY, 0, 0); break;
    case kPaste: SendMessage(editor_, WM_PASTE, 0, 0); break;
    case kDelete: SendMessage(editor_, WM_CLEAR, 0, 0); break;
    case kClearAll:
        // Start 0 and end -1 select all the text, so the clear that follows empties the editor as
        // one undoable step.
        SendMessage(editor_, EM_SETSEL, 0, -1);
        SendMessage(editor_, WM_CLEAR, 0, 0);
        break;
    case kSelectAll: SendMessage(editor_, EM_SETSEL, 0, -1); break;
    default: break;
    }
}

void ShaderEditorDlgProc::showContextMenu() {
    // The popup belongs to the loaded menu, so destroying the menu once frees both.
    HMENU menu = LoadMenu(dialogModule(), MAKEINTRESOURCE(kShaderMenuResource));
    HMENU popup = menu ? GetSubMenu(menu, kEditPopup) : nullptr;
    if (!popup) {
        if (menu)
            DestroyMenu(menu);
        return;
    }
    CHARRANGE selection;
    SendMessage(editor_, EM_EXGETSEL, 0, LPARAM(&selection));
    // With an empty selection, Cut, Copy and Delete are greyed.
    const bool selected = selection.cpMin != selection.cpMax;
    bool canPaste = false;
    // The clipboard can be opened only if no other window holds it. When the open fails, Paste
    // stays greyed.
    if (OpenClipboard(rollout_)) {
        canPaste = IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_UNICODETEXT);
        CloseClipboard();
    }
    auto enable = [&](UINT id, bool on) { EnableMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    enable(kUndo, SendMessage(editor_, EM_CANUNDO, 0, 0) != 0);
    enable(kRedo, SendMessage(editor_, EM_CANREDO, 0, 0) != 0);
    enable(kCut, selected);
    enable(kCopy, selected);
    enable(kDelete, selected);
    enable(kPaste, canPaste);
    enable(kSelectAll, hasText());
    enable(kClearAll, hasText());
    POINT cursor;
    GetCursorPos(&cursor);
    // Without TPM_RETURNCMD the chosen item arrives at rollout_ as WM_COMMAND with a code of 0,
    // which onCommand sends to runMenuCommand.
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, int(cursor.x), int(cursor.y), 0, rollout_, nullptr);
    DestroyMenu(menu);
}

bool ShaderEditorDlgProc::loadFile(const MCHAR* path) {
    if (!path || !*path || !editor_)
        return false;
    // readShaderText decodes the file from UTF-8 and returns nothing when the file cannot be
    // opened.
    const std::optional<std::wstring> source = readShaderText(path);
    if (!source)
        return false;
    // cookie lives on the stack. This is fine because EM_STREAMIN finishes reading before
    // SendMessage returns.
    TextSource cookie{&*source, 0};
    EDITSTREAM stream;
    stream.dwCookie = UINT_PTR(&cookie);
    stream.pfnCallback = readText;
    // Without SFF_SELECTION the streamed UTF-16 text replaces all of the editor's contents.
    SendMessage(editor_, EM_STREAMIN, SF_TEXT | SF_UNICODE, LPARAM(&stream));
    return true;
}

void ShaderEditorDlgProc::refreshStatus() {
    if (!editor_ || !status_)
        return;
    CHARRANGE selection;
    SendMessage(editor_, EM_EXGETSEL, 0, LPARAM(&selection));
    // While text is selected, the status keeps its last value.
    if (selection.cpMin != selection.cpMax)
        return;
    SetWindowText(status_, caretStatusText(text(), selection.cpMin).c_str());
}

bool ShaderEditorDlgProc::hasText() const { return editor_ && GetWindowTextLength(editor_) > 0; }

std::wstring ShaderEditorDlgProc::text() const {
    if (!editor_)
        return {};
    // GetWindowTextLength leaves out the terminator, hence the + 1.
    std::vector<MCHAR> buffer(std::size_t(GetWindowTextLength(editor_)) + 1);
    GetWindowText(editor_, buffer.data(), int(buffer.size()));
    return buffer.data();
}

LRESULT ShaderEditorDlgProc::editorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Before initialise stores the object, messages go to DefWindowProc.
    auto* self = reinterpret_cast<ShaderEditorDlgProc*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    return self ? self->handleEditorMessage(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT ShaderEditorDlgProc::handleEditorMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Captured once, so every pass-on within this call uses the same procedure.
    const WNDPROC previous = previousProc_;
    auto passOn = [&] {
        return previous ? CallWindowProc(previous, hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
    };
    switch (msg) {
    case WM_KEYDOWN:
        // Ctrl+Enter goes through the rollout's WM_COMMAND path, the same as a click on the
        // button. Focus is then put back on the editor. Returning 0 keeps the Enter key from
        // inserting a line break.
        if (int(wParam) == VK_RETURN && keyDown(VK_CONTROL)) {
            if (hasText()) {
                storeInObject();
                SendMessage(rollout_, WM_COMMAND, MAKEWPARAM(kQuickShaderCompile, BN_CLICKED),
                            reinterpret_cast<LPARAM>(compileButton_));
                SetFocus(editor_);
            }
            return 0;
        }
        // Ctrl+D runs the Clear All menu command through the rollout.
        if (int(wParam) == kControlD && keyDown(VK_CONTROL)) {
            SendMessage(rollout_, WM_COMMAND, MAKEWPARAM(kClearAll, 0), 0);
            return 0;
        }
        if (movesCaret(int(wParam))) {
            // The key is passed on first so the caret has already moved when the status is
            // recomputed.
            const LRESULT result = passOn();
            SendMessage(rollout_, kRefreshStatus, 0, 0);
            return result;
        }
        return passOn();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const LRESULT result = passOn();
        SendMessage(rollout_, kRefreshStatus, 0, 0);
        return result;
    }
    case WM_RBUTTONDOWN:
        // The menu opens only when both the press and the release happen in the editor.
        rightPressed_ = hwnd;
        return passOn();
    case WM_RBUTTONUP:
        if (rightPressed_ == hwnd) {
            rightPressed_ = nullptr;
            showContextMenu();
            return 0;
        }
        return passOn();
    case WM_KEYUP:
        // The menu key opens the context menu when it is released.
        if (int(wParam) == VK_APPS) {
            showContextMenu();
            return 0;
        }
        return passOn();
    default:
        return passOn();
    }
}
