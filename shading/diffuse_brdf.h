/*
 * Declares the diffuse model: setupModel builds and lists it, setup fills it from a closure record
 * and roughness, and the overrides answer light, evaluation, transparency, side and ray-spawn
 * queries from the stored state.
 */
#pragma once
// MyDiffuseBRDF: Lambertian, or Oren-Nayar for a positive roughness; a
// negative roughness turns the surface toward the viewer.
#include "shading/closure_params.h"
#include "shading/shading_model.h"
#include "shading/tangent_frame.h"

namespace ZephraUtils {

class ShadingModelPools;

class MyDiffuseBRDF : public ShadingModel {
public:
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, float roughness,
                           const Color& weight);
    void setup(const ClosureParams& params, float roughness);

    Color getDiffuseResponse(Color& lightColor) override;
    Vector getDiffuseNormal(const ZephraContext& rc) override;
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

    const Color& color() const { return color_; }
    float orenNayarA() const { return orenNayarA_; }
    float orenNayarB() const { return orenNayarB_; }
    const Vector& storedNormal() const { return storedNormal_; }

private:
    // Premultiplied by opacity, with input gamma applied, in setup.
    Color color_;
    Color transparency_;
    // When nonzero, evaluate multiplies in the power-heuristic weight.
    int misFlag_ = 0;
    int doubleSided_ = 1;
    int backSide_ = 0;
    TangentFrame basis_;
    // basis_ is meaningful only while this is set; setup clears it.
    int basisValid_ = 0;
    // 1 and 0 in the Lambert case, where the Oren-Nayar factor is not used.
    float orenNayarA_ = 1.0f, orenNayarB_ = 0.0f;
    bool orenNayar_ = false;
    int useIrradianceMap_ = 1;
    // Either storedNormal_ or its negation, according to the side getSideBRDF chose last.
    Vector activeNormal_;
    Vector storedNormal_;
};

} // namespace ZephraUtils
