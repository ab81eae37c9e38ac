#pragma once
// LightingEngine: the renderer's answers about lighting at a shading point
// that samplers ask for while they compute their result.
#include "platform/renderer/color.h"

namespace ZephraUtils {

class ZephraContext;

class LightingEngine {
public:
    virtual ~LightingEngine() = default;
    // Diffuse lighting of the point that direct light evaluation does not
    // cover (indirect light), per unit albedo: a Lambert surface of colour c
    // adds c x getDiffuseLighting. Uses the current sampler's diffuse normal.
    virtual Color getDiffuseLighting(const ZephraContext& rc) = 0;
    // Non-zero when lights are sampled together with the samplers' own
    // directions, so evaluate() must weight its reply for multiple importance sampling.
    virtual int getLightSampling(const ZephraContext& rc) = 0;
};

} // namespace ZephraUtils
