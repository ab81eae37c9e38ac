/*
 * Stands in for the desktop shell and its dialogs without a display. Shell requests and message
 * boxes are appended to function-local vectors that keep growing until the matching Clear call.
 * Each save dialog pops one answer from a queue that QueueFileDialogAnswer fills.
 */
#include "platform/host/shell.h"
#include "platform/host/widepath.h"

#include <cwchar>
#include <deque>
#include <filesystem>
#include <system_error>

namespace {

std::vector<ShellRequest>& requests() {
    static std::vector<ShellRequest> r;
    return r;
}

std::deque<std::wstring>& answers() {
    static std::deque<std::wstring> a;
    return a;
}

std::vector<MessageBoxRecord>& boxes() {
    static std::vector<MessageBoxRecord> b;
    return b;
}

bool exists(const MCHAR* file) {
    std::error_code ec;
    return file && *file && std::filesystem::exists(WideToPath(file), ec);
}

std::wstring text(const MCHAR* s) { return s ? s : L""; }

} // namespace

// The request is recorded before any check, so rejected calls also appear in ShellRequests. Only
// "edit" consults the disk; any other verb with a non-empty file returns 42, which is above 32.
INT_PTR ShellExecute(HWND, const MCHAR* verb, const MCHAR* file, const MCHAR* parameters, const MCHAR* directory, int) {
    requests().push_back({text(verb), text(file), text(parameters), text(directory)});
    const std::wstring v = text(verb);
    if (v == L"edit" && !exists(file)) return 2;  // file not found
    if (!file || !*file) return 2;
    return 42;
}

bool SHOpenWithDialog(HWND, const MCHAR* file) {
    requests().push_back({L"openas", text(file), L"", L""});
    return exists(file);
}

const std::vector<ShellRequest>& ShellRequests() { return requests(); }
void ClearShellRequests() { requests().clear(); }

BOOL GetSaveFileName(OPENFILENAME* ofn) {
    // A null ofn or buffer returns before the queue is touched; past this point the front answer
    // is used up even if the call then fails.
    if (!ofn || !ofn->lpstrFile || answers().empty()) return FALSE;
    std::wstring path = answers().front();
    answers().pop_front();
    if (path.empty()) return FALSE;
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && !WideToPath(path).has_extension())
        path += L"." + std::wstring(ofn->lpstrDefExt);
    // nMaxFile counts the terminator: "out" with default extension "png" becomes "out.png", which
    // needs nMaxFile of at least 8.
    if (path.size() + 1 > ofn->nMaxFile) return FALSE;
    std::wmemcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    return TRUE;
}

void QueueFileDialogAnswer(const std::wstring& path) { answers().push_back(path); }

int MessageBox(HWND, const MCHAR* t, const MCHAR* caption, UINT type) {
    boxes().push_back({text(t), text(caption), type});
    return IDOK;
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return boxes(); }
void ClearMessageBoxes() { boxes().clear(); }
