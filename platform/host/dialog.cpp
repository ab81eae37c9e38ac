/*
 * Keeps dialog templates and string resources in process-wide maps keyed by module and id, and
 * builds dialogs from them; the dialog window runs DefDlgProc, which offers each message to the
 * dialog procedure first.
 */
#include "platform/host/dialog.h"

#include <cwchar>
#include <map>

#include "platform/host/window_impl.h"

namespace {

std::map<std::pair<HINSTANCE, int>, DLGTEMPLATE>& dialogs() {
    static std::map<std::pair<HINSTANCE, int>, DLGTEMPLATE> d;
    return d;
}

std::map<std::pair<HINSTANCE, int>, std::wstring>& strings() {
    static std::map<std::pair<HINSTANCE, int>, std::wstring> s;
    return s;
}

} // namespace

// A second template under the same module and id replaces the first.
void RegisterDialogResource(HINSTANCE module, int id, DLGTEMPLATE dialog) { dialogs()[{module, id}] = std::move(dialog); }

const DLGTEMPLATE* FindDialogResource(HINSTANCE module, int id) {
    auto it = dialogs().find({module, id});
    return it == dialogs().end() ? nullptr : &it->second;
}

void RegisterStringResource(HINSTANCE module, int id, const MCHAR* text) { strings()[{module, id}] = text ? text : L""; }

int LoadString(HINSTANCE module, UINT id, MCHAR* buffer, int size) {
    auto it = strings().find({module, int(id)});
    if (it == strings().end() || !buffer) return 0;
    const std::wstring& s = it->second;
    if (size == 0) {
        *reinterpret_cast<const MCHAR**>(buffer) = s.c_str();
        return int(s.size());
    }
    // Truncates to leave room for the terminator: "Hello" with size 4 copies "Hel" and returns 3.
    const size_t n = std::min(size_t(size) - 1, s.size());
    std::wmemcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return int(n);
}

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HostWindow* w = hostWindow(hwnd);
    if (!w) return 0;
    if (w->dlgProc) {
        // A non-zero result from the dialog procedure ends handling; zero falls through to default
        // processing.
        if (const INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam)) return r;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND CreateDialogIndirectParam(HINSTANCE module, const DLGTEMPLATE* t, HWND parent, DLGPROC proc, LPARAM init) {
    if (!t) return nullptr;
    HWND dlg = CreateWindowEx(0, L"#32770", t->title.c_str(), t->style, t->x, t->y, t->cx, t->cy, parent, nullptr,
                              module, nullptr);
    HostWindow* w = hostWindow(dlg);
    w->proc = DefDlgProc;
    for (const DLGITEMTEMPLATE& item : t->items)
        CreateWindowEx(0, item.className.c_str(), item.text.c_str(), item.style, item.x, item.y, item.cx, item.cy, dlg,
                       reinterpret_cast<HMENU>(std::intptr_t(item.id)), module, nullptr);
    // The dialog procedure is attached only after the controls exist, so messages raised while
    // creating them get default handling and WM_INITDIALOG finds every control in place.
    w->dlgProc = proc;
    if (proc) proc(dlg, WM_INITDIALOG, 0, init);
    return dlg;
}

HWND CreateDialogParam(HINSTANCE module, const MCHAR* resource, HWND parent, DLGPROC proc, LPARAM init) {
    // The resource pointer carries an integer id; an unregistered id gives no template and so a
    // null window.
    return CreateDialogIndirectParam(module, FindDialogResource(module, int(reinterpret_cast<std::intptr_t>(resource))),
                                     parent, proc, init);
}
