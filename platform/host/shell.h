#pragma once
// The desktop shell and common dialogs, headless: requests to open folders or
// run a file's verb are recorded (a test or a front end reads them) instead of
// starting programs; the save dialog answers with a queued path or a cancel; a
// message box records its text and answers OK.
#include <string>
#include <vector>

#include "platform/host/window.h"

enum : int { SW_SHOWNORMAL = 1, IDOK = 1, IDCANCEL = 2, MB_OK = 0, MB_ICONINFORMATION = 0x40, MB_ICONERROR = 0x10 };

struct ShellRequest {
    std::wstring verb, file, parameters, directory;
};

// Returns a value above 32 when the shell takes the request. The verbs "open"
// (of a program, such as "explorer.exe") and "edit" are taken for an existing
// file; "edit" of a missing file fails.
INT_PTR ShellExecute(HWND owner, const MCHAR* verb, const MCHAR* file, const MCHAR* parameters, const MCHAR* directory,
                     int show);
// The open-with dialog for a file; false when it cannot be shown.
bool SHOpenWithDialog(HWND owner, const MCHAR* file);
const std::vector<ShellRequest>& ShellRequests();
void ClearShellRequests();

// The save-file dialog.
enum : DWORD { OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_PATHMUSTEXIST = 0x800, OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000 };
struct OPENFILENAME {
    HWND hwndOwner = nullptr;
    const MCHAR* lpstrFilter = nullptr;  // pairs of zero-terminated texts, ended by an empty one
    MCHAR* lpstrFile = nullptr;
    DWORD nMaxFile = 0;
    const MCHAR* lpstrDefExt = nullptr;
    const MCHAR* lpstrTitle = nullptr;
    DWORD Flags = 0;
};
// TRUE with the queued path (and the default extension added when it has none)
// copied into lpstrFile; FALSE when the queued answer is a cancel, none is
// queued, or the path does not fit.
BOOL GetSaveFileName(OPENFILENAME* ofn);
// Queues the next answer of the save dialog; an empty path cancels.
void QueueFileDialogAnswer(const std::wstring& path);

struct MessageBoxRecord {
    std::wstring text, caption;
    UINT type = 0;
};
int MessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT type);
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();
