/*
 * Builds and returns shading-model lists for one material, one pool set per render thread and
 * surface side. begin sizes the thread array and prepares the pools, buildList converts a closure
 * tree into a list drawn from the caller's pools, and release hands that list back to the same
 * pools.
 */
#include "osl/material_models.h"

#include <algorithm>

using namespace ZephraUtils;

void MaterialShadingModels::begin(int threadCount, int maxDepth) {
    clear();
    // A negative count is treated as zero, so no thread is prepared and every later lookup gives
    // null.
    threadCount = std::max(threadCount, 0);
    threads_ = std::make_unique<ThreadModels[]>(size_t(threadCount));
    threadCount_ = threadCount;
    // Each set answers only its own thread, found by the thread's index.
    for (int t = 0; t < threadCount; ++t)
        for (ShadingModelPools& side : threads_[size_t(t)].sides) side.initPools(threadCount, maxDepth);
}

void MaterialShadingModels::clear() {
    threads_.reset();
    threadCount_ = 0;
}

MaterialShadingModels::ThreadModels* MaterialShadingModels::threadOf(const ZephraContext& rc) {
    const int t = rc.threadIndex();
    // An index outside the prepared range, including any index after clear, gives null instead of
    // reading past the array.
    return t >= 0 && t < threadCount_ ? &threads_[size_t(t)] : nullptr;
}

BSDFSampler* MaterialShadingModels::buildList(ZephraContext& rc, const OSL::ClosureColor* root,
                                              UVWGenInterface* tangentSource) {
    ThreadModels* thread = threadOf(rc);
    if (!thread) return nullptr;
    ShadingModelPools& pools = thread->sides[sideOf(rc)];
    GLSLBSDFList* list = pools.acquireList(rc);
    if (!list) return nullptr;
    ClosureTarget target;
    target.context = &rc;
    target.pools = &pools;
    target.list = list;
    target.tangentSource = tangentSource;
    // The thread's own walk stack is reused for every conversion, so no other thread's conversion
    // touches it.
    appendClosureModels(root, target, thread->stack);
    return list;
}

void MaterialShadingModels::release(ZephraContext& rc, BSDFSampler* list) {
    ThreadModels* thread = threadOf(rc);
    if (!thread || !list) return;
    thread->sides[sideOf(rc)].releaseList(rc, static_cast<GLSLBSDFList*>(list));
}

int MaterialShadingModels::liveObjects() {
    int live = 0;
    for (int t = 0; t < threadCount_; ++t)
        for (ShadingModelPools& side : threads_[size_t(t)].sides) live += side.liveObjects();
    return live;
}
