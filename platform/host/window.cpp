/*
 * Emulates windows, window classes, focus and dropped-file lists in memory. A handle points to a
 * heap HostWindow, and calls first check it against the live-window set, so a handle never created
 * or already destroyed makes the call fail quietly. Messages go straight to the window's
 * procedure, which is chosen at creation from the registered classes or DefWindowProc and can be
 * replaced through SetWindowLongPtr. Parents keep their children in creation order, which
 * GetDlgItem and GetWindow walk.
 */
#include "platform/host/window_impl.h"

#include <algorithm>
#include <cwchar>
#include <set>
#include <vector>

namespace {

std::set<HWND>& liveWindows() {
    static std::set<HWND> windows;
    return windows;
}

std::map<std::wstring, WNDPROC>& classes() {
    static std::map<std::wstring, WNDPROC> procs;
    return procs;
}

// The focused window, or null; DestroyWindow and SetFocus keep it pointing at a live window.
HWND focused = nullptr;

void registerBuiltinControls();

// A dropped-file list, as WM_DROPFILES hands it over.
struct DropList {
    std::vector<std::wstring> files;
};

} // namespace

HostWindow* hostWindow(HWND hwnd) {
    return hwnd && liveWindows().count(hwnd) ? static_cast<HostWindow*>(hwnd) : nullptr;
}

// Registering the same name again replaces the procedure, but only windows created afterwards pick
// it up.
void RegisterWindowClass(const MCHAR* className, WNDPROC proc) {
    if (className) classes()[className] = proc;
}

HWND CreateWindowEx(DWORD, const MCHAR* className, const MCHAR* text, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU idOrMenu, HINSTANCE, void*) {
    // Built-in control classes are registered on first creation, so the class lookup below finds
    // their procedures.
    registerBuiltinControls();
    auto* w = new HostWindow();
    w->className = className ? className : L"";
    w->text = text ? text : L"";
    w->style = style;
    w->id = int(reinterpret_cast<std::intptr_t>(idOrMenu));
    // Width and height become right and bottom: (10, 20, 100, 30) gives {10, 20, 110, 50}.
    w->rect = {x, y, x + width, y + height};
    w->enabled = !(style & WS_DISABLED);
    auto it = classes().find(w->className);
    w->proc = it != classes().end() ? it->second : DefWindowProc;
    HWND hwnd = w;
    liveWindows().insert(hwnd);
    if (HostWindow* p = hostWindow(parent)) {
        w->parent = parent;
        p->children.push_back(hwnd);
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return FALSE;
    // Copied because each child's DestroyWindow removes it from w->children during the loop.
    const std::vector<HWND> children = w->children;
    for (HWND c : children) DestroyWindow(c);
    // Children go first, and WM_DESTROY is sent while the window is still live, so its procedure
    // can still reach it through every call here.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    if (HostWindow* p = hostWindow(w->parent)) std::erase(p->children, hwnd);
    if (focused == hwnd) focused = nullptr;
    liveWindows().erase(hwnd);
    delete w;
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return hostWindow(hwnd) != nullptr; }

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HostWindow* w = hostWindow(hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<const MCHAR*>(lParam) : L"";
        return TRUE;
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<MCHAR*>(lParam);
        if (!buf || wParam == 0) return 0;
        // At most wParam - 1 characters plus a terminator: text "Hello" with wParam 4 gives "Hel"
        // and returns 3.
        const size_t n = std::min(size_t(wParam) - 1, w->text.size());
        std::wmemcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_ENABLE: w->enabled = wParam != 0; return 0;
    default: return 0;
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    HostWindow* d = hostWindow(dialog);
    if (!d) return nullptr;
    for (HWND c : d->children)
        if (hostWindow(c)->id == id) return c;
    return nullptr;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    HostWindow* w = hostWindow(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    return TRUE;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    // Besides GW_CHILD, only GW_HWNDNEXT is answered, as the next sibling in creation order; the
    // last child and other relations give null.
    HostWindow* parent = relation == GW_HWNDNEXT ? hostWindow(w->parent) : nullptr;
    if (!parent) return nullptr;
    auto it = std::find(parent->children.begin(), parent->children.end(), hwnd);
    return it == parent->children.end() || it + 1 == parent->children.end() ? nullptr : *(it + 1);
}

int GetDlgCtrlID(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    return w ? w->id : 0;
}

HWND GetParent(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    return w ? w->parent : nullptr;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dialog, id), msg, wParam, lParam);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return FALSE;
    const BOOL wasDisabled = !w->enabled;
    // WM_ENABLE goes to the procedure first, and enabled is then set here as well, so a procedure
    // that does not forward to DefWindowProc still changes the state. The result is nonzero when
    // the window was disabled before.
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    w->enabled = enable != 0;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    return w && w->enabled;
}

