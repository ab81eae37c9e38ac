/*
 * Builds a hair-fibre shading model and answers the renderer's queries for it. setupModel takes a
 * pooled instance and setup fills it in: energy-bounded lobe colours, the probability of tracing
 * each lobe, a frame around the fibre, and the centre and width of each lobe. The model is then
 * appended to the closure list. The lighting queries (evaluate and the response methods) and the
 * traced-ray path (getNumSamples, getNewContext, setupContext, traceForward) work from those
 * members. toFibre turns each direction into (u, phi) against that frame, and the densities of
 * hair_lobes give the values.
 */
#include "shading/hair_bsdf.h"

#include "shading/hair_lobes.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"
#include "shading/tangent_frame.h"
#include "shading/vec3.h"

#include "platform/renderer/lighting_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Tilt of the cuticle scales against the fibre axis (about 3 degrees).
constexpr float kCuticleTilt = 0.0524f;
// Offsets added to each lobe's mirror angle, in LOBE_PRIMARY, LOBE_SECONDARY, LOBE_TRANSMISSION
// order: the primary moves by -2 tilts, the secondary by +3 and the transmission not at all.
constexpr float kLobeShift[MaxHairBSDF::LOBE_COUNT] = {-2.0f * kCuticleTilt, 3.0f * kCuticleTilt, 0.0f};

// Caps glossiness at 0.999 and lifts negatives to 0 before it sets a lobe width.
float limitGlossiness(float g) { return std::clamp(g, 0.0f, 0.999f); }

} // namespace

void MaxHairBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const HairColors& colors,
                             const HairOptions& options, const Color& weight) {
    // Without a pooled instance the closure adds nothing to the list.
    auto* model = pools.acquire<MaxHairBSDF>(*params.context);
    if (!model) return;
    model->setup(pools, params, colors, options);
    params.list->append(KIND_HAIR, model, params, weight);
}

void MaxHairBSDF::setup(const ShadingModelPools& pools, const ClosureParams& params, const HairColors& colors,
                        const HairOptions& options) {
    ZephraContext& rc = *params.context;
    transparency_ = clampUnit(params.transparency);
    const Color opacity = complement(transparency_);
    const Color secondary = options.secondaryFromTransmission ? colors.transmission : options.secondarySpecular;
    diffuseColor_ = clampUnit(colors.overall * options.diffuse);
    lobeColor_[LOBE_PRIMARY] = clampUnit(colors.overall * options.primarySpecular);
    lobeColor_[LOBE_SECONDARY] = clampUnit(colors.overall * secondary);
    lobeColor_[LOBE_TRANSMISSION] = clampUnit(colors.overall * colors.transmission);
    // The sum of the four colours bounds what the fibre returns. If its largest channel passes 1,
    // every colour is divided by that channel: diffuse 0.1, primary 0.2, secondary 0.5 and
    // transmission 0.5 sum to 1.3, so each is scaled by 1/1.3.
    Color total = diffuseColor_ + lobeColor_[0] + lobeColor_[1] + lobeColor_[2];
    float scale = total.maxComponent() > 1.0f ? 1.0f / total.maxComponent() : 1.0f;
    // Opacity is applied after the scale, so the transparent part passes light on instead of
    // scattering it.
    diffuseColor_ *= opacity * scale;
    float choiceSum = 0.0f;
    for (int i = 0; i < LOBE_COUNT; ++i) {
        lobeColor_[i] *= opacity * scale;
        choiceSum += lobeColor_[i].average();
    }
    // Each lobe is traced in proportion to its mean colour: averages 0.1, 0.1 and 0.2 give choices
    // 0.25, 0.25 and 0.5. When all lobes are black, every choice is 0 and disabled_ is set below.
    for (int i = 0; i < LOBE_COUNT; ++i) lobeChoice_[i] = choiceSum > 0.0f ? lobeColor_[i].average() / choiceSum : 0.0f;
    // Shadow and GI rays also see the transmission lobe as transparency, clamped so the sum cannot
    // pass 1.
    shadowTransparency_ = clampUnit(transparency_ + lobeColor_[LOBE_TRANSMISSION]);

    normal_ = params.normal;
    t_ = normalizeOrKeep(colors.direction);
    // A direction whose squared length stays under 0.5 after normalising, such as a zero vector,
    // is replaced by a tangent derived from the shading normal.
    if (t_.lengthSqr() < 0.5f) t_ = tangentFromAxis(normal_);
    const Vector toViewer = -rc.rayDir;
    float uView = std::clamp(dot(t_, toViewer), -1.0f, 1.0f);
    // x_ is the viewer direction with its component along the fibre removed, so phi = 0 faces the
    // viewer and phi = pi faces away. When the viewer looks along the fibre the projection
    // vanishes and any perpendicular is used.
    x_ = toViewer - t_ * uView;
    x_ = x_.lengthSqr() > 1e-12f ? normalize(x_) : tangentFromAxis(t_);
    y_ = cross(t_, x_);
    // uView was clamped so asin never sees a value outside [-1, 1]; thetaView is the viewer's
    // angle to the fibre's normal plane.
    const float thetaView = std::asin(uView);
    const float glossiness[LOBE_COUNT] = {options.primaryGlossiness, options.secondaryGlossiness,
                                          options.transmissionGlossinessLength};
    for (int i = 0; i < LOBE_COUNT; ++i) {
        // Mirror cone: the light leaves at the opposite angle to the fibre's normal plane.
        float theta = std::clamp(-thetaView + kLobeShift[i], -0.5f * kPi, 0.5f * kPi);
        // Centres are stored as sin(theta) because the densities are over u = T . L. For example,
        // uView = 0.5 (30 degrees) puts the transmission centre at -0.5.
        lobeMean_[i] = std::sin(theta);
        // Glossiness 0.8 gives a logistic scale of 0.005 + 0.3 * 0.2 = 0.065.
        lobeScale_[i] = float(hairLobeScale(limitGlossiness(glossiness[i])));
    }
    // At rho = 1 the wrapped Cauchy numerator 1 - rho^2 becomes 0, so the concentration is held at
    // 0.99 at most.
    azimuthConcentration_ = std::min(limitGlossiness(options.transmissionGlossinessWidth), 0.99f);

    lightMultiplier_ = options.lightMultiplier;
    simplifyForGI_ = options.simplifyForGI;
    useCachedGI_ = options.useCachedGI;
    // Without a lighting engine misFlag_ is 0, which turns off power-heuristic weighting in
    // evaluate.
    misFlag_ = rc.lightingEngine ? rc.lightingEngine->getLightSampling(rc) : 0;
    // For example, 8 subdivs give 64 traced rays.
    sampleCount_ = params.subdivs * params.subdivs;
    maxDepth_ = effectiveMaxDepth(rc, pools.maxDepth());
    // A disabled model still answers diffuse lighting, but it traces no rays and adds no
    // highlights in evaluate.
    disabled_ = maxDepth_ <= rc.rayDepth || !rc.settings().reflectionsOn || (simplifyForGI_ && (rc.rayFlags & RAY_GI)) ||
                choiceSum <= 0.0f;
}

