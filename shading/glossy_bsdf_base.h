#pragma once
// What the glossy reflection models (Phong and the microfacet family) share:
// the setup rules, the reply to lights, the traced reflection and the part
// of the reflection the renderer may hand to diffuse lighting.
#include "shading/closure_params.h"
#include "shading/shading_model.h"

namespace ZephraUtils {

class ShadingModelPools;

class GlossyBSDFBase : public ShadingModel {
public:
    Color getDiffuseResponse(Color& lightColor) override;
    Color getLightResponse(Color& lightColor) override;
    Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor, Color& origLightColor,
                   float probLight, int flags) override;
    void traceForward(ZephraContext& rc, int doDiffuse) override;
    int getNumSamples(const ZephraContext& rc, int doDiffuse) override;
    Color getTransparencyColor(const ZephraContext& rc) override;
    Color getColor(const ZephraContext& rc, const Color& c) override;
    Color getAlpha(const ZephraContext& rc, const Color& c) override;
    ZephraContext* getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) override;
    float setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) override;
    RenderChannelsInfo* getRenderChannels() override;
    BRDFSampler* getSideBRDF(int side) override;

    const Color& reflectColor() const { return reflectColor_; }
    float highlightGlossiness() const { return highlightGlossiness_; }
    float reflectionGlossiness() const { return reflectionGlossiness_; }
    float highlightParam() const { return highlightParam_; }
    float reflectionParam() const { return reflectionParam_; }
    bool reflectionsDisabled() const { return reflectionsDisabled_ != 0; }
    const Vector& normal() const { return n_; }

protected:
    GlossyBSDFBase() = default;
    ~GlossyBSDFBase() = default;

    // The common setup; returns whether the lobe parameters are to be computed.
    bool setupCommon(const ShadingModelPools& pools, const ClosureParams& params);
    // The highlight factor 0.5 f (with its light-sampling weight) toward L.
    virtual float highlight(const ZephraContext& rc, const Vector& toLight, float probLight) = 0;
    // The traced ray for the model's lobe; false when there is none.
    virtual ZephraContext* spawnReflection(const ZephraContext& rc, int flags) = 0;
    // Draws a lobe direction into nrc (direction, probability, weight); false for none.
    virtual bool sampleDirection(const ZephraContext& rc, ZephraContext& nrc, float uc, Vector& dir) = 0;
    float softenFactor(const Vector& toLight) const;

    Color reflectColor_;
    Color transparency_;
    Color giColor_;
    int giFlag_ = 0;
    int giMisFlag_ = 0;
    float highlightGlossiness_ = 0.8f, reflectionGlossiness_ = 0.8f;
    float highlightParam_ = -1.0f, reflectionParam_ = -1.0f;
    int sampleCount_ = 64;
    float softenEdge_ = 0.001f;
    float cutoff_ = 0.001f;
    int reflectionsDisabled_ = 0;
    int backSide_ = 0, doubleSided_ = 1, traceReflections_ = 1;
    int maxDepth_ = 8;
    int samplerID_ = 1;
    Vector n_, ng_;
    ZephraContext* spawned_ = nullptr;
    Color* reflectionFilter_ = nullptr;
};

} // namespace ZephraUtils
