/*
 * Implements a diffuse model that setupModel takes from the pools, fills from the closure record
 * and appends to the list as a diffuse entry. setup folds transparency into the colour and chooses
 * Lambert or Oren-Nayar. getSideBRDF then picks the facing normal that the light queries and
 * evaluate shade with, each scaling the light passed on by the transparency. getNewContext and
 * setupContext spawn and aim the diffuse rays, and traceForward gathers diffuse lighting into the
 * result and the render channels.
 */
#include "shading/diffuse_brdf.h"

#include "shading/model_common.h"
#include "shading/oren_nayar.h"
#include "shading/shading_model_pools.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/lighting_engine.h"
#include "platform/renderer/render_channels.h"

#include <cmath>
#include <numbers>

namespace ZephraUtils {

void MyDiffuseBRDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, float roughness,
                               const Color& weight) {
    auto* model = pools.acquire<MyDiffuseBRDF>(*params.context);
    if (!model) return;
    model->setup(params, roughness);
    params.list->append(KIND_DIFFUSE, model, params, weight);
}

void MyDiffuseBRDF::setup(const ClosureParams& params, float roughness) {
    ZephraContext& rc = *params.context;
    NormalOverride swap(rc, params.normal);
    // Transparency is clamped to [0,1] before the context adjusts it.
    transparency_ = clampUnit(params.transparency);
    adjustTransparency(rc, transparency_);
    color_ = params.color;
    const RenderSettings& s = rc.settings();
    // Input gamma applies except on shadow rays, and only when enabled with a value other than 1.
    if (!(rc.rayFlags & RAY_SHADOW) && s.inputGammaOn && s.inputGamma != 1.0f) {
        for (int i = 0; i < 3; ++i) color_[i] = std::pow(color_[i], s.inputGamma);
    }
    // The colour is premultiplied by opacity: colour 0.8 with transparency 0.25 becomes 0.6.
    color_ = clampUnit(color_ * complement(transparency_));
    storedNormal_ = rc.negateNormal ? -params.normal : params.normal;
    // Without a lighting engine, misFlag_ is 0 and evaluate applies no power-heuristic weight.
    misFlag_ = rc.lightingEngine ? rc.lightingEngine->getLightSampling(rc) : 0;
    doubleSided_ = params.double_sided;
    backSide_ = rc.backSide;
    if (roughness > 0.0f) {
        orenNayarA_ = ZephraUtils::orenNayarA(roughness);
        orenNayarB_ = ZephraUtils::orenNayarB(roughness);
        orenNayar_ = true;
    } else {
        orenNayarA_ = 1.0f;
        orenNayarB_ = 0.0f;
        orenNayar_ = false;
        // A roughness below -1e-6 turns the normal toward the viewer, while exactly zero keeps the
        // given normal.
        if (roughness < -1e-6f) storedNormal_ = -rc.rayDir;
    }
    useIrradianceMap_ = 1;
    // The tangent basis is rebuilt lazily in setupContext from the context normal.
    basisValid_ = 0;
    activeNormal_ = storedNormal_;
}

BRDFSampler* MyDiffuseBRDF::getSideBRDF(int side) {
    // Sides this model does not answer return null, which makes the list skip it.
    if (!answersSide(side, doubleSided_, backSide_)) return nullptr;
    activeNormal_ = side == 1 ? -storedNormal_ : storedNormal_;
    return this;
}

Color MyDiffuseBRDF::getDiffuseResponse(Color& light) {
    // Near-black light gets no reply, but it is still scaled by the transparency below.
    Color reply = light.sum() < 1e-6f ? Color() : color_ * light;
    light *= transparency_;
    return reply;
}

Color MyDiffuseBRDF::getLightResponse(Color& light) { return getDiffuseResponse(light); }
Vector MyDiffuseBRDF::getDiffuseNormal(const ZephraContext&) { return activeNormal_; }
Color MyDiffuseBRDF::getTransparencyColor(const ZephraContext&) { return transparency_; }
int MyDiffuseBRDF::getUseIrradianceMap() { return useIrradianceMap_; }
int MyDiffuseBRDF::getNumSamples(const ZephraContext&, int) { return 0; }

