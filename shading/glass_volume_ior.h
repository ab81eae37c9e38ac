#pragma once
// GlassVolumeIOR: the clear medium behind a refracting surface; it carries
// the index of refraction that the glass model last set up.
#include "platform/renderer/volume.h"

#include <atomic>

namespace ZephraUtils {

class GlassVolumeIOR : public ZephraVolume {
public:
    float shade(ZephraContext& rc) override { return ZephraVolume::shade(rc); }
    float getIOR() override { return std::atomic_ref<float>(ior).load(std::memory_order_relaxed); }
    float getDensity() override { return 1.0f; }

    // Every render thread shading the material sets its glass up through the
    // one volume, so the store is atomic and skipped when the value is already
    // there: the usual constant index then leaves the cache line shared.
    void setIOR(float value) {
        std::atomic_ref<float> slot(ior);
        if (slot.load(std::memory_order_relaxed) != value) slot.store(value, std::memory_order_relaxed);
    }

    alignas(std::atomic_ref<float>::required_alignment) float ior = 1.0f;
};

} // namespace ZephraUtils