BOOL SetWindowText(HWND hwnd, const MCHAR* text) { return BOOL(SendMessage(hwnd, WM_SETTEXT, 0, LPARAM(text))); }

int GetWindowText(HWND hwnd, MCHAR* buffer, int size) {
    return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(size > 0 ? size : 0), LPARAM(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemText(HWND dialog, int id, const MCHAR* text) { return SetWindowText(GetDlgItem(dialog, id), text); }

DWORD GetWindowStyle(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    return w ? w->style : 0;
}

const MCHAR* GetWindowClassName(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    return w ? w->className.c_str() : nullptr;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    // Subclassing stores the new procedure and returns the old one, which the new one can pass to
    // CallWindowProc.
    case GWLP_WNDPROC: old = LONG_PTR(w->proc); w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_USERDATA: old = w->userData; w->userData = value; break;
    case DWLP_USER: old = w->dlgUser; w->dlgUser = value; break;
    case GWLP_ID: old = w->id; w->id = int(value); break;
    default: break;
    }
    return old;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return LONG_PTR(w->proc);
    case GWLP_USERDATA: return w->userData;
    case DWLP_USER: return w->dlgUser;
    case GWLP_ID: return w->id;
    default: return 0;
    }
}

BOOL SetProp(HWND hwnd, const MCHAR* name, HANDLE data) {
    HostWindow* w = hostWindow(hwnd);
    if (!w || !name) return FALSE;
    w->props[name] = data;
    return TRUE;
}

HANDLE GetProp(HWND hwnd, const MCHAR* name) {
    HostWindow* w = hostWindow(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->props.find(name);
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemoveProp(HWND hwnd, const MCHAR* name) {
    HostWindow* w = hostWindow(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->props.find(name);
    if (it == w->props.end()) return nullptr;
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    if (HostWindow* w = hostWindow(hwnd)) w->acceptFiles = accept != 0;
}

BOOL AcceptsDroppedFiles(HWND hwnd) {
    HostWindow* w = hostWindow(hwnd);
    return w && w->acceptFiles;
}

std::set<HDROP>& liveDrops() {
    static std::set<HDROP> drops;
    return drops;
}

// Each list is registered, so DragQueryFile and DragFinish accept only lists made here and not yet
// finished.
HDROP MakeDropList(const std::vector<std::wstring>& files) {
    HDROP d = new DropList{files};
    liveDrops().insert(d);
    return d;
}

UINT DragQueryFile(HDROP drop, UINT index, MCHAR* buffer, UINT size) {
    if (!liveDrops().count(drop)) return 0;
    auto* d = static_cast<DropList*>(drop);
    // 0xFFFFFFFF asks for the number of files instead of a name.
    if (index == 0xFFFFFFFF) return UINT(d->files.size());
    if (index >= d->files.size()) return 0;
    const std::wstring& f = d->files[index];
    if (buffer && size > 0) {
        const size_t n = std::min(size_t(size) - 1, f.size());
        std::wmemcpy(buffer, f.data(), n);
        buffer[n] = 0;
    }
    // Returns the full name length, not the copied count: "a/b.png" with size 4 writes "a/b" and
    // returns 7, and a null buffer just reports the length.
    return UINT(f.size());
}

// The receiver of WM_DROPFILES frees the list; freeing it twice is harmless.
void DragFinish(HDROP drop) {
    if (liveDrops().erase(drop)) delete static_cast<DropList*>(drop);
}

HWND GetFocus() { return focused; }

HWND SetFocus(HWND hwnd) {
    HWND old = focused;
    // Focusing the focused window again sends nothing.
    if (old == hwnd) return old;
    // A dead handle clears focus. The old window gets WM_KILLFOCUS naming the new one, then the
    // new one gets WM_SETFOCUS naming the old.
    focused = hostWindow(hwnd) ? hwnd : nullptr;
    if (hostWindow(old)) SendMessage(old, WM_KILLFOCUS, WPARAM(focused), 0);
    if (focused) SendMessage(focused, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}

void notifyParent(HWND control, unsigned code) {
    HostWindow* c = hostWindow(control);
    if (!c || !c->parent) return;
    // The id goes in the low word and the code in the high word of wParam, with the control's
    // handle in lParam.
    SendMessage(c->parent, WM_COMMAND, MAKEWPARAM(unsigned(c->id), code), LPARAM(control));
}

namespace {
void registerBuiltinControls() {
    static bool done = false;
    if (done) return;
    // done is set before the call, so a window created during registration does not start it
    // again.
    done = true;
    registerControlClasses();
}
} // namespace
