#pragma once
// MaxHairBSDF: light scattered by a hair fibre. Four lobes, all functions of
// the angle to the fibre direction T:
//  - diffuse (Kajiya-Kay): strongest across the fibre, lit by diffuse lighting;
//  - primary highlight: surface reflection on the cone of mirror directions
//    around T, shifted toward the root by the tilt of the cuticle scales;
//  - secondary highlight: light that went through the fibre and reflected
//    inside it, shifted the other way and broader, usually coloured;
//  - transmission: light passing through the fibre, peaked forward.
// Longitudinal profiles are truncated logistic distributions in sin(theta),
// the transmission's azimuthal profile a wrapped Cauchy distribution, so every
// lobe is an exact probability density that the sampler draws from directly.
// Lobe colours are scaled down together when they sum above 1 so the fibre
// never reflects more than it receives.
#include "shading/closure_params.h"
#include "shading/shading_model.h"

namespace ZephraUtils {

class ShadingModelPools;

// The colours of the hair closure and the fibre direction.
struct HairColors {
    Color overall{1, 1, 1};       // tints every lobe
    Color transmission;           // light through the fibre; black when opaque for this ray
    Vector direction{0, 0, 1};    // fibre tangent T
};

// The remaining hair closure parameters.
struct HairOptions {
    Color weight{1, 1, 1};
    Color primarySpecular{0.2f, 0.2f, 0.2f};
    Color secondarySpecular;
    Color diffuse{0.1f, 0.1f, 0.1f};
    float primaryGlossiness = 0.8f;       // each limited to at most 0.999
    float secondaryGlossiness = 0.6f;
    float transmissionGlossinessLength = 0.8f;
    float transmissionGlossinessWidth = 0.8f;
    int simplifyForGI = 0;                // GI rays see the fibre without traced highlights
    int useCachedGI = 1;                  // answer irradiance-cache queries
    int secondaryFromTransmission = 1;    // secondary colour follows the transmission colour
    float lightMultiplier = 1.0f;
};

class MaxHairBSDF : public ShadingModel {
public:
    enum Lobe { LOBE_PRIMARY, LOBE_SECONDARY, LOBE_TRANSMISSION, LOBE_COUNT };

    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, const HairColors& colors,
                           const HairOptions& options, const Color& weight);
    void setup(const ShadingModelPools& pools, const ClosureParams& params, const HairColors& colors,
               const HairOptions& options);

    Color getDiffuseResponse(Color& lightColor) override;
    Color getLightResponse(Color& lightColor) override;
    Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor, Color& origLightColor,
                   float probLight, int flags) override;
    int getUseIrradianceMap() override;
    void traceForward(ZephraContext& rc, int doDiffuse) override;
    int getNumSamples(const ZephraContext& rc, int doDiffuse) override;
    Color getTransparencyColor(const ZephraContext& rc) override;
    ZephraContext* getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) override;
    float setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) override;
    BRDFSampler* getSideBRDF(int side) override;

    // Probability (2pi-normalised) with which traced rays leave toward L.
    float samplePdf(const Vector& toLight) const;
    // The 2pi-normalised value of the highlight lobes toward L (colour per channel).
    Color glossyValue(const Vector& toLight) const;
    float diffuseValue(const Vector& toLight) const;
    const Color& lobeColor(int lobe) const { return lobeColor_[lobe]; }
    const Color& diffuseColor() const { return diffuseColor_; }
    const Vector& direction() const { return t_; }

private:
    float lobeDensity(int lobe, float u, float phi) const;
    void toFibre(const Vector& l, float& u, float& phi) const;

    Color diffuseColor_;
    Color lobeColor_[LOBE_COUNT];
    float lobeChoice_[LOBE_COUNT] = {};   // probability of tracing each lobe
    float lobeMean_[LOBE_COUNT] = {};     // centre in sin(theta)
    float lobeScale_[LOBE_COUNT] = {};
    float azimuthConcentration_ = 0.0f;   // transmission's wrapped Cauchy rho
    Color transparency_;
    Color shadowTransparency_;
    Vector t_, x_, y_;                    // fibre direction and the frame across it
    Vector normal_;
    float lightMultiplier_ = 1.0f;
    int simplifyForGI_ = 0, useCachedGI_ = 1;
    int misFlag_ = 0;
    int sampleCount_ = 64;
    int maxDepth_ = 8;
    int disabled_ = 0;
};

} // namespace ZephraUtils
