#pragma once
// Keyboard state and key messages. The headless host has no keyboard: the
// state of a key is what SetKeyDown last said (tests hold Shift this way).
#include "platform/host/window.h"

enum : UINT { WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202 };

enum : int {
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_APPS = 0x5D,
};

// The high bit (the result is negative) is set while the key is down.
short GetKeyState(int virtualKey);
void SetKeyDown(int virtualKey, bool down);
BOOL GetCursorPos(POINT* point);