// A fibre has no sides.
BRDFSampler* MaxHairBSDF::getSideBRDF(int) { return this; }

void MaxHairBSDF::toFibre(const Vector& l, float& u, float& phi) const {
    // Clamped because rounding can push the dot product of two unit vectors just past 1; phi is
    // measured from x_ toward y_.
    u = std::clamp(dot(t_, l), -1.0f, 1.0f);
    phi = std::atan2(dot(y_, l), dot(x_, l));
}

float MaxHairBSDF::lobeDensity(int lobe, float u, float phi) const {
    // The highlight lobes are uniform in phi (density 1/2pi), which cancels the 2pi normalisation.
    // The transmission lobe is multiplied by its wrapped Cauchy density, centred on phi = pi away
    // from the viewer.
    double g = truncatedLogisticPdf(u, lobeMean_[lobe], lobeScale_[lobe]);
    if (lobe != LOBE_TRANSMISSION) return float(g);
    return float(2.0 * std::numbers::pi * g * wrappedCauchyPdf(phi, std::numbers::pi, azimuthConcentration_));
}

// Mixture density of setupContext's draw: each lobe's density is weighted by its choice
// probability, so the result holds for a ray whichever lobe produced it.
float MaxHairBSDF::samplePdf(const Vector& l) const {
    float u, phi;
    toFibre(l, u, phi);
    float p = 0.0f;
    for (int i = 0; i < LOBE_COUNT; ++i)
        if (lobeChoice_[i] > 0.0f) p += lobeChoice_[i] * lobeDensity(i, u, phi);
    return p;
}

Color MaxHairBSDF::glossyValue(const Vector& l) const {
    float u, phi;
    toFibre(l, u, phi);
    Color f;
    for (int i = 0; i < LOBE_COUNT; ++i)
        if (!lobeColor_[i].isBlack()) f += lobeColor_[i] * lobeDensity(i, u, phi);
    return f;
}

// The Kajiya-Kay term depends only on u and is uniform in phi, so the semicircle density is
// already 2pi-normalised.
float MaxHairBSDF::diffuseValue(const Vector& l) const {
    return float(semicirclePdf(std::clamp(dot(t_, l), -1.0f, 1.0f)));
}

Color MaxHairBSDF::getDiffuseResponse(Color& light) {
    Color reply = diffuseColor_ * light * lightMultiplier_;
    // light is passed back scaled by transparency_, so layers behind receive only what the fibre
    // lets through.
    light *= transparency_;
    return reply;
}

Color MaxHairBSDF::getLightResponse(Color& light) {
    Color reply = (diffuseColor_ + lobeColor_[0] + lobeColor_[1] + lobeColor_[2]) * light * lightMultiplier_;
    light *= transparency_;
    return reply;
}

