#pragma once
// The renderer's UVW provider: answers from the surface data the renderer
// stored in the context when it found the hit.
#include "platform/renderer/plugin_interface.h"

namespace ZephraUtils {

class SurfaceUVWProvider final : public UVWProvider {
public:
    Vector getUVW(const ZephraContext& rc, int channel) override;
    void getUVWDerivs(const ZephraContext& rc, int channel, Vector dP[3]) override;
    void getUVWScreenDerivs(const ZephraContext& rc, int channel, Vector& dx, Vector& dy) override;

    static SurfaceUVWProvider& instance();
};

} // namespace ZephraUtils
