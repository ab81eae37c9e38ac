#pragma once
// The path tracer: traces the rays of camera samples and of samplers through
// the scene, shades hits with their materials, samples lights with multiple
// importance sampling and ends weak paths by Russian roulette.
#include "platform/renderer/camera.h"
#include "platform/renderer/channel_writer.h"
#include "platform/renderer/zephra_interface.h"
#include "platform/renderer/lighting_engine.h"
#include "platform/renderer/lights.h"
#include "platform/renderer/render_sequence.h"
#include "platform/renderer/scene.h"
#include "platform/renderer/scene_geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zosl::render {

using ZephraUtils::BRDFSampler;

// The renderer's context objects.
using RenderContext = ZephraUtils::ZephraInterface;

// A context of a thread's pool on cache lines of its own: it is written at
// every shading point and must not share a line with data other threads use.
struct alignas(64) PooledContext {
    RenderContext context;
};

// What one render thread owns; reached from a context's ThreadData. Aligned
// so that threads writing their own state never share a cache line.
struct alignas(64) ThreadState {
    ZephraUtils::ThreadData data;
    std::vector<std::unique_ptr<PooledContext>> contexts; // every context made so far
    std::vector<RenderContext*> free;                     // of those, the ones not in use
    RenderContext camera;
    ZephraUtils::ChannelBuffer channels;   // what the camera hit of the current sample wrote
    uint64_t rays = 0;
};

class PathTracer final : public ZephraUtils::RenderSequence, public ZephraUtils::LightingEngine {
public:
    PathTracer(const Scene& scene, const SceneGeometry& geometry, const Lights& lights, const Camera& camera,
               const ZephraUtils::FrameData& frame);

    // One camera sample through pixel (x, y): colour and coverage.
    void samplePixel(ThreadState& ts, int x, int y, int sampleIndex, Color& color, float& alpha);

    int traceRay(ZephraUtils::ZephraContext& rc, int shade) override;
    void computeEnvironment(ZephraUtils::ZephraContext& rc) override;
    Color evalLight(const ZephraUtils::ZephraContext& rc, BRDFSampler& brdf, int flags) override;
    ZephraUtils::ZephraContext* acquireContext(const ZephraUtils::ZephraContext& from) override;
    void releaseContext(ZephraUtils::ZephraContext* rc) override;

    Color getDiffuseLighting(const ZephraUtils::ZephraContext& rc) override;
    int getLightSampling(const ZephraUtils::ZephraContext& rc) override;

    // Contexts a thread may hold at once; deeper requests get none.
    static constexpr size_t maxContextsPerThread = 4096;

private:
    // What reaches the light through the surfaces between rc's hit and it.
    Color transmission(const ZephraUtils::ZephraContext& rc, const Vector& dir, double distance);
    void shadeHit(ZephraUtils::ZephraContext& rc, const Hit& hit);
    static ThreadState& stateOf(const ZephraUtils::ZephraContext& rc);

    const Scene& scene_;
    const SceneGeometry& geometry_;
    const Lights& lights_;
    const Camera& camera_;
    const ZephraUtils::FrameData& frame_;
    uint64_t seed_;
};

} // namespace zosl::render
