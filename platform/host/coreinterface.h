#pragma once
// Interface: the host application's own services that plug-ins call: the
// current time and the keyboard accelerators (disabled while a text editor has
// the focus, so that typed keys reach it).
#include "platform/host/maxtypes.h"

class Interface {
public:
    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue t) { time_ = t; }

    BOOL AcceleratorsEnabled() const { return accelerators_; }
    void DisableAccelerators() { accelerators_ = FALSE; }
    void EnableAccelerators() { accelerators_ = TRUE; }

    HWND GetMAXHWnd() const { return nullptr; }

private:
    TimeValue time_ = 0;
    BOOL accelerators_ = TRUE;
};

Interface* GetCOREInterface();
