#pragma once
// FastSSS2Volume: the medium below a subsurface-scattering surface. The
// surface model already accounts for the light that scatters inside, so rays
// that do reach the inside (through a refracting layer of the same material)
// see a clear medium with the material's index of refraction.
#include "platform/renderer/volume.h"

namespace ZephraUtils {

template <class List>
class FastSSS2Volume : public ZephraVolume {
public:
    // Typical of skin, wax and marble.
    static constexpr float kDefaultIOR = 1.3f;

    float shade(ZephraContext& rc) override { return ZephraVolume::shade(rc); }
    float getIOR() override { return ior; }
    float getDensity() override { return 1.0f; }

    float ior = kDefaultIOR;
};

} // namespace ZephraUtils
