#pragma once
// Where a shading call comes from: the renderer's own shade context (with its
// renderer context and frame) or any other host shade context.
class ShadeContext;

namespace ZephraUtils {
class ZephraInterface;
struct FrameData;
}

struct RenderCall {
    ZephraUtils::ZephraInterface* rc = nullptr;   // null outside the renderer
    const ZephraUtils::FrameData* frame = nullptr;
    int threads = 1;                              // render threads, or the process's most outside

    bool insideRenderer() const { return rc != nullptr; }
    // The render time in the host's ticks (0 without a frame).
    int timeTicks() const;
};

// A call is inside the renderer when sc carries a render's global context and
// is the renderer's own shade context.
RenderCall detectRenderCall(ShadeContext& sc);
