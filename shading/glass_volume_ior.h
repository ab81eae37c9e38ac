#pragma once
// GlassVolumeIOR: the clear medium behind a refracting surface; it carries
// the index of refraction that the glass model last set up.
#include "platform/renderer/volume.h"

namespace ZephraUtils {

class GlassVolumeIOR : public ZephraVolume {
public:
    float shade(ZephraContext& rc) override { return ZephraVolume::shade(rc); }
    float getIOR() override { return ior; }
    float getDensity() override { return 1.0f; }

    float ior = 1.0f;
};

} // namespace ZephraUtils
