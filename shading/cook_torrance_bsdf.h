#pragma once
// CookTorranceBSDF: Beckmann facets with V-cavity masking; traced rays draw
// half vectors as the Ward lobe does and carry value / probability.
#include "shading/microfacet_bsdf.h"

namespace ZephraUtils {

class CookTorranceBSDF : public MicrofacetBSDF {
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
