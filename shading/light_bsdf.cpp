/*
 * Sets up an emitting layer. Every lighting query passes light through its transparency and
 * returns black. Only getSelfIllumination and traceForward return the emission, and each applies
 * its own rule for the back side.
 */
#include "shading/light_bsdf.h"

#include "shading/model_common.h"
#include "shading/shading_model_pools.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/plugin_interface.h"
#include "platform/renderer/render_channels.h"
#include "platform/renderer/render_sequence.h"

namespace ZephraUtils {

void LightBSDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, int backEmission, int isLight,
                           const Color& weight) {
    auto* model = pools.acquire<LightBSDF>(*params.context);
    // Without a pooled instance the closure adds nothing.
    if (!model) return;
    model->setup(params, backEmission, isLight);
    params.list->append(KIND_LIGHT, model, params, weight);
}

void LightBSDF::setup(const ClosureParams& params, int backEmission, int isLight) {
    ZephraContext& rc = *params.context;
    // Plain emitters stay dark to diffuse rays: their light already arrives
    // through the scene's lights.
    emission_ = (!isLight && (rc.rayFlags & RAY_GI)) ? Color() : params.color;
    if (rc.sequence) {
        // When the render sequence exposes emission suppression with its flag set, the emission is
        // black for every ray.
        auto* suppress = dynamic_cast<EmissionSuppressionInterface*>(rc.sequence->getInterface(EXT_EMISSION_SUPPRESSION));
        if (suppress && suppress->suppressEmission) emission_ = Color();
    }
    transparency_ = params.transparency;
    doubleSided_ = params.double_sided;
    // backSide_ is the side hit after any negation of the normal.
    backSide_ = rc.negateNormal ? !rc.backSide : rc.backSide;
    backEmission_ = backEmission;
    channelSelection_ = nullptr;
}

BRDFSampler* LightBSDF::getSideBRDF(int side) { return answersSide(side, doubleSided_, backSide_) ? this : nullptr; }

Color LightBSDF::getDiffuseResponse(Color& light) {
    light *= transparency_;
    return {};
}
Color LightBSDF::getLightResponse(Color& light) {
    light *= transparency_;
    return {};
}
Color LightBSDF::evaluate(const ZephraContext&, const Vector&, Color& light, Color& origLight, float, int) {
    light *= transparency_;
    origLight *= transparency_;
    return {};
}

Color LightBSDF::getTransparencyColor(const ZephraContext& rc) {
    // Rays flagged RAY_LIGHT_OPAQUE find the layer fully opaque.
    return (rc.rayFlags & RAY_LIGHT_OPAQUE) ? Color() : transparency_;
}

Color LightBSDF::getSelfIllumination(const ZephraContext&) {
    // A single-sided layer seen from behind reports no self-illumination, whatever backEmission_
    // says.
    return (backSide_ && !doubleSided_) ? Color() : emission_;
}

void LightBSDF::traceForward(ZephraContext& rc, int) {
    // Here the back side shows emission only when backEmission_ is set, whatever doubleSided_
    // says.
    Color c = (backSide_ && !backEmission_) ? Color() : emission_;
    // The result is overwritten, not added to.
    rc.result.color = c;
    rc.result.transparency = transparency_;
    rc.result.alpha = complement(transparency_);
    rc.result.alphaTransparency = transparency_;
    if (rc.channelWriter) rc.channelWriter->writeChannel(CHANNEL_SELF_ILLUMINATION, rc.result.color);
}

} // namespace ZephraUtils
