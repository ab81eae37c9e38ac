#include "plugin/zephra_osl_mtl.h"

#include "osl/closures.h"
#include "osl/module_shading.h"
#include "platform/host/random.h"
#include "platform/host/uvgen.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/zephra_interface.h"
#include "plugin/class_descs.h"
#include "plugin/render_call.h"
#include <algorithm>
#include "plugin/skeleton_texmap_persistence.h"
#include "plugin/viewport_color.h"
#include "uvw/max_uvw_generator.h"

template <>
ClassDesc2* SkeletonTexmap<Mtl, 0>::classDescriptor() {
    return GetZephraOSLMtlDesc();
}

template <>
const MCHAR* SkeletonTexmap<Mtl, 0>::className() {
    return L"ZephraOSLMtl";
}

template class SkeletonTexmap<Mtl, 0>;

namespace {

// The host's one generator, made when a material first asks for it.
Random& hostRandom() {
    static Random random;
    return random;
}

// Shading systems created from now on know the material closures.
const bool closuresRegistered = [] {
    ModuleShading::setClosureRegistrar(registerZephraClosures);
    return true;
}();

// Clamps the shaded colour to [0, limit]: at or below 0 to 0, then at or
// above the limit to the limit (NaN is left to neither).
ZephraUtils::Color clampResultColor(ZephraUtils::Color c, float limit) {
    for (int i = 0; i < 3; ++i) {
        if (c[i] <= 0.0f) c[i] = 0.0f;
        if (limit <= c[i]) c[i] = limit;
    }
    return c;
}

} // namespace

ZephraOSLMtl::ZephraOSLMtl() {
    (void)closuresRegistered;
    // Each new material gets its own colour in the viewports.
    if (IParamBlock2* main = mainBlock())
        main->SetValue(MainBlock::viewport_color, 0, randomViewportColor(hostRandom()));
}

void* ZephraOSLMtl::GetInterface(ULONG id) {
    if (id == ZephraUtils::ZEPHRA_RENDER_MTL_ID)
        return static_cast<ZephraUtils::ZephraRenderMtl*>(this);
    return SkeletonTexmap::GetInterface(id);
}

int ZephraOSLMtl::RenderBegin(TimeValue t, ULONG flags) {
    const int result = SkeletonTexmap::RenderBegin(t, flags);
    IParamBlock2* main = mainBlock();
    maxRayDepth_ = main ? main->GetInt(MainBlock::max_ray_depth) : kDefaultMaxRayDepth;
    return result;
}

::Color ZephraOSLMtl::GetDiffuse(int, BOOL) {
    IParamBlock2* main = mainBlock();
    return main ? main->GetColor(MainBlock::viewport_color, 0) : ::Color(1.0f, 0.5f, 0.0f);
}

void ZephraOSLMtl::renderBegin(ZephraUtils::FrameData* fd) {
    if (!renderShaderFileType() || !fd || !fd->sequenceData)
        return;
    if (fd->sequenceData->overrideMaxDepth)
        maxRayDepth_ = fd->sequenceData->maxRayDepth;
}

void ZephraOSLMtl::renderEnd(ZephraUtils::FrameData*) {}

void ZephraOSLMtl::frameBegin(ZephraUtils::FrameData* fd) {
    if (!renderShaderFileType())
        return;
    RenderCall call;
    call.frame = fd;
    call.threads = fd && fd->sequenceData ? fd->sequenceData->threadCount : 1;
    ensureRenderPrepared(call);
}

void ZephraOSLMtl::prepareThreadStorage(const RenderCall& call) {
    // No render thread shades during the preparation, so the pools may be replaced.
    models_.begin(std::max(call.threads, renderThreadCount()), -1);
    UVGen* mapping = uvGen();
    const int tiling = mapping ? mapping->GetTextureTiling() : 0;
    mappingWraps_ = (tiling & U_WRAP) && (tiling & V_WRAP);
}

// The group stays: the next frame keeps it when nothing it was built from
// has changed (see buildShaderGroup).
void ZephraOSLMtl::frameEnd() {}

ZephraUtils::BSDFSampler* ZephraOSLMtl::getBSDF(ZephraUtils::ZephraContext& rc, int) {
    if (!renderShaderFileType())
        return nullptr;
    ShadeContext* sc = rc.getShadeContext();
    UVGen* mapping = uvGen();
    if (!sc || !mapping)
        return nullptr;
    // The mapping tells where the point lies in texture space; a point it
    // does not map is not this material's to shade. A mapping that wraps
    // maps every point, so unless the shader reads the coordinates it need
    // not be asked.
    if (!mappingWraps_ || readsTextureCoordinates()) {
        bool extracted = false;
        ZephraOSLUVExtractor extractor(uvwGenerator(), rc.threadIndex(), extracted);
        mapping->EvalUVMap(*sc, &extractor, FALSE);
        if (!extracted)
            return nullptr;
    }
    float colour[3], alpha[3];
    const OSL::ClosureColor* closures = executeShader(rc, colour, alpha);
    return models_.buildList(rc, closures, uvProvider());
}

void ZephraOSLMtl::releaseBSDF(ZephraUtils::ZephraContext& rc, ZephraUtils::BSDFSampler* bsdf) {
    models_.release(rc, bsdf);
}

void ZephraOSLMtl::shade(ZephraUtils::ZephraContext& rc, int flags) {
    ShadeContext* sc = rc.getShadeContext();
    if (!sc || !startShading(*sc))
        return;
    // The renderer's context is its own shade context, so there is no need to
    // find out where the call comes from: it is inside a render whenever the
    // context carries the render's global context.
    if (sc->globContext)
        shadeInRenderer(*sc, rc, flags);
}

void ZephraOSLMtl::shadeHost(ShadeContext& sc, int flags) {
    if (!startShading(sc))
        return;
    // Only the renderer's own shading contexts are shaded; host renderers get nothing.
    const RenderCall call = detectRenderCall(sc);
    if (call.insideRenderer())
        shadeInRenderer(sc, *call.rc, flags);
}

bool ZephraOSLMtl::startShading(ShadeContext& sc) {
    if (const ULONG id = GetGBufID())
        sc.SetGBufferID(int(id));
    return renderShaderFileType() && !(previewOff() && inMaterialEditor());
}

void ZephraOSLMtl::shadeInRenderer(ShadeContext& sc, ZephraUtils::ZephraContext& rc, int flags) {
    if (maxRayDepth_ < rc.rayDepth)
        return;
    ZephraRenderMtl::shade(rc, flags);
    if (clampResult())
        rc.result.color = clampResultColor(rc.result.color, clampLimit());
    sc.out.c = ::Color(rc.result.color.r, rc.result.color.g, rc.result.color.b);
    sc.out.t = ::Color(rc.result.transparency.r, rc.result.transparency.g, rc.result.transparency.b);
}
