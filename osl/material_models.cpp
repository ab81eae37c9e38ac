#include "osl/material_models.h"

using namespace ZephraUtils;

void MaterialShadingModels::begin(int threadCount, int maxDepth) {
    threads_.clear();
    for (int t = 0; t < threadCount; ++t) {
        threads_.push_back(std::make_unique<ThreadModels>());
        // Each set answers only its own thread, found by the thread's index.
        for (ShadingModelPools& side : threads_.back()->sides) side.initPools(threadCount, maxDepth);
    }
}

void MaterialShadingModels::clear() { threads_.clear(); }

MaterialShadingModels::ThreadModels* MaterialShadingModels::threadOf(const ZephraContext& rc) {
    const int t = rc.threadIndex();
    return t >= 0 && t < int(threads_.size()) ? threads_[size_t(t)].get() : nullptr;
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
    for (auto& thread : threads_)
        for (ShadingModelPools& side : thread->sides) live += side.liveObjects();
    return live;
}
