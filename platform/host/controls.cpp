/*
 * Implements the headless controls as window procedures registered by class name, each keeping its
 * per-window state in an object made on its first message. Combo boxes and buttons store items and
 * check state, edit boxes forward focus and change notifications to their parent, and the rich
 * edit holds text, selection and undo/redo snapshots. Every rich-edit text change goes through
 * replaceSelection or empties the undo stacks, and cut, copy and paste use the process-wide
 * clipboard.
 */
#include "platform/host/controls.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/host/clipboard.h"
#include "platform/host/keyboard.h"
#include "platform/host/strclass.h"
#include "platform/host/window_impl.h"

namespace {

// Creates the state on first use and casts to S afterwards, so a window must only ever be driven
// by one procedure's state type; callers check hostWindow first because w is dereferenced
// unchecked.
template <class S>
S& stateOf(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    if (!w->state) w->state = std::make_unique<S>();
    return static_cast<S&>(*w->state);
}

struct ComboState : ControlState {
    std::vector<std::wstring> items;
    int current = -1;
};

// With a null buffer only the length is returned, so callers can ask for the size first; otherwise
// the buffer needs room for the text plus a terminating zero, e.g. 7 characters for "Sphere".
LRESULT copyText(const std::wstring& text, MCHAR* buffer) {
    if (buffer) {
        std::wmemcpy(buffer, text.data(), text.size());
        buffer[text.size()] = 0;
    }
    return LRESULT(text.size());
}

LRESULT comboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hostWindow(hwnd)) return 0;
    ComboState& s = stateOf<ComboState>(hwnd);
    switch (msg) {
    case CB_ADDSTRING:
        s.items.emplace_back(lParam ? reinterpret_cast<const MCHAR*>(lParam) : L"");
        return LRESULT(s.items.size() - 1);
    case CB_RESETCONTENT: s.items.clear(); s.current = -1; return 0;
    case CB_GETCOUNT: return LRESULT(s.items.size());
    case CB_GETCURSEL: return s.current;
    case CB_SETCURSEL: {
        const long i = long(std::intptr_t(wParam));
        // Any out-of-range index, -1 included, clears the selection and reports CB_ERR, after
        // which CB_GETCURSEL yields -1.
        if (i < 0 || size_t(i) >= s.items.size()) {
            s.current = -1;
            return CB_ERR;
        }
        s.current = int(i);
        return s.current;
    }
    case CB_GETLBTEXTLEN:
        // wParam is unsigned, so a negative index wraps to a huge value and lands in the CB_ERR
        // branch.
        return wParam < s.items.size() ? LRESULT(s.items[wParam].size()) : CB_ERR;
    case CB_GETLBTEXT:
        return wParam < s.items.size() ? copyText(s.items[wParam], reinterpret_cast<MCHAR*>(lParam)) : CB_ERR;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

struct ButtonState : ControlState {
    int check = BST_UNCHECKED;
};

LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hostWindow(hwnd)) return 0;
    switch (msg) {
    case BM_GETCHECK: return stateOf<ButtonState>(hwnd).check;
    case BM_SETCHECK: stateOf<ButtonState>(hwnd).check = int(wParam); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The host's custom edit box tells its parent when it gains or loses the focus;
// text set by the program raises no notification.
LRESULT custEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFOCUS: notifyParent(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(hwnd, EN_KILLFOCUS); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The platform's edit box also reports every change of its text.
LRESULT editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFOCUS: notifyParent(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(hwnd, EN_KILLFOCUS); return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text first, so a parent reading it on EN_CHANGE sees
        // the new value.
        const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
        notifyParent(hwnd, EN_CHANGE);
        return r;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The rich-edit control: text with a selection, an undo and a redo stack, and
// change notifications when the event mask asks for them.
struct RichState : ControlState {
    // One undo or redo step: the whole text and the selection before the change.
    struct Snapshot {
        std::wstring text;
        CHARRANGE sel;
    };
    CHARRANGE sel;
    DWORD eventMask = 0;
    int textMode = TM_RICHTEXT | TM_MULTILEVELUNDO;
    std::vector<Snapshot> undo, redo;
};

// Brings the selection inside the text. A negative end means the text's end, e.g. text "abc" with
// {0, -1} becomes {0, 3}; a reversed range such as {3, 1} is swapped to {1, 3}.
void clampSelection(HostWindow* w, RichState& s) {
    const long n = long(w->text.size());
    s.sel.cpMin = std::clamp(s.sel.cpMin, 0L, n);
    s.sel.cpMax = s.sel.cpMax < 0 ? n : std::clamp(s.sel.cpMax, 0L, n);
    if (s.sel.cpMin > s.sel.cpMax) std::swap(s.sel.cpMin, s.sel.cpMax);
}

void changed(HWND hwnd, RichState& s) {
    if (s.eventMask & ENM_CHANGE) notifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection with text, recording the previous state for undo.
void replaceSelection(HWND hwnd, HostWindow* w, RichState& s, const std::wstring& text) {
    clampSelection(w, s);
    s.undo.push_back({w->text, s.sel});
    // Without multi-level undo only the newest snapshot survives, e.g. typing "a" then "b" leaves
    // one entry, the text as it was after "a".
    if (!(s.textMode & TM_MULTILEVELUNDO) && s.undo.size() > 1) s.undo.erase(s.undo.begin());
    // A new edit discards redo history, so redo only replays steps undone since the last edit.
    s.redo.clear();
    w->text.replace(size_t(s.sel.cpMin), size_t(s.sel.cpMax - s.sel.cpMin), text);
    // Collapses the caret just after the inserted text: replacing "bc" in "abcd" (selection 1 to
    // 3) with "XYZ" gives "aXYZd" with the caret at 4.
    s.sel.cpMin = s.sel.cpMax = s.sel.cpMin + long(text.size());
    changed(hwnd, s);
}

long lineFromChar(const std::wstring& text, long pos) {
    pos = std::clamp(pos, 0L, long(text.size()));
    // Counts newlines before pos, giving the zero-based line; positions past the end count the
    // whole text.
    return long(std::count(text.begin(), text.begin() + pos, L'\n'));
}

long lineIndex(const std::wstring& text, long line) {
    long at = 0;
    for (long l = 0; l < line; ++l) {
        const size_t nl = text.find(L'\n', size_t(at));
        if (nl == std::wstring::npos) return -1;
        at = long(nl) + 1;
    }
    return at;
}

// Caret keys: with a selection, Left and Right collapse it to its start or
// end; otherwise the caret moves by a character, to the start or end of its
// line (Home, End) or to the same column of the line above or below.
void moveCaret(const std::wstring& text, RichState& s, int key) {
    const long n = long(text.size());
    const bool selection = s.sel.cpMin != s.sel.cpMax;
    long caret = s.sel.cpMin;
    const long line = lineFromChar(text, caret);
    const long start = lineIndex(text, line);
    auto lineEnd = [&](long from) {
        const size_t nl = text.find(L'\n', size_t(from));
        return nl == std::wstring::npos ? n : long(nl);
    };
    switch (key) {
    case VK_LEFT: caret = selection ? s.sel.cpMin : std::max(0L, caret - 1); break;
    case VK_RIGHT: caret = selection ? s.sel.cpMax : std::min(n, caret + 1); break;
    case VK_HOME: caret = start; break;
    case VK_END: caret = lineEnd(start); break;
    case VK_UP:
    case VK_DOWN: {
        const long target = lineIndex(text, key == VK_UP ? line - 1 : line + 1);
        // On the first line Up leaves the caret alone, because lineIndex of -1 would return 0 and
        // move it to the start.
        if (line == 0 && key == VK_UP) break;
        // Keeps the column but not past the target line's end: in "abcd\nxy" with caret 3, Down
        // gives target 5 and min(8, 7) = 7.
        if (target >= 0) caret = std::min(target + (caret - start), lineEnd(target));
        break;
    }
    default: return;
    }
    s.sel = {caret, caret};
}

LRESULT richProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return 0;
    RichState& s = stateOf<RichState>(hwnd);
    switch (msg) {
    // Program-set text is not undoable: both stacks are emptied and the caret goes to the start.
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<const MCHAR*>(lParam) : L"";
        s.sel = {0, 0};
        s.undo.clear();
        s.redo.clear();
        changed(hwnd, s);
        return TRUE;
    case WM_SETFOCUS: notifyParent(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(hwnd, EN_KILLFOCUS); return 0;
    case EM_SETEVENTMASK: { const DWORD old = s.eventMask; s.eventMask = DWORD(lParam); return old; }
    case EM_GETEVENTMASK: return s.eventMask;
    case EM_SETTEXTMODE: s.textMode = int(wParam); return 0;
    case EM_GETTEXTMODE: return s.textMode;
    case EM_EXGETSEL:
        clampSelection(w, s);
        if (lParam) *reinterpret_cast<CHARRANGE*>(lParam) = s.sel;
        return 0;
    case EM_EXSETSEL:
        if (lParam) s.sel = *reinterpret_cast<const CHARRANGE*>(lParam);
        clampSelection(w, s);
        return s.sel.cpMax;
    case EM_SETSEL:
        s.sel = {long(std::intptr_t(wParam)), long(lParam)};
        // A start of -1 puts the caret at the end, while (0, -1) selects all because
        // clampSelection maps a negative end to the text length.
        if (s.sel.cpMin < 0) s.sel = {long(w->text.size()), long(w->text.size())};  // -1: deselect, caret at end
        clampSelection(w, s);
        return 0;
    // One more line than there are newlines, so empty text has one line.
    case EM_GETLINECOUNT: return lineFromChar(w->text, long(w->text.size())) + 1;
    case EM_LINEFROMCHAR: {
        // A negative position means the line holding the selection start.
        const long pos = std::intptr_t(wParam) < 0 ? s.sel.cpMin : long(wParam);
        return lineFromChar(w->text, pos);
    }
    case EM_LINEINDEX: {
        const long line = std::intptr_t(wParam) < 0 ? lineFromChar(w->text, s.sel.cpMin) : long(wParam);
        return lineIndex(w->text, line);
    }
    case EM_STREAMIN: {
        auto* es = reinterpret_cast<EDITSTREAM*>(lParam);
        if (!es || !es->pfnCallback) return 0;
        std::string bytes;
        BYTE chunk[4096];
        // Reads 4096-byte chunks until the callback reports an error or gives no bytes; the error
        // stays in dwError for the caller.
        for (;;) {
            long got = 0;
            es->dwError = es->pfnCallback(es->dwCookie, chunk, long(sizeof chunk), &got);
            if (es->dwError || got <= 0) break;
            bytes.append(reinterpret_cast<const char*>(chunk), size_t(got));
        }
        std::wstring text;
        // Unicode streams are taken as raw wchar_t units, dropping a trailing partial unit; any
        // other stream is decoded as UTF-8.
        if (wParam & SF_UNICODE)
            text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        else
            text = FromUTF8(bytes);
        w->text = text;
        s.sel = {0, 0};
        s.undo.clear();
        s.redo.clear();
        changed(hwnd, s);
        return LRESULT(text.size());
    }
    case WM_DROPFILES: {
        // Only a parent that asked for ENM_DROPFILES gets the WM_NOTIFY; the drop position
        // reported is the selection start.
        if (!(s.eventMask & ENM_DROPFILES) || !w->parent) return 0;
        ENDROPFILES info;
        info.nmhdr = {hwnd, UINT_PTR(w->id), EN_DROPFILES};
        info.hDrop = reinterpret_cast<HANDLE>(wParam);
        info.cp = s.sel.cpMin;
        return SendMessage(w->parent, WM_NOTIFY, WPARAM(w->id), LPARAM(&info));
    }
    case WM_KEYDOWN: moveCaret(w->text, s, int(wParam)); return 0;
    case WM_CHAR: {
        const wchar_t c = wchar_t(wParam);
        // Enter inserts a single newline; other characters below space are ignored.
        if (c == L'\r') replaceSelection(hwnd, w, s, L"\n");
        else if (c >= L' ') replaceSelection(hwnd, w, s, std::wstring(1, c));
        return 0;
    }
    case EM_REPLACESEL: replaceSelection(hwnd, w, s, lParam ? reinterpret_cast<const MCHAR*>(lParam) : L""); return 0;
    case WM_CUT:
    case WM_COPY:
        clampSelection(w, s);
        // Copies the clamped selection; an empty selection puts empty text on the clipboard.
        SetClipboardText(w->text.substr(size_t(s.sel.cpMin), size_t(s.sel.cpMax - s.sel.cpMin)));
        if (msg == WM_CUT) replaceSelection(hwnd, w, s, L"");
        return 0;
    case WM_PASTE:
        // Paste only takes text, so an image on the clipboard leaves the control unchanged.
        if (IsClipboardFormatAvailable(CF_UNICODETEXT)) replaceSelection(hwnd, w, s, GetClipboardText());
        return 0;
    case WM_CLEAR: replaceSelection(hwnd, w, s, L""); return 0;
    case EM_CANUNDO: return !s.undo.empty();
    case EM_CANREDO: return !s.redo.empty();
    case WM_UNDO:
    case EM_UNDO:
    case EM_REDO: {
        // Undo and redo share one path: the current state goes onto the opposite stack before the
        // saved one is restored, so each undo can be redone and each redo undone.
        auto& from = msg == EM_REDO ? s.redo : s.undo;
        auto& to = msg == EM_REDO ? s.undo : s.redo;
        if (from.empty()) return FALSE;
        to.push_back({w->text, s.sel});
        w->text = from.back().text;
        s.sel = from.back().sel;
        from.pop_back();
        changed(hwnd, s);
        return TRUE;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

// "Static", "SpinnerControl" and "ColorSwatch" get only default window handling, and "CustButton"
// shares the button procedure.
void registerControlClasses() {
    RegisterWindowClass(L"ComboBox", comboProc);
    RegisterWindowClass(L"Button", buttonProc);
    RegisterWindowClass(L"CustButton", buttonProc);
    RegisterWindowClass(L"Static", DefWindowProc);
    RegisterWindowClass(L"Edit", editProc);
    RegisterWindowClass(L"CustEdit", custEditProc);
    RegisterWindowClass(L"SpinnerControl", DefWindowProc);
    RegisterWindowClass(L"ColorSwatch", DefWindowProc);
    RegisterWindowClass(L"RichEdit20W", richProc);
}
