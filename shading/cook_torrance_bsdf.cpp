/*
 * Connects the Cook-Torrance lobe to the microfacet base. Light evaluation uses the Beckmann value
 * with the highlight parameter, while traced rays draw directions from the Ward sampler with the
 * reflection parameter and carry value divided by density. setupModel appends nothing when acquire
 * returns null.
 */
#include "shading/cook_torrance_bsdf.h"

#include "shading/cook_torrance_lobe.h"
#include "shading/glossiness.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"
#include "shading/ward_lobe.h"

#include <algorithm>
#include <cmath>

namespace ZephraUtils {

void CookTorranceBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight) {
    auto* model = pools.acquire<CookTorranceBSDF>(*params.context);
    if (!model) return;
    model->setup(pools, params);
    params.list->append(KIND_COOK_TORRANCE, model, params, weight);
}

void CookTorranceBSDF::setup(const ShadingModelPools& pools, const ClosureParams& params) {
    NormalOverride swap(*params.context, params.normal);
    setupMicrofacet(pools, params);
}

// Maps glossiness to the squared roughness the Beckmann term uses as m.
float CookTorranceBSDF::glossinessToLobe(float g) { return roughnessSquared(g); }

float CookTorranceBSDF::evalLobe(const Vector& l, const Vector& v, float& value) {
    float result = cookTorranceValue(l, v, frame_, highlightParam_);
    value = result * softenFactor(l);
    return result;
}

float CookTorranceBSDF::lobePdf(const Vector& l, const Vector& v) {
    float m = reflectionParam_;
    // A near-zero parameter means a mirror, matching sampleLobe's reflection about the normal.
    if (std::fabs(m) < 1e-6f) return SPECULAR_PROBABILITY;
    // Zero when both the light lies below the surface and the view comes from behind it.
    if (std::max(dot(frame_.n, l), -dot(frame_.n, v)) < 1e-6f) return 0.0f;
    return wardSampleDensity(l, v, frame_, m);
}

float CookTorranceBSDF::tracedValue(const Vector& l, const Vector& v) {
    return cookTorranceValue(l, v, frame_, highlightParam_);
}

Vector CookTorranceBSDF::sampleLobe(float u1, float u2, const Vector& v, float& pdf, float& weight) {
    float m = reflectionParam_;
    if (m < 1e-6f) {
        pdf = SPECULAR_PROBABILITY;
        weight = 1.0f;
        return reflect(v, frame_.n);
    }
    // Wrapping u1 into [0,1) keeps log(1-u1) finite; u1 = 0.5 gives tau ≈ 0.693.
    if (u1 >= 1.0f) u1 -= 1.0f;
    float tau = std::max(0.0f, -std::log(1.0f - u1));
    Vector l = wardSample(tau, u2, v, frame_, m);
    pdf = lobePdf(l, v);
    weight = pdf > 0.0f ? tracedValue(l, v) / pdf : 0.0f;
    return l;
}

} // namespace ZephraUtils
