#pragma once
// The shading models of one material during a render: every render thread
// takes its lists and models from pools of its own, one set for hits on the
// front of a surface and one for hits on its back. The glass model keeps the
// index of refraction in its pools' volume, where the renderer reads it back
// later on the ray; with sets of their own, threads and the two sides of a
// surface never change each other's index.
#include <memory>

#include "osl/closure_conversion.h"
#include "shading/shading_model_pools.h"

namespace ZephraUtils {
class BSDFSampler;
}

class MaterialShadingModels {
public:
    // Fresh pools for `threadCount` render threads; maxDepth -1 leaves the
    // reflection depth to the renderer. Not while any thread shades.
    void begin(int threadCount, int maxDepth);
    void clear();
    int threadCount() const { return threadCount_; }

    // The models of `root` at rc's point, as the list the renderer samples;
    // null when rc's thread was not prepared.
    ZephraUtils::BSDFSampler* buildList(ZephraUtils::ZephraContext& rc, const OSL::ClosureColor* root,
                                        ZephraUtils::UVWGenInterface* tangentSource);
    // Gives a list from buildList (on the same thread and point) back to its pools.
    void release(ZephraUtils::ZephraContext& rc, ZephraUtils::BSDFSampler* list);

    // Lists and models handed out and not given back, over all threads.
    int liveObjects();

private:
    struct alignas(64) ThreadModels {
        ZephraUtils::ShadingModelPools sides[2];
        ClosureWalkStack stack;
    };
    ThreadModels* threadOf(const ZephraUtils::ZephraContext& rc);
    static int sideOf(const ZephraUtils::ZephraContext& rc) { return rc.backSide ? 1 : 0; }

    // One block, so that finding a thread's models is one step from here.
    std::unique_ptr<ThreadModels[]> threads_;
    int threadCount_ = 0;
};
