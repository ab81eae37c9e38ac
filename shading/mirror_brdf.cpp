/*
 * Sets up a perfect mirror layer that returns nothing toward lights and instead spawns one
 * specular reflection ray per hit. setup derives the reflection colour from the closure colour and
 * opacity and decides whether the layer traces at all. getNewContext spawns the ray and
 * setupContext aims it. traceForward either traces or, at the depth limit, writes the see-through
 * result and the reflection channels.
 */
#include "shading/mirror_brdf.h"

#include "shading/model_common.h"
#include "shading/shading_model_pools.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/render_channels.h"

namespace ZephraUtils {

void MirrorBRDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, const Color& weight) {
    auto* model = pools.acquire<MirrorBRDF>(*params.context);
    if (!model) return;
    model->setup(pools, params);
    params.list->append(KIND_MIRROR, model, params, weight);
}

void MirrorBRDF::setup(const ShadingModelPools& pools, const ClosureParams& params) {
    ZephraContext& rc = *params.context;
    // swap lives until setup returns.
    NormalOverride swap(rc, params.normal);
    transparency_ = clampUnit(params.transparency);
    adjustTransparency(rc, transparency_);
    // Only the opaque part reflects: colour 0.8 at transparency 0.25 gives 0.6.
    reflectColor_ = clampUnit(params.color * complement(transparency_));
    // For single-sample rays the reflection colour is scaled by the context's reflection
    // multiplier when one is given.
    if ((rc.rayFlags & RAY_SINGLE_SAMPLE) && rc.reflectionMultiplier) reflectColor_ *= *rc.reflectionMultiplier;
    backSide_ = rc.backSide;
    doubleSided_ = params.double_sided;
    traceFlag_ = 1;
    maxDepth_ = effectiveMaxDepth(rc, pools.maxDepth());
    const bool hiddenBack = backSide_ && !doubleSided_;
    // Reflection is also skipped when its average contribution to this ray is 0.001 or less, for
    // example a reflection of 0.002 on a ray of weight 0.5.
    disabled_ = hiddenBack || maxDepth_ <= rc.rayDepth || !rc.settings().reflectionsOn ||
                (reflectColor_ * rc.rayWeight).sum() / 3.0f <= 0.001f || glossyBlockedForGI(rc);
    // A hidden back face becomes fully transparent so the ray passes through it.
    if (disabled_ && hiddenBack) transparency_ = Color(1.0f);
    n_ = params.normal;
    exitColor_ = Color();
    distanceFade_ = 0;
    fadeDistance_ = 0.0f;
    spawned_ = nullptr;
}

BRDFSampler* MirrorBRDF::getSideBRDF(int side) { return answersSide(side, doubleSided_, backSide_) ? this : nullptr; }

Color MirrorBRDF::getDiffuseResponse(Color& light) {
    light *= transparency_;
    return {};
}
Color MirrorBRDF::getLightResponse(Color& light) {
    light *= transparency_;
    return {};
}
Color MirrorBRDF::evaluate(const ZephraContext&, const Vector&, Color& light, Color& origLight, float, int) {
    light *= transparency_;
    origLight *= transparency_;
    return {};
}
int MirrorBRDF::getUseIrradianceMap() { return 0; }
// The mirror takes no sampled rays; its single ray is spawned as a specular context.
int MirrorBRDF::getNumSamples(const ZephraContext&, int) { return 0; }
Color MirrorBRDF::getTransparencyColor(const ZephraContext&) { return transparency_; }
Color MirrorBRDF::getAlpha(const ZephraContext&, const Color&) { return complement(transparency_); }
RenderChannelsInfo* MirrorBRDF::getRenderChannels() { return &RenderChannelsInfo::reflectChannels; }

ZephraContext* MirrorBRDF::getNewContext(const ZephraContext& rc, int&, int doDiffuse) {
    if (doDiffuse == 2 || !traceFlag_ || disabled_) return nullptr;
    spawned_ = rc.newSpawnContext(SPAWN_SPECULAR, reflectColor_, RAY_NO_CHANNELS | RAY_REFLECT, -rc.rayDir);
    return spawned_;
}

float MirrorBRDF::setupContext(const ZephraContext& rc, ZephraContext& nrc, float, int doDiffuse) {
    if (doDiffuse == 2) return 0.0f;
    Vector r = reflect(rc.rayDir, n_);
    // If the reflection about the shading normal ends on the other side of the geometric surface
    // from the viewer, it is reflected about the geometric normal instead, which keeps it on the
    // viewer's side.
    if (-dotD(rc.rayDir, rc.gnormal) * dotD(r, rc.gnormal) < 0.0) r = reflect(rc.rayDir, rc.gnormal);
    setReflectDerivs(rc, nrc, r, 0.0, 1e18);
    nrc.sampleProbability = SPECULAR_PROBABILITY;
    nrc.setRay(rc.p, r, 0.0, 1e18);
    return 1.0f;
}

void MirrorBRDF::traceForward(ZephraContext& rc, int doDiffuse) {
    if (traceFlag_ && rc.rayDepth >= maxDepth_) {
        writeDepthLimitResult(rc, transparency_, getAlpha(rc, complement(transparency_)));
        if (rc.channelWriter) {
            const RenderChannelsInfo* ch = getRenderChannels();
            // The result colour, reflection colour and exitColor_ are written to the channel ids
            // in order, skipping CHANNEL_NONE slots.
            const Color values[3] = {rc.result.color, reflectColor_, exitColor_};
            for (int i = 0; i < 3; ++i)
                if (ch->ids[i] != CHANNEL_NONE) rc.channelWriter->writeChannel(ch->ids[i], values[i]);
        }
        return;
    }
    BRDFSampler::traceForward(rc, doDiffuse);
}

} // namespace ZephraUtils
