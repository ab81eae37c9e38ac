/*
 * Implements the glossy behaviour shared by the Phong and microfacet models, around three hooks
 * that each derived model fills in: highlight, spawnReflection and sampleDirection. setupCommon
 * must run first on every shading. It fixes the reflect, GI and transparency colours and the
 * normals, decides whether reflections are off, and resets both lobe parameters to -1 (a mirror).
 * The derived setup then fills in the lobe parameters. Light replies add the highlight and the GI
 * share. Tracing runs getNewContext, then setupContext once per sample, then traceForward, which
 * folds in the results and writes the render channels.
 */
#include "shading/glossy_bsdf_base.h"

#include "shading/model_common.h"
#include "shading/shading_model_pools.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/lighting_engine.h"
#include "platform/renderer/render_channels.h"

#include <algorithm>

namespace ZephraUtils {

bool GlossyBSDFBase::setupCommon(const ShadingModelPools& pools, const ClosureParams& params) {
    ZephraContext& rc = *params.context;
    transparency_ = clampUnit(params.transparency);
    adjustTransparency(rc, transparency_);
    reflectColor_ = clampUnit(params.color * complement(transparency_));
    // When trace_reflections is 0 or 2 (no bit other than 2 set), the surface turns fully
    // transparent only after reflectColor_ has taken its complement share, so the reflection no
    // longer dims what lies behind.
    if ((params.trace_reflections & ~2) == 0) transparency_ = Color(1.0f);
    if ((rc.rayFlags & RAY_SINGLE_SAMPLE) && rc.reflectionMultiplier) reflectColor_ *= *rc.reflectionMultiplier;
    giColor_ = Color();
    // giColor_ starts at zero before adjustReflectColorForGI sees it; the flag it returns gates
    // the diffuse terms in evaluate and traceForward.
    giFlag_ = adjustReflectColorForGI(rc, reflectColor_, giColor_);
    giMisFlag_ = giFlag_ && rc.lightingEngine ? rc.lightingEngine->getLightSampling(rc) : 0;
    backSide_ = rc.backSide;
    doubleSided_ = params.double_sided;
    traceReflections_ = params.trace_reflections;
    samplerID_ = 1;
    cutoff_ = 0.001f;
    // Samples per traced reflection are subdivs squared, e.g. subdivs 8 gives 64.
    sampleCount_ = params.subdivs * params.subdivs;
    softenEdge_ = params.soften_edge;
    highlightGlossiness_ = params.highlight_glossiness;
    reflectionGlossiness_ = params.reflection_glossiness;
    maxDepth_ = effectiveMaxDepth(rc, pools.maxDepth());
    // Reflections are off on the back of a single-sided surface, at or past the depth limit, when
    // they are globally off, or when glossy rays are blocked for GI.
    reflectionsDisabled_ = (!doubleSided_ && backSide_) || maxDepth_ <= rc.rayDepth || !rc.settings().reflectionsOn ||
                           glossyBlockedForGI(rc);
    n_ = rc.normal;
    ng_ = rc.gnormal;
    // Both normals are turned to face the side the ray hit, so the dot products in softenFactor,
    // evaluate and the mirror test in setupContext are measured on the viewer's side.
    if (rc.backSide) {
        n_ = -n_;
        ng_ = -ng_;
    }
    // -1 means a mirror; the derived setup overwrites these only when this returns true.
    highlightParam_ = reflectionParam_ = -1.0f;
    // Cleared per shading so getAlpha and traceForward never write into an earlier ray's filter
    // channel.
    spawned_ = nullptr;
    reflectionFilter_ = nullptr;
    return !reflectionsDisabled_;
}

BRDFSampler* GlossyBSDFBase::getSideBRDF(int side) {
    return answersSide(side, doubleSided_, backSide_) ? this : nullptr;
}

float GlossyBSDFBase::softenFactor(const Vector& toLight) const {
    float nl = dot(n_, toLight);
    // Ramps linearly from 0 at N.L = 0 to 1 at N.L = softenEdge_, e.g. softenEdge_ 0.1 and N.L
    // 0.05 give 0.5; light below the horizon gives 0.
    if (softenEdge_ > 0.0f && nl < softenEdge_) return std::max(0.0f, nl) / softenEdge_;
    return 1.0f;
}

Color GlossyBSDFBase::getDiffuseResponse(Color& light) {
    Color reply = giColor_ * light;
    if (sampleCount_ >= 1) light *= transparency_;
    return reply;
}

Color GlossyBSDFBase::getLightResponse(Color& light) {
    Color reply = ((reflectionsDisabled_ ? Color() : reflectColor_) + giColor_) * light;
    if (sampleCount_ >= 1) light *= transparency_;
    return reply;
}

Color GlossyBSDFBase::evaluate(const ZephraContext& rc, const Vector& l, Color& light, Color& origLight, float pL,
                               int flags) {
    Color reply;
    // A mirror (highlightParam_ below 0) adds no highlight term here.
    if (!reflectionsDisabled_ && highlightParam_ >= 0.0f && (flags & EVAL_GLOSSY) && !(rc.rayFlags & RAY_NO_HIGHLIGHTS))
        reply = reflectColor_ * light * highlight(rc, l, pL);
    if (giFlag_ && (flags & EVAL_DIFFUSE)) {
        // Light from below the surface brings no diffuse light.
        float d = 2.0f * std::max(0.0f, dot(n_, l));
        if (giMisFlag_) d *= powerHeuristic(d, pL);
        reply += light * giColor_ * (0.5f * d);
    }
    // Light is only passed on through the transparency when the model traces samples; with zero
    // samples it is left as it was.
    if (sampleCount_ >= 1) {
        light *= transparency_;
        origLight *= transparency_;
    }
    return reply;
}

int GlossyBSDFBase::getNumSamples(const ZephraContext& rc, int) {
    // A mirror, a single-sample ray or a ray spawned for Phong gets no lobe samples.
    if (reflectionParam_ < 0.0f || (rc.rayFlags & RAY_SINGLE_SAMPLE) || rc.rayType == SPAWN_PHONG) return 0;
    return sampleCount_;
}

Color GlossyBSDFBase::getTransparencyColor(const ZephraContext&) { return transparency_; }
Color GlossyBSDFBase::getColor(const ZephraContext&, const Color& c) { return c; }

// Multiplies c into the reflection filter that getNewContext obtained, if it obtained one.
Color GlossyBSDFBase::getAlpha(const ZephraContext&, const Color& c) {
    if (reflectionFilter_) *reflectionFilter_ *= c;
    return complement(transparency_);
}

RenderChannelsInfo* GlossyBSDFBase::getRenderChannels() { return &RenderChannelsInfo::reflectChannels; }

ZephraContext* GlossyBSDFBase::getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) {
    if (doDiffuse == 2 || traceReflections_ != 1 || reflectionsDisabled_ || sampleCount_ == 0) return nullptr;
    // Skips the ray when its mean contribution is at or below cutoff_, e.g. a reflect colour of
    // 0.002 per channel with unit ray weight still spawns one.
    if ((reflectColor_ * rc.rayWeight).sum() / 3.0f <= cutoff_) return nullptr;
    int flags = 0;
    reflectionFilter_ = rc.channelWriter ? rc.channelWriter->getChannelColor(CHANNEL_REFLECTION_FILTER) : nullptr;
    // Reset to white so that getAlpha and traceForward can multiply into it; without a channel
    // writer the spawned ray writes no channels.
    if (reflectionFilter_) *reflectionFilter_ = Color(1.0f);
    else flags |= RAY_NO_CHANNELS;
    flags |= RAY_GLOSSY | RAY_REFLECT;
    if (rc.bounces >= 1) flags |= RAY_GI;
    if (!rc.settings().glossyForGIRays) flags |= RAY_NO_HIGHLIGHTS;
    spawned_ = spawnReflection(rc, flags);
    samplerID_ = samplerID = 1;
    return spawned_;
}

