#pragma once
// ZephraVolume: what lies between two surfaces (glass, subsurface media).
#include "platform/renderer/color.h"

namespace ZephraUtils {

class ZephraContext;

class ZephraVolume {
public:
    virtual ~ZephraVolume() = default;
    // Shades the segment of rc's ray inside the volume into rc's result; answers a weight.
    virtual float shade(ZephraContext& rc);
    virtual float getIOR();
    // Relative density of the medium (1 for a clear one).
    virtual float getDensity();
};

} // namespace ZephraUtils