Color MaxHairBSDF::evaluate(const ZephraContext& rc, const Vector& l, Color& light, Color& origLight, float pL,
                            int flags) {
    Color f;
    if (flags & EVAL_DIFFUSE) {
        float d = diffuseValue(l);
        // Diffuse is weighted against the light's probability pL only when light sampling is in
        // use.
        if (misFlag_) d *= powerHeuristic(d, pL);
        f += diffuseColor_ * d;
    }
    if ((flags & EVAL_GLOSSY) && !disabled_ && !(rc.rayFlags & RAY_NO_HIGHLIGHTS)) {
        // The highlight weight compares samplePdf, the probability that traced rays reach l, with
        // pL. This keeps the lit and traced contributions from being counted twice.
        float w = misFlag_ ? powerHeuristic(samplePdf(l), pL) : 1.0f;
        f += glossyValue(l) * w;
    }
    // The sum is halved and multiplied by lightMultiplier_; both light colours are then attenuated
    // for what lies behind.
    Color reply = f * (0.5f * lightMultiplier_) * light;
    light *= transparency_;
    origLight *= transparency_;
    return reply;
}

int MaxHairBSDF::getUseIrradianceMap() { return useCachedGI_; }

int MaxHairBSDF::getNumSamples(const ZephraContext& rc, int) {
    if (disabled_ || (rc.rayFlags & RAY_SINGLE_SAMPLE)) return 0;
    return sampleCount_;
}

// Shadow and diffuse rays see the fibre as letting its transmitted light
// through, as it looks from a distance.
Color MaxHairBSDF::getTransparencyColor(const ZephraContext& rc) {
    return (rc.rayFlags & (RAY_SHADOW | RAY_GI)) ? shadowTransparency_ : transparency_;
}

ZephraContext* MaxHairBSDF::getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) {
    if (doDiffuse == 2 || disabled_ || sampleCount_ == 0) return nullptr;
    int flags = RAY_NO_CHANNELS | RAY_GLOSSY | RAY_REFLECT;
    // After the first bounce, spawned rays carry RAY_GI, which this model reads through
    // simplifyForGI_ and getTransparencyColor.
    if (rc.bounces >= 1) flags |= RAY_GI;
    samplerID = 1;
    return rc.newSpawnContext(SPAWN_SAMPLED, Color(1.0f), flags, -rc.rayDir);
}

float MaxHairBSDF::setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) {
    if (doDiffuse == 2 || disabled_) return 0.0f;
    int lobe = 0;
    // uc picks the lobe by walking the cumulative choices, and the remainder is rescaled and
    // reused for u. With choices {0.3, 0.2, 0.5} and uc = 0.4, 0.1 is left after lobe 0, lobe 1 is
    // chosen and u1 = 0.1 / 0.2 = 0.5. The loop never tests the last lobe, so leftover uc lands
    // there.
    float u1 = uc;
    while (lobe < LOBE_COUNT - 1 && u1 >= lobeChoice_[lobe]) u1 -= lobeChoice_[lobe++];
    if (lobeChoice_[lobe] <= 0.0f) return 0.0f;
    // 0.99999994f is the largest float below 1, which keeps u1 inside [0, 1).
    u1 = std::min(u1 / lobeChoice_[lobe], 0.99999994f);
    const float u2 = getDMCParam(nrc, 1);
    float u = float(truncatedLogisticSample(u1, lobeMean_[lobe], lobeScale_[lobe]));
    // Transmission draws its azimuth around pi, behind the fibre as the viewer sees it; the
    // highlights draw phi uniformly.
    float phi = lobe == LOBE_TRANSMISSION ? float(wrappedCauchySample(u2, std::numbers::pi, azimuthConcentration_))
                                          : 2.0f * kPi * u2;
    // The max with 0 keeps sqrt defined if u rounds past ±1.
    float across = std::sqrt(std::max(0.0f, 1.0f - u * u));
    Vector l = t_ * u + (x_ * std::cos(phi) + y_ * std::sin(phi)) * across;
    // The weight divides by the density over all lobes, not the chosen lobe's alone, so lobes that
    // overlap in direction are not counted twice.
    float p = samplePdf(l);
    // The negated test also rejects a NaN density.
    if (!(p > 0.0f)) return 0.0f;
    nrc.sampleProbability = p;
    nrc.rayWeight *= glossyValue(l) / p;
    setReflectDerivs(rc, nrc, l, 0.0, 1e18);
    nrc.setRay(rc.p, l, 0.0, 1e18);
    return 1.0f;
}

void MaxHairBSDF::traceForward(ZephraContext& rc, int doDiffuse) {
    // At the depth limit, or when disabled, only the see-through result for this ray type is
    // written.
    if (rc.rayDepth >= maxDepth_ || disabled_) {
        const Color t = getTransparencyColor(rc);
        writeDepthLimitResult(rc, t, complement(t));
    } else {
        BRDFSampler::traceForward(rc, doDiffuse);
    }
    // Diffuse lighting is added after either branch, so a disabled or depth-limited fibre still
    // shows its diffuse colour.
    if (doDiffuse && rc.lightingEngine && !diffuseColor_.isBlack())
        rc.result.color += diffuseColor_ * rc.lightingEngine->getDiffuseLighting(rc) * lightMultiplier_;
}

} // namespace ZephraUtils
