/*
 * Declares the Blinn variant of the microfacet model. It overrides the base's lobe hooks for
 * sampling, evaluation, density, glossiness mapping and traced value, and adds a static setupModel
 * that takes the pools, the closure record and a weight.
 */
#pragma once
// BlinnBSDF: a cosine-power distribution of half vectors.
#include "shading/microfacet_bsdf.h"

namespace ZephraUtils {

class BlinnBSDF : public MicrofacetBSDF {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight);
    void setup(const ShadingModelPools& pools, const ClosureParams& params);

    Vector sampleLobe(float u1, float u2, const Vector& rayDir, float& pdf, float& weight) override;
    float evalLobe(const Vector& toLight, const Vector& rayDir, float& value) override;
    float lobePdf(const Vector& toLight, const Vector& rayDir) override;
    float glossinessToLobe(float glossiness) override;

protected:
    float tracedValue(const Vector& toLight, const Vector& rayDir) override;
};

} // namespace ZephraUtils
