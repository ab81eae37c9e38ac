/*
 * Gives the native material its defaults: the begin and end hooks do nothing, and getBSDF returns
 * null, so a material that overrides nothing is left clear by shade.
 */
#include "platform/renderer/render_mtl.h"

#include "platform/renderer/bsdf_sampler.h"
#include "platform/renderer/context.h"

namespace ZephraUtils {

void ZephraRenderMtl::renderBegin(FrameData*) {}
void ZephraRenderMtl::renderEnd(FrameData*) {}
void ZephraRenderMtl::frameBegin(FrameData*) {}
void ZephraRenderMtl::frameEnd() {}
BSDFSampler* ZephraRenderMtl::getBSDF(ZephraContext&, int) { return nullptr; }
void ZephraRenderMtl::releaseBSDF(ZephraContext&, BSDFSampler*) {}
void ZephraRenderMtl::lightingBegin(ZephraContext&) {}
ZephraVolume* ZephraRenderMtl::getVolume(ZephraContext&) { return nullptr; }

void ZephraRenderMtl::shade(ZephraContext& rc, int flags) {
    BSDFSampler* bsdf = getBSDF(rc, flags);
    if (!bsdf) {
        rc.clear();
        return;
    }
    rc.hitVolume = bsdf->getVolume(rc);
    rc.evalBSDF(*bsdf, flags);
    // The BSDF is released only after evalBSDF has finished using it.
    releaseBSDF(rc, bsdf);
}

} // namespace ZephraUtils
