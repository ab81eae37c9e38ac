/*
 * Declares the glass model. GlassBRDFBase adds nothing to ShadingModel and can only be built as a
 * base. GlossyGlassBRDF overrides the shading hooks so that lights pass through it and traced rays
 * carry its colour. The per-ray state (relative index, sharp refraction, total internal reflection
 * flag and frames) is filled in by getNewContext and read by setupContext and traceForward, so
 * these calls must come in that order.
 */
#pragma once
// GlossyGlassBRDF: refraction by Snell's law with total internal reflection,
// sharp or glossy; lights are not answered, only traced rays carry light.
#include "shading/closure_params.h"
#include "shading/refraction.h"
#include "shading/shading_model.h"
#include "shading/tangent_frame.h"

namespace ZephraUtils {

class ShadingModelPools;
class GlassVolumeIOR;

class GlassBRDFBase : public ShadingModel {
protected:
    GlassBRDFBase() = default;
    ~GlassBRDFBase() = default;
};

class GlossyGlassBRDF : public GlassBRDFBase {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, float glossiness, float ior,
                           int subdivs, const Color& weight);
    void setup(ShadingModelPools& pools, const ClosureParams& params, float glossiness, float ior, int subdivs);

    Color getDiffuseResponse(Color& lightColor) override;
    Color getLightResponse(Color& lightColor) override;
    Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor, Color& origLightColor,
                   float probLight, int flags) override;
    void traceForward(ZephraContext& rc, int doDiffuse) override;
    int getNumSamples(const ZephraContext& rc, int doDiffuse) override;
    Color getTransparencyColor(const ZephraContext& rc) override;
    Color getAlpha(const ZephraContext& rc, const Color& c) override;
    ZephraContext* getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) override;
    float setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) override;
    RenderChannelsInfo* getRenderChannels() override;
    BRDFSampler* getSideBRDF(int side) override;
    ZephraVolume* getVolume(const ZephraContext& rc) override;

    float ior() const { return ior_; }
    float glossExponent() const { return glossExponent_; }
    float glossiness() const { return glossiness_; }
    int sampleCount() const { return sampleCount_; }
    bool totalInternalReflection() const { return totalInternalReflection_ != 0; }
    const Vector& refractedDirection() const { return refraction_.direction; }

private:
    // The relative index for this hit, from the volumes the ray travels through.
    float relativeIOR(const ZephraContext& rc) const;
    Vector sampleCone(const TangentFrame& frame, float uc, float u2) const;

    // Colour of the refracted light; shadow rays are also tinted with it.
    Color refractColor_;
    Color transparency_;
    Color exitColor_;
    // Set by setup, then replaced per ray by the relative index in getNewContext.
    float ior_ = 1.5f;
    float cutoff_ = 0.001f;
    // Set for shadow rays below depth 0; switches the light reply and the transparency to
    // refractColor_.
    int shadowMode_ = 0;
    float parentProbability_ = 1.0f;
    int inside_ = 0;
    int enabled_ = 1;
    GlassVolumeIOR* volume_ = nullptr;
    int maxDepth_ = 8;
    int channelsOn_ = 1;
    int sampleCount_ = 64;
    float glossiness_ = 1.0f;
    // Negative means sharp refraction, with no glossy samples.
    float glossExponent_ = -1.0f;
    unsigned char totalInternalReflection_ = 0;
    // The sharp direction and differentials from getNewContext, reused by setupContext for each
    // sample.
    Refraction refraction_;
    TangentFrame frameA_, frameB_;
};

} // namespace ZephraUtils
