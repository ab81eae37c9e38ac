#pragma once
// GGXBSDF: the generalised Trowbridge-Reitz lobe with any tail exponent and
// Smith masking. Traced rays mix a uniform hemisphere share (of weight alpha)
// with the lobe so rough surfaces still reach grazing directions.
#include "shading/microfacet_bsdf.h"

namespace ZephraUtils {

class GGXBSDF : public MicrofacetBSDF {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight);
    void setup(const ShadingModelPools& pools, const ClosureParams& params);

    Vector sampleLobe(float u1, float u2, const Vector& rayDir, float& pdf, float& weight) override;
    float evalLobe(const Vector& toLight, const Vector& rayDir, float& value) override;
    float lobePdf(const Vector& toLight, const Vector& rayDir) override;
    float glossinessToLobe(float glossiness) override;

    float gtrGamma() const { return gtrGamma_; }

protected:
    float tracedValue(const Vector& toLight, const Vector& rayDir) override;

private:
    struct HalfVector {
        Vector h;          // world half vector, unit
        float c = 0.0f;    // its normal component in the stretched frame
        float jacobian = 1.0f;
    };
    HalfVector halfVector(const Vector& toLight, const Vector& rayDir) const;
    // Lobe density of L (before the uniform share) for alpha.
    float lobeDensity(const Vector& toLight, const HalfVector& hv, float alpha) const;
    // The reflected value 2pi D G1 G1 / (4 |N.V|) for alpha.
    float lobeValue(const Vector& toLight, const Vector& rayDir, const HalfVector& hv, float alpha) const;
    float masking(const Vector& w, const Vector& h, float A) const;

    float gtrGamma_ = 2.0f;
    int plainMasking_ = 0;
    int option2_ = 0;
};

} // namespace ZephraUtils
