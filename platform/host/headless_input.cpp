/*
 * Drives headless controls as a user would. The click, select and type calls ignore disabled
 * windows. Each call first changes the control through its own messages and only then notifies the
 * parent, so a handler that reads the control sees the new value.
 */
#include "platform/host/headless_input.h"

#include "platform/host/controls.h"
#include "platform/host/window_impl.h"

void UserClick(HWND button) {
    if (!IsWindowEnabled(button)) return;
    // The low four style bits hold the button type; only an automatic check box flips its own
    // check state before the parent hears BN_CLICKED.
    if ((GetWindowStyle(button) & 0xF) == BS_AUTOCHECKBOX) {
        const LRESULT checked = SendMessage(button, BM_GETCHECK, 0, 0);
        SendMessage(button, BM_SETCHECK, checked == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    notifyParent(button, BN_CLICKED);
}

void UserSelect(HWND combo, int index) {
    if (!IsWindowEnabled(combo)) return;
    SendMessage(combo, CB_SETCURSEL, WPARAM(index), 0);
    // The notification follows the selection change, so the parent's handler reads the new index.
    notifyParent(combo, CBN_SELCHANGE);
}

void UserType(HWND edit, const MCHAR* text) {
    if (!IsWindowEnabled(edit)) return;
    // Focus is given before the text changes and taken away after, matching the gain, edit, lose
    // sequence of a typing user.
    SetFocus(edit);
    SetWindowText(edit, text);
    SetFocus(nullptr);
}

bool UserDropFiles(HWND target, const std::vector<std::wstring>& files) {
    // A rich edit accepts drops when its event mask includes ENM_DROPFILES, even without the
    // accept-files flag.
    const bool richEdit = IsWindow(target) && std::wstring(GetWindowClassName(target)) == L"RichEdit20W" &&
                          (SendMessage(target, EM_GETEVENTMASK, 0, 0) & ENM_DROPFILES);
    if (!AcceptsDroppedFiles(target) && !richEdit) return false;
    HDROP drop = MakeDropList(files);
    SendMessage(target, WM_DROPFILES, WPARAM(drop), 0);
    // The drop list is released only after the target has handled WM_DROPFILES.
    DragFinish(drop);
    return true;
}

void UserRightClick(HWND hwnd, int x, int y) {
    // Packs x into the low word and y into the high word, each cut to 16 bits: (10, 20) gives
    // 0x0014000A.
    const LPARAM pos = LPARAM((x & 0xFFFF) | ((y & 0xFFFF) << 16));
    SendMessage(hwnd, WM_RBUTTONDOWN, 0, pos);
    SendMessage(hwnd, WM_RBUTTONUP, 0, pos);
}