float GlossyBSDFBase::setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) {
    if (doDiffuse == 2) return 0.0f;
    Vector dir;
    if (reflectionParam_ < 0.0f) {
        dir = reflect(rc.rayDir, n_);
        // If the reflection about the shading normal ends up on the other side of the geometric
        // normal from the viewer (the product of the two sides is negative), it is reflected about
        // the geometric normal instead.
        if (-dotd(rc.rayDir, ng_) * dotd(dir, ng_) < 0.0) dir = reflect(rc.rayDir, ng_);
        nrc.sampleProbability = SPECULAR_PROBABILITY;
    } else if (!sampleDirection(rc, nrc, uc, dir)) {
        return 0.0f;
    }
    setReflectDerivs(rc, nrc, dir, 0.0, 1e18);
    nrc.setRay(rc.p, dir, 0.0, 1e18);
    return 1.0f;
}

void GlossyBSDFBase::traceForward(ZephraContext& rc, int doDiffuse) {
    if (traceReflections_ && rc.rayDepth >= maxDepth_) {
        // At the depth limit the ray is closed without tracing, and the three reflection channels
        // get the final colour, the reflect colour and zero.
        writeDepthLimitResult(rc, transparency_, getAlpha(rc, complement(transparency_)));
        if (rc.channelWriter) {
            const RenderChannelsInfo* ch = getRenderChannels();
            const Color values[3] = {rc.result.color, reflectColor_, Color()};
            for (int i = 0; i < 3; ++i)
                if (ch->ids[i] != CHANNEL_NONE) rc.channelWriter->writeChannel(ch->ids[i], values[i]);
        }
        return;
    }
    BRDFSampler::traceForward(rc, doDiffuse);
    // After tracing, the filter takes the reflect colour on top of whatever getAlpha folded in.
    if (reflectionFilter_) *reflectionFilter_ *= reflectColor_;
    if (doDiffuse && giFlag_ && rc.lightingEngine) {
        Color e = rc.lightingEngine->getDiffuseLighting(rc);
        rc.result.color += giColor_ * e;
        // Back-side hits in sphere mode write no lighting channels.
        if (rc.channelWriter && !((rc.mode & 3) == MODE_SPHERE && rc.backSide)) {
            Color raw = e * complement(transparency_);
            rc.channelWriter->writeChannel(CHANNEL_RAW_LIGHTING, raw);
            rc.channelWriter->writeChannel(CHANNEL_RAW_GI, raw);
            rc.channelWriter->writeChannel(CHANNEL_LIGHTING, rc.result.color);
            rc.channelWriter->writeChannel(CHANNEL_GI, rc.result.color);
            rc.channelWriter->writeChannel(CHANNEL_DIFFUSE_FILTER, giColor_);
        }
    }
    if (rc.channelWriter) {
        // The glossiness channels are written only on the traced path; the depth-limit path
        // returns before this point.
        rc.channelWriter->writeChannel(CHANNEL_REFLECTION_GLOSSINESS, Color(reflectionGlossiness_));
        rc.channelWriter->writeChannel(CHANNEL_HIGHLIGHT_GLOSSINESS, Color(highlightGlossiness_));
    }
}

} // namespace ZephraUtils
