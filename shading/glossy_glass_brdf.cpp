/*
 * Implements a refracting glass model that answers lights only by passing them through or tinting
 * shadows, so all of its colour arrives through traced rays. setupModel takes a model from the
 * pool, runs setup and appends the model to the closure list. setup also stores the index in the
 * shared glass volume. Per ray, getNewContext derives the relative index, the sharp refracted
 * direction with its differentials (or total internal reflection) and two tangent frames.
 * setupContext then uses these for each sample. traceForward either hands off to the base sampler
 * or, at the depth limit, closes the path itself.
 */
#include "shading/glossy_glass_brdf.h"

#include "shading/glass_volume_ior.h"
#include "shading/glossiness.h"
#include "shading/model_common.h"
#include "shading/shading_model_pools.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/render_channels.h"

#include <cmath>
#include <numbers>

namespace ZephraUtils {

void GlossyGlassBRDF::setupModel(ShadingModelPools& pools, const ClosureParams& params, float glossiness, float ior,
                                 int subdivs, const Color& weight) {
    auto* model = pools.acquire<GlossyGlassBRDF>(*params.context);
    // If the pool has no model to give, nothing is appended to the list.
    if (!model) return;
    model->setup(pools, params, glossiness, ior, subdivs);
    params.list->append(KIND_GLASS, model, params, weight);
}

void GlossyGlassBRDF::setup(ShadingModelPools& pools, const ClosureParams& params, float glossiness, float ior,
                            int subdivs) {
    ZephraContext& rc = *params.context;
    NormalOverride swap(rc, params.normal);
    // The shared volume is written by every thread that shades this material; setIOR skips the
    // store when the value is already there.
    pools.glassVolume().setIOR(ior);
    params.list->markGlassVolume();
    params.list->markRefraction();
    transparency_ = clampUnit(params.transparency);
    refractColor_ = clampUnit(params.color * complement(transparency_));
    if ((rc.rayFlags & RAY_SINGLE_SAMPLE) && rc.reflectionMultiplier) refractColor_ *= *rc.reflectionMultiplier;
    exitColor_ = Color();
    ior_ = ior;
    cutoff_ = 0.001f;
    // Shadow mode applies only to shadow rays traced below the camera level, i.e. at a depth other
    // than 0.
    shadowMode_ = (rc.rayFlags & RAY_SHADOW) && rc.rayDepth != 0;
    // Kept so that the spawned specular ray inherits the parent's probability in getNewContext.
    parentProbability_ = rc.sampleProbability;
    inside_ = rc.negateNormal ? !rc.backSide : rc.backSide;
    enabled_ = 1;
    volume_ = &pools.glassVolume();
    maxDepth_ = effectiveMaxDepth(rc, pools.maxDepth());
    // Channels are written only when the ray reaching the glass was not itself refracted.
    channelsOn_ = (rc.rayFlags & RAY_REFRACT) ? 0 : 1;
    sampleCount_ = subdivs * subdivs;
    glossiness_ = glossiness;
    // Glossiness above 0.9999 gives -1 (sharp glass); 0.5 gives 2^3.5 - 1, about 10.3.
    glossExponent_ = phongExponent(glossiness);
    totalInternalReflection_ = 0;
}

BRDFSampler* GlossyGlassBRDF::getSideBRDF(int side) { return side == 0 ? this : nullptr; }
ZephraVolume* GlossyGlassBRDF::getVolume(const ZephraContext&) { return volume_; }

Color GlossyGlassBRDF::getDiffuseResponse(Color& light) {
    light *= transparency_;
    return {};
}

Color GlossyGlassBRDF::getLightResponse(Color& light) {
    // Shadows through glass take its colour.
    light *= shadowMode_ ? refractColor_ : transparency_;
    return {};
}

Color GlossyGlassBRDF::evaluate(const ZephraContext&, const Vector&, Color& light, Color& origLight, float, int) {
    light *= transparency_;
    origLight *= transparency_;
    return {};
}

Color GlossyGlassBRDF::getTransparencyColor(const ZephraContext&) {
    return shadowMode_ ? refractColor_ : transparency_;
}

Color GlossyGlassBRDF::getAlpha(const ZephraContext& rc, const Color&) {
    return complement(getTransparencyColor(rc));
}

int GlossyGlassBRDF::getNumSamples(const ZephraContext& rc, int) {
    // No glossy samples are taken with total internal reflection, sharp glass, single-sample rays
    // or rays spawned for Phong.
    if (totalInternalReflection_ || glossExponent_ < 0.0f || (rc.rayFlags & RAY_SINGLE_SAMPLE) ||
        rc.rayType == SPAWN_PHONG)
        return 0;
    return sampleCount_;
}

RenderChannelsInfo* GlossyGlassBRDF::getRenderChannels() {
    return channelsOn_ ? &RenderChannelsInfo::refractChannels : nullptr;
}

float GlossyGlassBRDF::relativeIOR(const ZephraContext& rc) const {
    // The renderer's volume queries are not const, though they only read.
    auto& ctx = const_cast<ZephraContext&>(rc);
    ZephraVolume* here = ctx.currentVolume(0);
    ZephraVolume* there = ctx.currentVolume(1);
    // With no volumes, the index from setup is used unchanged; the same volume on both sides means
    // no bending, and a missing volume counts as index 1.
    if (!here && !there) return ior_;
    if (here == there) return 1.0f;
    float a = here ? here->getIOR() : 1.0f;
    float b = there ? there->getIOR() : 1.0f;
    bool entering = (dotD(rc.rayDir, rc.gnormal) < 0.0) != (rc.negateNormal != 0);
    // Refraction takes the index of the medium behind the normal over the one
    // in front of it: the far side over this side when entering.
    float front = entering ? a : b, behind = entering ? b : a;
    // E.g. indices 1 for volume 0 and 1.5 for volume 1 give 1.5 when entering and 1/1.5, about
    // 0.667, when leaving.
    return front > 0.0f ? behind / front : 1.0f;
}

ZephraContext* GlossyGlassBRDF::getNewContext(const ZephraContext& rc, int&, int doDiffuse) {
    if (doDiffuse == 2 || !enabled_) return nullptr;
    const RenderSettings& s = rc.settings();
    if (rc.rayDepth >= s.maxRefractionDepth || (refractColor_ * rc.rayWeight).sum() / 3.0f <= cutoff_ ||
        glossyBlockedForGI(rc) || !s.reflectionsOn)
        return nullptr;
    // ior_ is replaced per ray here, and setupContext and the depth-limit path in traceForward
    // read this value.
    ior_ = relativeIOR(rc);
    totalInternalReflection_ = 0;
    Vector n = rc.negateNormal ? -rc.normal : rc.normal;
    if (rc.rayDepth >= maxDepth_) {
        // At the depth limit the ray goes straight on, unbent.
        refraction_ = Refraction{rc.rayDir, rc.dDdx, rc.dDdy, false};
    } else {
        refraction_ = refractWithDifferentials(rc.rayDir, rc.dDdx, rc.dDdy, n, ior_);
        totalInternalReflection_ = refraction_.totalInternalReflection;
    }
    int flags = RAY_NO_CHANNELS | (totalInternalReflection_ ? RAY_REFLECT : RAY_REFRACT);
    ZephraContext* nrc = rc.newSpawnContext(SPAWN_SPECULAR, refractColor_, flags, refraction_.direction);
    if (!nrc) return nullptr;
    nrc->sampleProbability = parentProbability_;
    // frameA_ orients the cone of perturbed normals for glossy refraction, and frameB_ the cone
    // around the incoming ray for the index-1 case.
    frameA_ = TangentFrame::around(n);
    frameB_ = TangentFrame::around(rc.rayDir);
    return nrc;
}

Vector GlossyGlassBRDF::sampleCone(const TangentFrame& frame, float uc, float u2) const {
    float e = glossExponent_;
    // Cosine-power sampling: e = 0 gives cosTheta = uc, while e about 10.3 with uc 0.5 gives about
    // 0.94, a tight cone.
    float cosTheta = std::pow(uc, 1.0f / (e + 1.0f));
    float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    float phi = 2.0f * std::numbers::pi_v<float> * u2;
    return frame.toWorld(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
}

float GlossyGlassBRDF::setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int) {
    Vector t;
    if (glossExponent_ < 0.0f || totalInternalReflection_) {
        t = refraction_.direction;
        nrc.dDdx = refraction_.dDdx;
        nrc.dDdy = refraction_.dDdy;
    } else if (std::fabs(ior_ - 1.0f) <= 0.001f) {
        t = sampleCone(frameB_, uc, getDMCParam(nrc, 1));
        nrc.dDdx = rc.dDdx;
        nrc.dDdy = rc.dDdy;
        nrc.rayFlags |= RAY_GLOSSY;
    } else {
        Vector m = sampleCone(frameA_, uc, getDMCParam(nrc, 1));
        const Vector& d = rc.rayDir;
        t = d;
        if (rc.rayDepth < maxDepth_ && ior_ >= 1e-6f) {
            Vector k = cross(m, d);
            // Exiting means d runs along m; then the relative index multiplies the sine, and
            // otherwise it divides it.
            bool exiting = dot(d, m) >= 0.0f;
            // E.g. |k| 0.5 with ior_ 1.5 while entering gives s 0.333, c -0.943 and eta 0.667.
            float s = exiting ? k.length() * ior_ : k.length() / ior_;
            float c, eta;
            if (s < 1.0f) {
                c = std::sqrt(std::max(0.0f, 1.0f - s * s));
                if (!exiting) c = -c;
                eta = exiting ? ior_ : 1.0f / ior_;
            } else {
                // An exiting ray past the critical angle yields no sample.
                if (exiting) return 0.0f;
                c = -0.31224993f;
                eta = 1.0f / ior_;
            }
            t = normalize(m * c + cross(k, m) * eta);
        }
        // Glossy refraction reuses the sharp refraction's differentials.
        nrc.dDdx = refraction_.dDdx;
        nrc.dDdy = refraction_.dDdy;
        nrc.rayFlags |= RAY_GLOSSY;
    }
    nrc.setRay(rc.p, t, 0.0, 1e18);
    nrc.rayDir2 = t;
    return 1.0f;
}

void GlossyGlassBRDF::traceForward(ZephraContext& rc, int doDiffuse) {
    if (rc.rayDepth < maxDepth_) {
        BRDFSampler::traceForward(rc, doDiffuse);
        return;
    }
    Vector n = rc.negateNormal ? -rc.normal : rc.normal;
    // Uses the last relative index from getNewContext; total internal reflection here ends the
    // path with the depth-limit result.
    Refraction last = refractWithDifferentials(rc.rayDir, rc.dDdx, rc.dDdy, n, ior_);
    if (last.totalInternalReflection) {
        writeDepthLimitResult(rc, transparency_, getAlpha(rc, complement(transparency_)));
        return;
    }
    rc.result.transparency = transparency_;
    rc.result.alphaTransparency = transparency_;
    // The refraction channels are written only when getRenderChannels returns a set, i.e. when
    // channelsOn_ is set.
    rc.result.color = exitColor_ * refractColor_;
    rc.result.alpha = getAlpha(rc, complement(transparency_));
    if (rc.channelWriter) {
        if (const RenderChannelsInfo* ch = getRenderChannels()) {
            const Color values[3] = {rc.result.color, refractColor_, exitColor_};
            for (int i = 0; i < 3; ++i)
                if (ch->ids[i] != CHANNEL_NONE) rc.channelWriter->writeChannel(ch->ids[i], values[i]);
        }
    }
}

} // namespace ZephraUtils
