#pragma once
// ZephraOSLMtl: the OSL material. The shader's chosen closure output describes
// how the surface scatters light; the renderer shades the material natively
// (ZephraRenderMtl), turning the closures into its own shading models.
#include "osl/material_models.h"
#include "platform/host/mtl.h"
#include "platform/renderer/render_mtl.h"
#include "plugin/skeleton_texmap.h"

template <>
ClassDesc2* SkeletonTexmap<Mtl, 0>::classDescriptor();
template <>
const MCHAR* SkeletonTexmap<Mtl, 0>::className();
template <>
FPInterfaceDesc* PluginTraits<0>::accessorDesc();

class ZephraOSLMtl : public SkeletonTexmap<Mtl, 0>, public ZephraUtils::ZephraRenderMtl {
public:
    // max_ray_depth when the material has no main block.
    static constexpr int kDefaultMaxRayDepth = 5;

    ZephraOSLMtl();

    // Host operations.
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return SkeletonTexmap::GetInterface(id); }
    int RenderBegin(TimeValue t, ULONG flags = 0) override;

    // Host material: shading through the renderer only; standard values for
    // viewports and other host code.
    void Shade(ShadeContext& sc) override { shadeHost(sc, 0); }
    ::Color GetAmbient(int = 0, BOOL = FALSE) override { return {0.0f, 0.0f, 0.0f}; }
    ::Color GetDiffuse(int = 0, BOOL = FALSE) override;
    ::Color GetSpecular(int = 0, BOOL = FALSE) override { return {1.0f, 1.0f, 1.0f}; }
    float GetShininess(int = 0, BOOL = FALSE) override { return 20.0f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 0.5f; }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.0f; }

    // The renderer's material interface.
    void renderBegin(ZephraUtils::FrameData* fd) override;
    void renderEnd(ZephraUtils::FrameData* fd) override;
    void frameBegin(ZephraUtils::FrameData* fd) override;
    void frameEnd() override;
    ZephraUtils::BSDFSampler* getBSDF(ZephraUtils::ZephraContext& rc, int flags) override;
    void releaseBSDF(ZephraUtils::ZephraContext& rc, ZephraUtils::BSDFSampler* bsdf) override;
    void shade(ZephraUtils::ZephraContext& rc, int flags) override;

    // The deepest ray the material shades (max_ray_depth, or the render's override).
    int maxRayDepth() const { return maxRayDepth_; }
    // Lists and models handed to the renderer and not yet given back.
    int liveShadingModels() { return models_.liveObjects(); }

protected:
    void prepareThreadStorage(const RenderCall& call) override;

private:
    // Shade with the renderer's flags for its base shading.
    void shadeHost(ShadeContext& sc, int flags);
    // Sets sc's G-buffer ID; whether the shader renders in this kind of render.
    bool startShading(ShadeContext& sc);
    // rc is the renderer's context behind sc.
    void shadeInRenderer(ShadeContext& sc, ZephraUtils::ZephraContext& rc, int flags);

    int maxRayDepth_ = kDefaultMaxRayDepth;
    // The mapping repeats in u and v, so it maps every point (set when the
    // render prepares).
    bool mappingWraps_ = false;
    MaterialShadingModels models_;
};

extern template class SkeletonTexmap<Mtl, 0>;
