/*
 * Declares the mirror model. The static setupModel receives the material's pools, the closure
 * parameters and a weight, and setup fills an instance from the pools and the parameters before
 * the renderer calls the ShadingModel overrides on it. Instances come from the MirrorBRDF pool of
 * ShadingModelPools, and go back there when a list that holds them under KIND_MIRROR is released.
 */
#pragma once
// MirrorBRDF: a perfect mirror that traces one reflected ray and does not
// respond to lights.
#include "shading/closure_params.h"
#include "shading/shading_model.h"

namespace ZephraUtils {

class ShadingModelPools;

class MirrorBRDF : public ShadingModel {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight);
    void setup(const ShadingModelPools& pools, const ClosureParams& params);

    Color getDiffuseResponse(Color& lightColor) override;
    Color getLightResponse(Color& lightColor) override;
    Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor, Color& origLightColor,
                   float probLight, int flags) override;
    int getUseIrradianceMap() override;
    void traceForward(ZephraContext& rc, int doDiffuse) override;
    int getNumSamples(const ZephraContext& rc, int doDiffuse) override;
    Color getTransparencyColor(const ZephraContext& rc) override;
    Color getAlpha(const ZephraContext& rc, const Color& c) override;
    ZephraContext* getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) override;
    float setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) override;
    RenderChannelsInfo* getRenderChannels() override;
    BRDFSampler* getSideBRDF(int side) override;

    const Color& reflectColor() const { return reflectColor_; }
    bool disabled() const { return disabled_ != 0; }

private:
    Color reflectColor_;
    Color transparency_;
    Color exitColor_;
    // Pooled objects are reused without being constructed again, so these defaults apply only to
    // an instance's first use; later uses start from whatever the previous shading point left.
    int backSide_ = 0, doubleSided_ = 1;
    int traceFlag_ = 1;
    int disabled_ = 0;
    int maxDepth_ = 8;
    Vector n_;
    int distanceFade_ = 0;
    float fadeDistance_ = 0.0f;
    ZephraContext* spawned_ = nullptr;
};

} // namespace ZephraUtils
