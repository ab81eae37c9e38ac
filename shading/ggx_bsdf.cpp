/*
 * Implements the GTR microfacet model on the microfacet base, with gtrGamma_ as its exponent.
 * halfVector yields the half vector, its frame cosine and a stretch Jacobian that lobeDensity and
 * lobeValue share, while masking gives each direction's shadowing factor. Sampling mixes a share
 * alpha of uniform hemisphere directions with a share 1-alpha of GTR half vectors, and the density
 * functions return that mixture.
 */
#include "shading/ggx_bsdf.h"

#include "shading/glossiness.h"
#include "shading/gtr_lobe.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"
#include "shading/vec3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZephraUtils {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
} // namespace

void GGXBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight) {
    auto* model = pools.acquire<GGXBSDF>(*params.context);
    if (!model) return;
    model->setup(pools, params);
    params.list->append(KIND_GGX, model, params, weight);
}

void GGXBSDF::setup(const ShadingModelPools& pools, const ClosureParams& params) {
    NormalOverride swap(*params.context, params.normal);
    gtrGamma_ = params.gtr_gamma;
    // With plainMasking_ cleared, masking takes the GTR G1 path.
    plainMasking_ = option2_ = 0;
    setupMicrofacet(pools, params);
}

float GGXBSDF::glossinessToLobe(float g) { return ggxAlpha(g); }

GGXBSDF::HalfVector GGXBSDF::halfVector(const Vector& l, const Vector& v) const {
    HalfVector hv;
    hv.h = normalizeOrKeep(l - v);
    Vector local = frame_.toLocal(hv.h);
    float len = local.length();
    // A zero-length local vector leaves c and jacobian at the HalfVector defaults.
    if (len > 0.0f) {
        hv.c = local.z / len;
        hv.jacobian = frame_.stretchJacobian(len);
    }
    return hv;
}

float GGXBSDF::masking(const Vector& w, const Vector& h, float A) const {
    float c = dot(w, frame_.n);
    // Directions within 0.001 of grazing, or on the opposite side of the facet from the normal,
    // are fully masked.
    if (c <= 0.001f || dot(w, h) * c <= 0.0f) return 0.0f;
    if (plainMasking_) {
        // Straight-on directions skip the tangent, avoiding division by sqrt(1-c²) = 0.
        if (c >= 0.999999f) return 1.0f;
        float t = c / std::sqrt(1.0f - c * c);
        return std::clamp(2.0f / (1.0f + std::sqrt(1.0f + A / (t * t))), 0.0f, 1.0f);
    }
    return gtrG1(c, A, gtrGamma_);
}

float GGXBSDF::lobeDensity(const Vector& l, const HalfVector& hv, float alpha) const {
    float hl = dot(hv.h, l);
    if (hv.c <= 0.0f || hl <= 0.0f) return 0.0f;
    float d = gtrDistribution(hv.c, alpha * alpha, gtrGamma_);
    // Turns half-vector density into direction density with 1/(4·h·l), scaled by 2pi and the
    // frame's stretch Jacobian.
    return hv.jacobian * kTwoPi * d * hv.c * 0.25f / hl;
}

float GGXBSDF::lobeValue(const Vector& l, const Vector& v, const HalfVector& hv, float alpha) const {
    float nv = std::fabs(dot(frame_.n, v)), nl = std::fabs(dot(frame_.n, l));
    if (nv <= 1e-6f || nl <= 1e-6f) return 0.0f;
    float A = alpha * alpha;
    float d = gtrDistribution(hv.c, A, gtrGamma_);
    // The view is negated because v points toward the surface.
    return kTwoPi * d * masking(-v, hv.h, A) * masking(l, hv.h, A) * 0.25f / nv;
}

float GGXBSDF::evalLobe(const Vector& l, const Vector& v, float& value) {
    float alpha = highlightParam_;
    HalfVector hv = halfVector(l, v);
    value = lobeValue(l, v, hv, alpha) * softenFactor(l);
    // Returns sampleLobe's mixed density, computed here with the highlight parameter.
    return alpha + (1.0f - alpha) * lobeDensity(l, hv, alpha);
}

float GGXBSDF::lobePdf(const Vector& l, const Vector& v) {
    float alpha = reflectionParam_;
    if (alpha < 1e-6f) return SPECULAR_PROBABILITY;
    // The uniform share covers the upper hemisphere only.
    float uniform = dot(l, frame_.n) > 0.0f ? alpha : 0.0f;
    return uniform + (1.0f - alpha) * lobeDensity(l, halfVector(l, v), alpha);
}

float GGXBSDF::tracedValue(const Vector& l, const Vector& v) {
    return lobeValue(l, v, halfVector(l, v), reflectionParam_);
}

Vector GGXBSDF::sampleLobe(float u1, float u2, const Vector& v, float& pdf, float& weight) {
    const float alpha = reflectionParam_;
    const Vector& n = frame_.n;
    if (alpha < 1e-6f) {
        pdf = SPECULAR_PROBABILITY;
        weight = 1.0f;
        return reflect(v, n);
    }
    const float phi = kTwoPi * u2;
    Vector l;
    // For u1 below alpha, cosTheta is uniform in [0,1), which is a uniform hemisphere direction
    // with density 1 in this measure.
    if (u1 < alpha) {
        float cosTheta = u1 / alpha;
        float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
        Vector uh = normalizeOrKeep(frame_.u), vh = normalizeOrKeep(frame_.v);
        l = n * cosTheta + (uh * std::cos(phi) + vh * std::sin(phi)) * sinTheta;
    } else {
        // Remaps u onto [0,1): alpha 0.2 and u1 0.6 give u 0.5.
        float u = (u1 - alpha) / (1.0f - alpha);
        float cos2 = gtrSampleCos2Theta(u, alpha * alpha, gtrGamma_);
        float cosTheta = std::sqrt(std::max(0.0f, cos2));
        float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cos2));
        // A zero cosine falls back to the normal itself.
        if (cosTheta <= 0.0f) {
            l = n;
        } else {
            Vector h = normalizeOrKeep(frame_.toWorld({sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta}));
            if (dot(v, h) >= 0.0f) {
                // The facet faces away from the ray: no reflection.
                pdf = weight = 0.0f;
                return reflect(v, n);
            }
            l = reflect(v, h);
        }
    }
    pdf = lobePdf(l, v);
    // A negligible density returns the mirror direction with zero weight, so the sample
    // contributes nothing.
    if (pdf < 1e-8f) {
        weight = 0.0f;
        return reflect(v, n);
    }
    weight = pdf > 1e-6f ? tracedValue(l, v) / pdf : 0.0f;
    return l;
}

} // namespace ZephraUtils
