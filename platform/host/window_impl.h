#pragma once
// The record behind a headless HWND; shared by the window, control and dialog code.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/window.h"

struct ControlState {
    virtual ~ControlState() = default;
};

struct HostWindow {
    std::wstring className;
    std::wstring text;
    DWORD style = 0;
    int id = 0;
    RECT rect;
    HWND parent = nullptr;
    std::vector<HWND> children;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;  // dialogs only
    LONG_PTR userData = 0;
    LONG_PTR dlgUser = 0;
    bool enabled = true;
    bool acceptFiles = false;
    std::map<std::wstring, HANDLE> props;
    std::unique_ptr<ControlState> state;  // a control's own data (items, check state, ...)
};

// The record of a live window, or null.
HostWindow* hostWindow(HWND hwnd);

// Builds the file list of a WM_DROPFILES message (freed by DragFinish).
HDROP MakeDropList(const std::vector<std::wstring>& files);
// Registers the built-in control classes (controls.cpp).
void registerControlClasses();

// Sends WM_COMMAND with a notification code from a control to its parent.
void notifyParent(HWND control, unsigned code);
