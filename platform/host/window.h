#pragma once
// Headless windows: the subset of the platform's window API the module's dialogs
// use, with no display. Windows have a class, text, style, id, parent and
// children, an enabled state, user data and named properties, and a window
// procedure that SendMessage calls synchronously. Dialogs, controls and their
// messages are described in dialog.h and controls.h.
#include <cstdint>

#include "platform/host/maxtypes.h"

using LRESULT = std::intptr_t;
using HANDLE = void*;
using HMENU = void*;
using HFONT = void*;
using HDROP = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    long x = 0, y = 0;
};
struct RECT {
    long left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return WPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }
inline constexpr unsigned LOWORD(std::uintptr_t v) { return unsigned(v & 0xFFFF); }
inline constexpr unsigned HIWORD(std::uintptr_t v) { return unsigned((v >> 16) & 0xFFFF); }

// Messages.
enum : UINT {
    WM_DESTROY = 0x0002,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_SETFONT = 0x0030,
    WM_NOTIFY = 0x004E,
    WM_CONTEXTMENU = 0x007B,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_DROPFILES = 0x0233,
    WM_CUT = 0x0300,
    WM_COPY = 0x0301,
    WM_PASTE = 0x0302,
    WM_CLEAR = 0x0303,
    WM_UNDO = 0x0304,
    WM_USER = 0x0400,
};

// Window styles.
enum : DWORD {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000,
    ES_MULTILINE = 0x0004,
    ES_READONLY = 0x0800,
    BS_AUTOCHECKBOX = 0x0003,
};

enum : int { GWLP_WNDPROC = -4, GWLP_ID = -12, GWLP_USERDATA = -21, DWLP_USER = 16 };

HWND CreateWindowEx(DWORD exStyle, const MCHAR* className, const MCHAR* text, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, HINSTANCE instance, void* param);
// Destroys the window and its children (children first), sending each WM_DESTROY.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The default handling: text, enabling; everything else returns 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HWND GetDlgItem(HWND dialog, int id);
// The window's place and size as it was created (in its parent's units).
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// GW_CHILD: the first child; GW_HWNDNEXT: the next sibling; null when none.
enum : UINT { GW_HWNDNEXT = 2, GW_CHILD = 5 };
HWND GetWindow(HWND hwnd, UINT relation);
int GetDlgCtrlID(HWND hwnd);
HWND GetParent(HWND hwnd);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const MCHAR* text);
int GetWindowText(HWND hwnd, MCHAR* buffer, int size);
int GetWindowTextLength(HWND hwnd);
BOOL SetDlgItemText(HWND dialog, int id, const MCHAR* text);
DWORD GetWindowStyle(HWND hwnd);
const MCHAR* GetWindowClassName(HWND hwnd);

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
BOOL SetProp(HWND hwnd, const MCHAR* name, HANDLE data);
HANDLE GetProp(HWND hwnd, const MCHAR* name);
HANDLE RemoveProp(HWND hwnd, const MCHAR* name);

// Files dropped on a window arrive as WM_DROPFILES with an HDROP.
void DragAcceptFiles(HWND hwnd, BOOL accept);
BOOL AcceptsDroppedFiles(HWND hwnd);
// index 0xFFFFFFFF gives the number of files; otherwise copies file `index`
// (zero-terminated, truncated to size) and returns its length.
UINT DragQueryFile(HDROP drop, UINT index, MCHAR* buffer, UINT size);
void DragFinish(HDROP drop);

HWND GetFocus();
HWND SetFocus(HWND hwnd);  // sends WM_KILLFOCUS to the old and WM_SETFOCUS to the new window

// Registers a window class's procedure (controls register theirs on first use).
void RegisterWindowClass(const MCHAR* className, WNDPROC proc);
