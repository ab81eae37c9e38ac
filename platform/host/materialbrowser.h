#pragma once
// IMaterialBrowserEntryInfo: how a class appears in the host's material browser
// (entry name, category, thumbnail). Null answers keep the browser's defaults.
#include "platform/host/baseinterface.h"

inline constexpr Interface_ID IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE(0x5E19378B, 0x55535E13);

class IMaterialBrowserEntryInfo : public BaseInterface {
public:
    Interface_ID GetID() override { return IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE; }
    virtual const MCHAR* GetEntryName() const { return nullptr; }
    virtual const MCHAR* GetEntryCategory() const { return nullptr; }
    virtual void* GetEntryThumbnail() const { return nullptr; }
};
