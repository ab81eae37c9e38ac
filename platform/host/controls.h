#pragma once
// Messages of the headless controls: combo boxes ("ComboBox"), buttons and check
// boxes ("Button", "CustButton"), text controls ("Static", "Edit", "CustEdit",
// "SpinnerControl", "ColorSwatch") and the rich-edit control ("RichEdit20W",
// plain text with multi-level undo; caret keys and typed characters work on
// it as the platform's does). Edit controls tell their parent about focus
// with WM_COMMAND notifications; "Edit" also about every text change, the rich
// edit about changes when its event mask asks for them.
#include "platform/host/window.h"

enum : UINT {
    CB_ADDSTRING = 0x0143,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_GETLBTEXTLEN = 0x0149,
    CB_RESETCONTENT = 0x014B,
    CB_SETCURSEL = 0x014E,
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    EM_GETSEL = 0x00B0,
    EM_SETSEL = 0x00B1,
    EM_GETLINECOUNT = 0x00BA,
    EM_LINEINDEX = 0x00BB,
    EM_LINEFROMCHAR = 0x00C9,
    EM_CANUNDO = 0x00C6,
    EM_UNDO = 0x00C7,
    EM_REPLACESEL = 0x00C2,
    EM_EXGETSEL = WM_USER + 52,
    EM_EXSETSEL = WM_USER + 55,
    EM_GETEVENTMASK = WM_USER + 59,
    EM_SETEVENTMASK = WM_USER + 69,
    EM_REDO = WM_USER + 84,
    EM_CANREDO = WM_USER + 85,
    EM_SETTEXTMODE = WM_USER + 89,
    EM_GETTEXTMODE = WM_USER + 90,
    EM_STREAMIN = WM_USER + 73,
};

inline constexpr LRESULT CB_ERR = -1;
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1 };

// Notification codes (HIWORD of WM_COMMAND's wParam).
enum : unsigned {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
};

// Rich-edit event mask bits and text modes.
enum : DWORD { ENM_CHANGE = 0x00000001, ENM_DROPFILES = 0x00100000 };
enum : int { TM_PLAINTEXT = 1, TM_RICHTEXT = 2, TM_SINGLELEVELUNDO = 4, TM_MULTILEVELUNDO = 8 };

struct CHARRANGE {
    long cpMin = 0, cpMax = 0;
};

// EM_STREAMIN: the control asks the callback for bytes until it returns non-zero
// or gives none; the text replaces the control's contents.
enum : UINT { SF_TEXT = 0x0001, SF_UNICODE = 0x0010 };
using EDITSTREAMCALLBACK = DWORD (*)(UINT_PTR cookie, BYTE* buffer, long size, long* got);
struct EDITSTREAM {
    UINT_PTR dwCookie = 0;
    DWORD dwError = 0;
    EDITSTREAMCALLBACK pfnCallback = nullptr;
};

// WM_NOTIFY of a rich edit whose event mask has ENM_DROPFILES, when files are dropped on it.
inline constexpr UINT EN_DROPFILES = 0x0703;
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
struct ENDROPFILES {
    NMHDR nmhdr;
    HANDLE hDrop = nullptr;
    long cp = 0;
    BOOL fProtected = FALSE;
};
