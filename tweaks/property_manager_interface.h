#pragma once

#include "platform/host/maxtypes.h"

// Properties of a shader object by number. Property 0 is the plug-in include
// directory that shader compilation searches.
class PropertyManagerInterface {
public:
    static constexpr ULONG kInterfaceId = 0x00C7DA50;
    static constexpr int kPluginIncludeDir = 0;

    // The property's text, or null for an unknown property.
    virtual const char* getProperty(int id) = 0;

protected:
    ~PropertyManagerInterface() = default;
};
