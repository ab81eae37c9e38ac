/*
 * Carries out the pool-wide operations by folding over the tuple of pools with std::apply, so the
 * pools are visited in tuple order. A shading point takes its list through acquireList, which
 * resets the list against the material's subsurface and glass volumes. releaseList hands each
 * model back to the pool its kind names, and the list last, all on the calling thread's slots.
 */
#include "shading/shading_model_pools.h"

namespace ZephraUtils {

void ShadingModelPools::initPools(int threadCount, int maxDepth) {
    maxDepth_ = maxDepth;
    std::apply([threadCount](auto&... pool) { (pool.init(threadCount), ...); }, pools_);
}

void ShadingModelPools::clearPools() {
    std::apply([](auto&... pool) { (pool.clear(), ...); }, pools_);
}

int ShadingModelPools::liveObjects() {
    int live = 0;
    std::apply(
        [&live](auto&... pool) {
            auto count = [&live](auto& p) {
                // slot(t) is non-null for every t below threadCount(), so no check is needed here.
                for (int t = 0; t < p.threadCount(); ++t) live += p.slot(t)->live;
            };
            (count(pool), ...);
        },
        pools_);
    return live;
}

GLSLBSDFList* ShadingModelPools::acquireList(const ZephraContext& rc) {
    GLSLBSDFList* list = acquire<GLSLBSDFList>(rc);
    if (list) list->reset(&subsurfaceVolume_, &glassVolume_);
    return list;
}

void ShadingModelPools::releaseList(const ZephraContext& rc, GLSLBSDFList* list) {
    if (!list) return;
    for (int i = 0; i < list->count(); ++i) {
        const ListEntry& e = list->entry(i);
        // The kind decides the type each entry is cast back to, so a model must be appended under
        // the kind of the pool it came from.
        switch (e.kind) {
        case KIND_DIFFUSE: release<MyDiffuseBRDF>(rc, e.bsdf); break;
        case KIND_PHONG: release<PhongBSDF>(rc, e.bsdf); break;
        case KIND_BLINN: release<BlinnBSDF>(rc, e.bsdf); break;
        case KIND_WARD: release<WardBSDF>(rc, e.bsdf); break;
        case KIND_GLASS: release<GlossyGlassBRDF>(rc, e.bsdf); break;
        case KIND_MIRROR: release<MirrorBRDF>(rc, e.bsdf); break;
        case KIND_COOK_TORRANCE: release<CookTorranceBSDF>(rc, e.bsdf); break;
        case KIND_LIGHT: release<LightBSDF>(rc, e.bsdf); break;
        case KIND_GGX: release<GGXBSDF>(rc, e.bsdf); break;
        case KIND_HAIR: release<MaxHairBSDF>(rc, e.bsdf); break;
        case KIND_SUBSURFACE: release<GLSLFastSSS2BSDF>(rc, e.bsdf); break;
        }
    }
    if (PoolSlot<GLSLBSDFList>* slot = pool<GLSLBSDFList>().slot(rc.threadIndex())) slot->release(list);
}

} // namespace ZephraUtils
