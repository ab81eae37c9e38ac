#pragma once
// What a user does to headless windows, for tests and scripted sessions: each
// call changes the control as the user would and sends the same messages the
// platform sends.
#include <string>
#include <vector>

#include "platform/host/window.h"

// A click on a button; an automatic check box toggles first.
void UserClick(HWND button);
// Picks entry index of a combo box.
void UserSelect(HWND combo, int index);
// Focuses an edit control, replaces its text, and moves the focus away.
void UserType(HWND edit, const MCHAR* text);
// Drops files on a window that accepts them; false when it does not.
bool UserDropFiles(HWND target, const std::vector<std::wstring>& files);
// Presses and releases the right mouse button over a window at (x, y).
void UserRightClick(HWND hwnd, int x = 0, int y = 0);
