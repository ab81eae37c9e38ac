#pragma once
// GLSLFastSSS2BSDF: light that enters a translucent surface and leaves it
// again near where it entered, modelled at the surface:
//  - multiple scattering: diffuse exitance through the boundary, weighted by
//    the Fresnel transmittance of the light's way in (index 1.3) and
//    normalised so that its albedo is the subsurface colour;
//  - single scattering: light scattered once inside a semi-infinite medium
//    with the Henyey-Greenstein phase function of asymmetry g, whose albedo
//    is at most the scatter colour.
// The share of single scattering is the closure's first argument.
#include "shading/closure_params.h"
#include "shading/shading_model.h"
#include "shading/tangent_frame.h"

namespace ZephraUtils {

class ShadingModelPools;

class GLSLFastSSS2BSDF : public ShadingModel {
public:
    static constexpr float kIOR = 1.3f;

    // singleShare in [0, 1] (above 1 is treated as 1), asymmetry g in
    // (-1, 1); the two options are reserved and 0.
    static void setupModel(ShadingModelPools& pools, const ClosureParams& params, float singleShare, float asymmetry,
                           const Color& subsurfaceColor, const Color& scatterColor, int option1, int option2,
                           const Color& weight);
    void setup(const ClosureParams& params, float singleShare, float asymmetry, const Color& subsurfaceColor,
               const Color& scatterColor);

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

    // 2pi-normalised values toward L for a viewer along -rayDir.
    float multipleValue(const Vector& toLight) const;
    float singleValue(const Vector& toLight, const Vector& rayDir) const;
    // Probability (2pi-normalised) with which traced rays leave toward L.
    float samplePdf(const Vector& toLight, const Vector& rayDir) const;
    const Color& multipleColor() const { return multipleColor_; }
    const Color& singleColor() const { return singleColor_; }
    float asymmetry() const { return g_; }

private:
    Color multipleColor_;
    Color singleColor_;
    Color transparency_;
    float g_ = 0.0f;
    float singleChoice_ = 0.0f;   // probability of drawing from the phase function
    Vector normal_;
    TangentFrame frame_;
    int doubleSided_ = 1, backSide_ = 0;
    int misFlag_ = 0;
};

} // namespace ZephraUtils
