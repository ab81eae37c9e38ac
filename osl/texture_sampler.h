#pragma once
// A texture lookup the renderer's own way: for as long as it lives, the
// shading context's point is mapped to the shader's coordinates (s, t, w),
// which is what the renderer then reports as the point's texture coordinates.
// It lives on the calling thread's stack and changes only that context.
#include <cstdint>

#include "platform/renderer/shade_data.h"

namespace ZephraUtils {
class ZephraContext;
}

class TextureSampler final : public ZephraUtils::MappedSurface, public ZephraUtils::ZephraShadeData {
public:
    TextureSampler(ZephraUtils::ZephraContext& rc, float s, float t, float w = 0.0f);
    ~TextureSampler() override;
    TextureSampler(const TextureSampler&) = delete;
    TextureSampler& operator=(const TextureSampler&) = delete;

    // ZephraShadeData: itself as the mapped surface, anything else from the
    // entry it covers.
    ZephraUtils::PluginInterface* getExtension(int id) override;
    // The covered mapped surface's axes (zero without one), translated to (s, t, w).
    ZephraUtils::Transform getLocalTM(const ZephraUtils::ZephraContext& rc) override;

private:
    ZephraUtils::ZephraContext& rc_;
    ZephraUtils::ZephraShadeData* previous_;
    ZephraUtils::MappedSurface* previousSurface_;
    std::uint32_t previousValue_;
    float s_, t_, w_;
};
