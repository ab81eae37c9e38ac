#pragma once
// ShadingModelPools: the per-thread pools of one material, from which every
// shading point takes its list and its models, and the material-wide state
// the models share (maximum depth, the glass and subsurface volumes).
#include "shading/bsdf_list.h"
#include "shading/model_pool.h"

#include "shading/blinn_bsdf.h"
#include "shading/cook_torrance_bsdf.h"
#include "shading/diffuse_brdf.h"
#include "shading/ggx_bsdf.h"
#include "shading/glass_volume_ior.h"
#include "shading/glossy_glass_brdf.h"
#include "shading/hair_bsdf.h"
#include "shading/light_bsdf.h"
#include "shading/mirror_brdf.h"
#include "shading/phong_bsdf.h"
#include "shading/subsurface_bsdf.h"
#include "shading/subsurface_volume.h"
#include "shading/ward_bsdf.h"

#include "platform/renderer/context.h"

#include <tuple>

namespace ZephraUtils {

class ShadingModelPools {
public:
    ShadingModelPools() = default;
    ShadingModelPools(const ShadingModelPools&) = delete;
    ShadingModelPools& operator=(const ShadingModelPools&) = delete;

    // Fresh slots for every thread; maxDepth -1 defers to the renderer.
    void initPools(int threadCount, int maxDepth);
    void clearPools();

    // A reset list from the calling thread's slot; null when the pools were
    // not set up for that thread.
    GLSLBSDFList* acquireList(const ZephraContext& rc);
    // Returns every model of the list, and the list, to the calling thread's slots.
    void releaseList(const ZephraContext& rc, GLSLBSDFList* list);
    static void setTransparency(GLSLBSDFList& list, const Color& color, int isFinal) {
        list.setTransparency(color, isFinal);
    }

    template <class T>
    ModelPool<T>& pool() {
        return std::get<ModelPool<T>>(pools_);
    }
    template <class T>
    T* acquire(const ZephraContext& rc) {
        PoolSlot<T>* slot = pool<T>().slot(rc.threadIndex());
        return slot ? slot->acquire() : nullptr;
    }

    // Lists and models handed out and not yet released, over all threads.
    int liveObjects();

    int maxDepth() const { return maxDepth_; }
    GlassVolumeIOR& glassVolume() { return glassVolume_; }
    FastSSS2Volume<GLSLBSDFList>& subsurfaceVolume() { return subsurfaceVolume_; }

private:
    template <class T>
    void release(const ZephraContext& rc, BSDFSampler* model) {
        if (PoolSlot<T>* slot = pool<T>().slot(rc.threadIndex())) slot->release(static_cast<T*>(model));
    }

    // Lists first, then the models; glass comes before mirror.
    std::tuple<ModelPool<GLSLBSDFList>, ModelPool<MyDiffuseBRDF>, ModelPool<PhongBSDF>, ModelPool<BlinnBSDF>,
               ModelPool<WardBSDF>, ModelPool<GlossyGlassBRDF>, ModelPool<MirrorBRDF>, ModelPool<CookTorranceBSDF>,
               ModelPool<LightBSDF>, ModelPool<GGXBSDF>, ModelPool<MaxHairBSDF>, ModelPool<GLSLFastSSS2BSDF>>
        pools_;
    int maxDepth_ = -1;
    FastSSS2Volume<GLSLBSDFList> subsurfaceVolume_;
    GlassVolumeIOR glassVolume_;
};

} // namespace ZephraUtils
