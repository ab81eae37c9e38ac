/*
 * Declares the emitting closure model. setupModel takes a pooled instance and appends it to the
 * closure list, and setup records the emission, transparency and side flags. The overrides answer
 * the renderer's lighting and tracing queries from those fields.
 */
#pragma once
// LightBSDF: a layer that emits its colour toward the viewer and reflects
// nothing.
#include "shading/closure_params.h"
#include "shading/shading_model.h"

namespace ZephraUtils {

class ShadingModelPools;

class LightBSDF : public ShadingModel {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, int backEmission, int isLight,
                           const Color& weight);
    void setup(const ClosureParams& params, int backEmission, int isLight);

    Color getDiffuseResponse(Color& lightColor) override;
    Color getLightResponse(Color& lightColor) override;
    Color evaluate(const ZephraContext& rc, const Vector& direction, Color& lightColor, Color& origLightColor,
                   float probLight, int flags) override;
    void traceForward(ZephraContext& rc, int doDiffuse) override;
    Color getTransparencyColor(const ZephraContext& rc) override;
    Color getSelfIllumination(const ZephraContext& rc) override;
    BRDFSampler* getSideBRDF(int side) override;

    const Color& emission() const { return emission_; }
    int backEmission() const { return backEmission_; }
    int doubleSided() const { return doubleSided_; }

private:
    // Black for GI rays unless the layer is a light, and black when emission is suppressed.
    Color emission_;
    Color transparency_;
    int doubleSided_ = 1;
    // The side hit, corrected for a negated normal.
    int backSide_ = 0;
    // Lets traceForward show the emission on the back side.
    int backEmission_ = 0;
    const int* channelSelection_ = nullptr;
};

} // namespace ZephraUtils
