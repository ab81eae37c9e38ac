/*
 * Implements the translucent surface model. Setup folds the closure colours, the single-scattering
 * share and the layer's opacity into two colours, and derives how often traced rays follow the
 * phase function rather than a cosine lobe. evaluate adds the terms its flags ask for and applies
 * the power heuristic when the lighting engine samples lights. getNewContext and setupContext draw
 * traced rays from the mixture that samplePdf describes.
 */
#include "shading/subsurface_bsdf.h"

#include "shading/fresnel.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"
#include "shading/subsurface_lobes.h"

#include "platform/renderer/lighting_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Builds an incoming direction at the given cosine to +z, pointing into the surface, so the
// Fresnel reflectance of the way in depends on that cosine alone.
float fresnelAtCosine(float cosTheta) {
    float s = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    return fresnelDielectric(Vector(s, 0.0f, -cosTheta), Vector(0, 0, 1), GLSLFastSSS2BSDF::kIOR);
}

// Cosine-weighted mean of the transmittance on the way in: the share of
// diffuse light that enters, used to normalise the exitance profile.
float meanTransmittance() {
    // Computed once on first use. The midpoint rule with 1024 steps integrates (1 - F) 2 mu d mu
    // over mu in (0, 1), which would give exactly 1 if nothing were reflected.
    static const float mean = [] {
        const int n = 1024;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            double mu = (i + 0.5) / n;
            sum += (1.0 - fresnelAtCosine(float(mu))) * 2.0 * mu / n;
        }
        return float(sum);
    }();
    return mean;
}

} // namespace

void GLSLFastSSS2BSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, float singleShare,
                                  float asymmetry, const Color& subsurfaceColor, const Color& scatterColor, int, int,
                                  const Color& weight) {
    auto* model = pools.acquire<GLSLFastSSS2BSDF>(*params.context);
    if (!model) return;
    model->setup(params, singleShare, asymmetry, subsurfaceColor, scatterColor);
    params.list->markSubsurface();
    params.list->append(KIND_SUBSURFACE, model, params, weight);
}

void GLSLFastSSS2BSDF::setup(const ClosureParams& params, float singleShare, float asymmetry,
                             const Color& subsurfaceColor, const Color& scatterColor) {
    ZephraContext& rc = *params.context;
    transparency_ = clampUnit(params.transparency);
    const Color opacity = complement(transparency_);
    const float share = std::clamp(singleShare, 0.0f, 1.0f);
    // Worked example: colour products of 0.8, share 0.25 and transparency 0.5 give multipleColor_
    // 0.8 * 0.75 * 0.5 = 0.3 and singleColor_ 0.8 * 0.25 * 0.5 = 0.1.
    multipleColor_ = clampUnit(subsurfaceColor * params.color) * ((1.0f - share)) * opacity;
    singleColor_ = clampUnit(scatterColor * params.color) * share * opacity;
    g_ = std::clamp(asymmetry, -0.99f, 0.99f);
    float m = multipleColor_.average(), s = singleColor_.average();
    // With those averages, singleChoice_ = 0.1 / 0.4 = 0.25. Two black colours give 0, so only the
    // cosine branch is drawn.
    singleChoice_ = m + s > 0.0f ? s / (m + s) : 0.0f;
    normal_ = rc.negateNormal ? -params.normal : params.normal;
    frame_ = TangentFrame::around(normal_);
    doubleSided_ = params.double_sided;
    backSide_ = rc.backSide;
    misFlag_ = rc.lightingEngine ? rc.lightingEngine->getLightSampling(rc) : 0;
}

BRDFSampler* GLSLFastSSS2BSDF::getSideBRDF(int side) {
    return answersSide(side, doubleSided_, backSide_) ? this : nullptr;
}

float GLSLFastSSS2BSDF::multipleValue(const Vector& l) const {
    float c = dot(normal_, l);
    if (c <= 0.0f) return 0.0f;
    // Dividing by the mean transmittance makes the value integrate to 2pi over the hemisphere, so
    // the reflectance of the multiple term is multipleColor_.
    return 2.0f * c * (1.0f - fresnelAtCosine(std::min(c, 1.0f))) / meanTransmittance();
}

float GLSLFastSSS2BSDF::singleValue(const Vector& l, const Vector& rayDir) const {
    return kTwoPi * singleScatterFactor(normal_, l, rayDir, g_);
}

