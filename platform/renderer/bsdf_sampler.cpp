/*
 * Routes the BSDF calls to the BRDFSampler of the side the context hit (1 when backSide, else 0).
 * With no model for that side, the trace clears the result and the transparency is full white.
 */
#include "platform/renderer/bsdf_sampler.h"

#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/context.h"

namespace ZephraUtils {

BRDFSampler* BSDFSampler::getSideBRDF(int) { return nullptr; }

void BSDFSampler::traceBSDFForward(ZephraContext& rc, int doDiffuse) {
    if (BRDFSampler* brdf = getSideBRDF(rc.backSide ? 1 : 0))
        brdf->traceForward(rc, doDiffuse);
    else
        rc.clear();
}

Color BSDFSampler::getBSDFTransparency(const ZephraContext& rc) {
    BRDFSampler* brdf = getSideBRDF(rc.backSide ? 1 : 0);
    return brdf ? brdf->getTransparencyColor(rc) : Color(1.0f);
}

ZephraVolume* BSDFSampler::getVolume(const ZephraContext&) { return nullptr; }

} // namespace ZephraUtils
