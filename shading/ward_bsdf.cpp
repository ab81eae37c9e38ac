/*
 * Ward glossy reflection closure. setupModel takes a model from the pools, sets it up through
 * setupMicrofacet with the closure's normal in place, and appends it to the closure list. After
 * that, the lobe methods evaluate, weigh and sample reflections through the shared Ward lobe
 * functions.
 */
#include "shading/ward_bsdf.h"

#include "shading/glossiness.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"
#include "shading/ward_lobe.h"

#include <algorithm>
#include <cmath>

namespace ZephraUtils {

void WardBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight) {
    auto* model = pools.acquire<WardBSDF>(*params.context);
    // An empty pool drops the closure, and nothing is appended.
    if (!model) return;
    model->setup(pools, params);
    params.list->append(KIND_WARD, model, params, weight);
}

void WardBSDF::setup(const ShadingModelPools& pools, const ClosureParams& params) {
    NormalOverride swap(*params.context, params.normal);
    setupMicrofacet(pools, params);
}

float WardBSDF::glossinessToLobe(float g) { return roughnessSquared(g); }

float WardBSDF::evalLobe(const Vector& l, const Vector& v, float& value) {
    float alpha = highlightParam_;
    if (std::fabs(alpha) < 1e-6f) {
        value = 0.0f;
        return 0.0f;
    }
    // Light evaluation uses a cutoff of 0.001 on max(N.L, -N.V), coarser than tracedValue's 1e-6.
    float pdf = wardValue(l, v, frame_, alpha, 0.001f);
    value = pdf * softenFactor(l);
    return pdf;
}

float WardBSDF::tracedValue(const Vector& l, const Vector& v) {
    return wardValue(l, v, frame_, reflectionParam_, 1e-6f);
}

float WardBSDF::lobePdf(const Vector& l, const Vector& v) {
    float alpha = reflectionParam_;
    if (std::fabs(alpha) < 1e-6f) return SPECULAR_PROBABILITY;
    if (std::max(dot(frame_.n, l), -dot(frame_.n, v)) < 1e-6f) return 0.0f;
    return wardSampleDensity(l, v, frame_, alpha);
}

Vector WardBSDF::sampleLobe(float u1, float u2, const Vector& v, float& pdf, float& weight) {
    weight = 1.0f;
    // -ln(u1) is exponential with mean 1; the clamp keeps the log finite when u1 is 0.
    float tau = -std::log(std::max(u1, 1e-30f));
    Vector l = wardSample(tau, u2, v, frame_, reflectionParam_);
    pdf = lobePdf(l, v);
    return l;
}

} // namespace ZephraUtils