float GLSLFastSSS2BSDF::samplePdf(const Vector& l, const Vector& rayDir) const {
    float cosine = 2.0f * std::max(0.0f, dot(normal_, l));
    float phase = kTwoPi * henyeyGreenstein(dot(l, rayDir), g_);
    // The same mixture that setupContext draws from; the cosine lobe is 2 cos theta in
    // 2pi-normalised form.
    return (1.0f - singleChoice_) * cosine + singleChoice_ * phase;
}

Color GLSLFastSSS2BSDF::getDiffuseResponse(Color& light) {
    Color reply = light.sum() < 1e-6f ? Color() : (multipleColor_ + singleColor_) * light;
    light *= transparency_;
    return reply;
}

Color GLSLFastSSS2BSDF::getLightResponse(Color& light) { return getDiffuseResponse(light); }
Vector GLSLFastSSS2BSDF::getDiffuseNormal(const ZephraContext&) { return normal_; }
int GLSLFastSSS2BSDF::getUseIrradianceMap() { return 1; }
int GLSLFastSSS2BSDF::getNumSamples(const ZephraContext&, int) { return 0; }
Color GLSLFastSSS2BSDF::getTransparencyColor(const ZephraContext&) { return transparency_; }

Color GLSLFastSSS2BSDF::evaluate(const ZephraContext& rc, const Vector& l, Color& light, Color& origLight, float pL,
                                 int flags) {
    Color f;
    if (flags & EVAL_DIFFUSE) f += multipleColor_ * multipleValue(l);
    if (flags & EVAL_GLOSSY) f += singleColor_ * singleValue(l, rc.rayDir);
    if (misFlag_) f *= powerHeuristic(samplePdf(l, rc.rayDir), pL);
    Color reply = f * 0.5f * light;
    light *= transparency_;
    origLight *= transparency_;
    return reply;
}

ZephraContext* GLSLFastSSS2BSDF::getNewContext(const ZephraContext& rc, int&, int doDiffuse) {
    if (!doDiffuse) return nullptr;
    if (rc.backSide && (rc.mode & 3) != MODE_SPHERE) return nullptr;
    return rc.newSpawnContext(SPAWN_SAMPLED, Color(1.0f), RAY_NO_CHANNELS | RAY_GI, normal_);
}

float GLSLFastSSS2BSDF::setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) {
    if (!doDiffuse) return 0.0f;
    const float u2 = getDMCParam(nrc, 1);
    Vector l;
    if (uc < singleChoice_) {
        l = sampleHenyeyGreenstein(uc / singleChoice_, u2, rc.rayDir, g_);
    } else {
        // Rescales uc into [0, 1). With singleChoice_ 0.25, uc 0.6 becomes 0.35 / 0.75 = 0.467,
        // and cos theta = sqrt(u) gives the cosine-weighted draw.
        float u = (uc - singleChoice_) / (1.0f - singleChoice_);
        float r = std::sqrt(std::max(0.0f, 1.0f - u)), h = std::sqrt(u), phi = kTwoPi * u2;
        l = frame_.toWorld(r * std::cos(phi), r * std::sin(phi), h);
    }
    // Rejects directions under the shading normal or clearly under the geometric normal; the small
    // tolerance lets grazing rays along the geometric surface through.
    if (dot(l, normal_) <= 0.0f || dot(l, rc.gnormal) <= -0.001f) return 0.0f;
    float p = samplePdf(l, rc.rayDir);
    if (!(p > 0.0f)) return 0.0f;
    nrc.sampleProbability = p;
    // Value over density, so the traced ray carries the full scattering estimate for this
    // direction.
    nrc.rayWeight *= (multipleColor_ * multipleValue(l) + singleColor_ * singleValue(l, rc.rayDir)) / p;
    setReflectDerivs(rc, nrc, l, 0.0, 1e18);
    nrc.setRay(rc.p, l, 0.0, 1e18);
    return 1.0f;
}

// Indirect light reaches both terms as diffuse light, each weighted by its colour.
void GLSLFastSSS2BSDF::traceForward(ZephraContext& rc, int doDiffuse) {
    rc.result.transparency = transparency_;
    rc.result.alpha = complement(transparency_);
    rc.result.alphaTransparency = transparency_;
    rc.result.color = Color();
    // The colour stays black when no diffuse pass was asked for, no lighting engine exists or the
    // ray's weight is negligible.
    if (doDiffuse && rc.lightingEngine && rc.rayWeight.sum() >= 1e-6f)
        rc.result.color = (multipleColor_ + singleColor_) * rc.lightingEngine->getDiffuseLighting(rc);
}

} // namespace ZephraUtils
