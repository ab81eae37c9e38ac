#pragma once
// Base of every shading model: the renderer sees it both as the scattering of
// one side (BRDFSampler) and as the whole surface (BSDFSampler).
#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/bsdf_sampler.h"

namespace ZephraUtils {

class ShadingModel : public BRDFSampler, public BSDFSampler {
protected:
    ShadingModel() = default;
    ~ShadingModel() = default;
};

} // namespace ZephraUtils
