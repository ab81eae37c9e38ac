#pragma once
// Dialogs of the headless window system. A DLGTEMPLATE describes a dialog (title,
// style, size and its controls) in memory; dialog templates and strings a module
// ships as resources are registered by id. Creating a dialog makes its window and
// controls and sends WM_INITDIALOG to its dialog procedure, which then sees every
// message first.
#include <string>
#include <vector>

#include "platform/host/window.h"

struct DLGITEMTEMPLATE {
    std::wstring className;  // "Button", "CustEdit", "ComboBox", ...
    std::wstring text;
    DWORD style = WS_CHILD | WS_VISIBLE;
    int id = -1;
    short x = 0, y = 0, cx = 0, cy = 0;
};

struct DLGTEMPLATE {
    std::wstring title;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring font;
    int pointSize = 8;
    std::vector<DLGITEMTEMPLATE> items;
};

// Resource ids travel as pointers, as the platform's MAKEINTRESOURCE does.
inline const MCHAR* MAKEINTRESOURCE(int id) { return reinterpret_cast<const MCHAR*>(std::intptr_t(id)); }

void RegisterDialogResource(HINSTANCE module, int id, DLGTEMPLATE dialog);
const DLGTEMPLATE* FindDialogResource(HINSTANCE module, int id);
void RegisterStringResource(HINSTANCE module, int id, const MCHAR* text);
// Copies string resource id into buffer (truncated); returns its length, 0 when missing.
// With size 0 the buffer receives a pointer to the text instead, as the platform does.
int LoadString(HINSTANCE module, UINT id, MCHAR* buffer, int size);

HWND CreateDialogIndirectParam(HINSTANCE module, const DLGTEMPLATE* dialog, HWND parent, DLGPROC proc, LPARAM init);
HWND CreateDialogParam(HINSTANCE module, const MCHAR* resource, HWND parent, DLGPROC proc, LPARAM init);
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
