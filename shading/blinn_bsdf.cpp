/*
 * Sets up the Blinn microfacet BSDF. setupModel takes a model from the pools, prepares it under
 * the closure's normal and appends it to the closure list. Evaluation and sampling go through the
 * Blinn lobe helpers with the frame and parameters that setupMicrofacet fills.
 */
#include "shading/blinn_bsdf.h"

#include "shading/blinn_lobe.h"
#include "shading/glossiness.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"

namespace ZephraUtils {

void BlinnBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight) {
    auto* model = pools.acquire<BlinnBSDF>(*params.context);
    // When the pools give no model, the closure adds nothing to the list.
    if (!model) return;
    model->setup(pools, params);
    params.list->append(KIND_BLINN, model, params, weight);
}

void BlinnBSDF::setup(const ShadingModelPools& pools, const ClosureParams& params) {
    // The closure's normal stands in for the context's normal only while the microfacet setup
    // runs.
    NormalOverride swap(*params.context, params.normal);
    setupMicrofacet(pools, params);
}

float BlinnBSDF::glossinessToLobe(float g) { return phongExponent(g); }

float BlinnBSDF::evalLobe(const Vector& l, const Vector& v, float& value) {
    float pdf = blinnPdf(l, v, frame_, highlightParam_);
    // The evaluated value uses highlightParam_ and is scaled by softenFactor. The returned pdf
    // uses the same parameter.
    value = pdf * softenFactor(l);
    return pdf;
}

// The Blinn lobe's value is its own sampling probability.
float BlinnBSDF::tracedValue(const Vector& l, const Vector& v) { return blinnPdf(l, v, frame_, reflectionParam_); }

float BlinnBSDF::lobePdf(const Vector& l, const Vector& v) { return blinnPdf(l, v, frame_, reflectionParam_); }

Vector BlinnBSDF::sampleLobe(float u1, float u2, const Vector& v, float& pdf, float& weight) {
    // The lobe's value is its own pdf, so a sample needs no extra weight.
    weight = 1.0f;
    return blinnSample(u1, u2, v, frame_, reflectionParam_, pdf);
}

} // namespace ZephraUtils