Color MyDiffuseBRDF::evaluate(const ZephraContext& rc, const Vector& l, Color& light, Color& origLight, float pL,
                              int flags) {
    Color reply;
    if (flags & EVAL_DIFFUSE) {
        float x = std::clamp(dot(activeNormal_, l), -1.0f, 1.0f);
        // f is twice the clamped cosine and is halved below, so the reply is light·colour·cos,
        // times the Oren-Nayar and MIS factors.
        float f = 2.0f * std::max(0.0f, x);
        if (orenNayar_) f *= orenNayarFactor(activeNormal_, l, rc.rayDir, orenNayarA_, orenNayarB_);
        if (misFlag_) f *= powerHeuristic(f, pL);
        reply = light * color_ * (0.5f * f);
    }
    // The transparency is applied whether or not the diffuse flag is set.
    light *= transparency_;
    origLight *= transparency_;
    return reply;
}

ZephraContext* MyDiffuseBRDF::getNewContext(const ZephraContext& rc, int&, int doDiffuse) {
    if (!doDiffuse) return nullptr;
    // Back sides spawn a diffuse ray only in sphere mode.
    if (rc.backSide && (rc.mode & 3) != MODE_SPHERE) return nullptr;
    return rc.newSpawnContext(SPAWN_SAMPLED, color_, RAY_NO_CHANNELS | RAY_GI, rc.normal);
}

float MyDiffuseBRDF::setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) {
    if (!doDiffuse) return 0.0f;
    const bool sphere = (rc.mode & 3) == MODE_SPHERE;
    const float phi = 2.0f * std::numbers::pi_v<float> * getDMCParam(nrc, 1);
    Vector d;
    if (sphere) {
        // Sphere mode draws uniformly over the whole sphere with z = 2uc-1 and a constant
        // probability of 0.5.
        float z = 2.0f * (uc - 0.5f);
        float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        d = Vector(std::cos(phi) * r, std::sin(phi) * r, z);
        nrc.sampleProbability = 0.5f;
    } else {
        if (!basisValid_) {
            basis_ = TangentFrame::around(rc.normal);
            basisValid_ = 1;
        }
        // Cosine-weighted hemisphere: h is the cosine and the probability is 2h, so uc = 0.25
        // gives h 0.5 and probability 1.
        float r = std::sqrt(1.0f - uc), h = std::sqrt(uc);
        d = basis_.toWorld(r * std::cos(phi), r * std::sin(phi), h);
        nrc.sampleProbability = 2.0f * h;
    }
    // Directions more than 0.001 below the geometric normal are rejected, and 0 tells the caller
    // no ray was set up.
    if (!sphere && dot(d, rc.gnormal) <= -0.001f) return 0.0f;
    Vector half = normalize(d - rc.rayDir);
    // Ray differentials are mirrored about the half vector between the new direction and the view.
    nrc.dDdx = reflect(rc.dDdx, half);
    nrc.dDdy = reflect(rc.dDdy, half);
    const RenderSettings& s = rc.settings();
    nrc.setRay(nrc.p, d, 0.0, s.diffuseRayDistanceOn ? s.diffuseRayDistance : 1e18);
    nrc.rayWeight = color_;
    return 1.0f;
}

void MyDiffuseBRDF::traceForward(ZephraContext& rc, int doDiffuse) {
    rc.result.transparency = transparency_;
    rc.result.alpha = complement(transparency_);
    rc.result.alphaTransparency = transparency_;
    // A disabled diffuse pass, a zero ray weight or a missing engine leave the colour black, but
    // the transparency fields are still written.
    if (!doDiffuse || rc.rayWeight.sum() < 1e-6f || !rc.lightingEngine) {
        rc.result.color = Color();
        return;
    }
    Color e = rc.lightingEngine->getDiffuseLighting(rc);
    rc.result.color = color_ * e;
    // The back side in sphere mode writes no channels; the raw channels take the lighting scaled
    // by opacity.
    if (rc.channelWriter && !((rc.mode & 3) == MODE_SPHERE && rc.backSide)) {
        Color raw = e * complement(transparency_);
        rc.channelWriter->writeChannel(CHANNEL_RAW_LIGHTING, raw);
        rc.channelWriter->writeChannel(CHANNEL_RAW_GI, raw);
        rc.channelWriter->writeChannel(CHANNEL_LIGHTING, rc.result.color);
        rc.channelWriter->writeChannel(CHANNEL_GI, rc.result.color);
        rc.channelWriter->writeChannel(CHANNEL_DIFFUSE_FILTER, color_);
    }
}

} // namespace ZephraUtils
