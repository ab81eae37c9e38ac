/*
 * Implements ZephraContext, the per-shading-point state. init resets a context to a fresh camera
 * ray, and setRay then fills in its extent. newSpawnContext and newSameContext take children from
 * the sequence's pool and fill them through initSpawnContext; releaseContext hands them back. A
 * stack of up to eight open volumes is copied into each child and gives the relative IOR at a
 * surface. evalBSDF shades a hit by choosing a side BRDF, letting it trace secondary rays or, at
 * the depth limit, only emit, and then adding the direct light from the sequence.
 */
#include "platform/renderer/context.h"

#include "platform/renderer/bsdf_sampler.h"
#include "platform/renderer/brdf_sampler.h"
#include "platform/renderer/channel_writer.h"
#include "platform/renderer/render_channels.h"
#include "platform/renderer/render_sequence.h"
#include "platform/renderer/sample_stream.h"
#include "platform/renderer/volume.h"

#include <iterator>

namespace ZephraUtils {

const RenderSettings& defaultRenderSettings() {
    // A function-local static, built once on first use and shared by every caller as the same
    // default-constructed settings.
    static const RenderSettings settings;
    return settings;
}

const RenderSettings& ZephraContext::settings() const {
    // Contexts without frame data, or whose frame has no sequence data, read the defaults.
    return frameData && frameData->sequenceData ? frameData->sequenceData->settings : defaultRenderSettings();
}

// Each call uses up one dimension of the stream: the first call reads dimension 0, the next 1.
// sampleDim is mutable, so const contexts can draw numbers too.
float ZephraContext::nextRandom() const { return sampleAt(sampleSeed, sampleDim++); }

void ZephraContext::init(const FrameData* fd, ThreadData* td) {
    // Everything back to a fresh camera ray, keeping only frame and thread.
    ZephraContext fresh;
    // The sequence comes from the new frame data, while the lighting engine is saved from this
    // context because the reset below would clear it.
    RenderSequence* seq = fd ? fd->sequence : nullptr;
    LightingEngine* engine = lightingEngine;
    // Assigns through the base type, so only ZephraContext's own members are reset to their
    // defaults.
    static_cast<ZephraContext&>(*this) = fresh;
    frameData = fd;
    threadData = td;
    sequence = seq;
    lightingEngine = engine;
    rayFlags = RAY_CAMERA;
}

void ZephraContext::setRayResult(const RayResult& r) { result = r; }

void ZephraContext::releaseContext() {
    if (sequence)
        sequence->releaseContext(this);
}

void ZephraContext::clear() { result = RayResult{}; }

void ZephraContext::setRay(const VectorD& org, const Vector& dir, double minDist, double maxDist) {
    origin = org;
    rayDir = dir;
    rayDir2 = dir;
    tMin = minDist;
    tMax = maxDist;
}

ZephraContext* ZephraContext::newSameContext() const {
    // Null when there is no sequence or when its pool hands out nothing.
    ZephraContext* nrc = sequence ? sequence->acquireContext(*this) : nullptr;
    if (!nrc)
        return nullptr;
    ZephraContext* keepParent = const_cast<ZephraContext*>(this);
    // initSpawnContext counts the child as one ray deeper; the lines below put depth, bounces,
    // differentials and sample probability back to this context's values.
    nrc->initSpawnContext(*this, rayType, Color(1.0f), rayFlags, rayDir);
    // Same ray, same depth: only the origin moves to this hit.
    nrc->rayDepth = rayDepth;
    nrc->bounces = bounces;
    nrc->dDdx = dDdx;
    nrc->dDdy = dDdy;
    nrc->sampleProbability = sampleProbability;
    nrc->parent = keepParent;
    return nrc;
}

ZephraContext* ZephraContext::newSpawnContext(int kind, const Color& weight, int flags, const Vector& dir) const {
    ZephraContext* nrc = sequence ? sequence->acquireContext(*this) : nullptr;
    if (nrc)
        nrc->initSpawnContext(*this, kind, weight, flags, dir);
    return nrc;
}

Color ZephraContext::evalLight(BRDFSampler& brdf, int flags) const {
    return sequence ? sequence->evalLight(*this, brdf, flags) : Color();
}

GBufferFragment* ZephraContext::getGBufferFragment() { return nullptr; }

void ZephraContext::openVolume(ZephraVolume* volume, int enter) {
    if (enter) {
        // With eight volumes already open, entering is ignored, and a later leave of that volume
        // finds nothing to remove.
        if (volumeCount < int(std::size(volumes)))
            volumes[volumeCount++] = volume;
        return;
    }
    // Leave the innermost occurrence of this volume.
    for (int i = volumeCount - 1; i >= 0; --i) {
        if (volumes[i] == volume) {
            for (int j = i; j + 1 < volumeCount; ++j)
                volumes[j] = volumes[j + 1];
            --volumeCount;
            return;
        }
    }
}

ZephraVolume* ZephraContext::currentVolume(int otherSide) {
    ZephraVolume* inside = volumeCount > 0 ? volumes[volumeCount - 1] : nullptr;
    if (!otherSide)
        return inside;
    // Leaving through the back steps out one level; entering from the front
    // steps into the volume of the surface that was hit.
    if (backSide != negateNormal)
        return volumeCount > 1 ? volumes[volumeCount - 2] : nullptr;
    return hitVolume;
}

float ZephraContext::getRelativeIOR() {
    ZephraVolume* here = currentVolume(0);
    ZephraVolume* there = currentVolume(1);
    // The same volume on both sides gives 1, whatever its IOR.
    if (here == there)
        return 1.0f;
    float a = here ? here->getIOR() : 1.0f;
    float b = there ? there->getIOR() : 1.0f;
    // A missing volume counts as IOR 1. Inside glass of 1.5 leaving to air gives 1.5 / 1 = 1.5,
    // and entering it from air gives 1 / 1.5, about 0.667. A non-positive IOR on the other side
    // gives 1.
    return b > 0.0f ? a / b : 1.0f;
}

int ZephraContext::isFilteringRequired() { return (rayFlags & RAY_CAMERA) ? 1 : 0; }

void ZephraContext::flipNormal() {
    normal = -normal;
    gnormal = -gnormal;
    // Toggling the flag keeps currentVolume's side test right after the normals are turned.
    negateNormal = !negateNormal;
}

void ZephraContext::initSpawnContext(const ZephraContext& from, int kind, const Color& weight, int flags,
                                     const Vector& dir) {
    // The child's ray starts at the parent's hit point and runs from 0 to 1e18.
    origin = from.p;
    rayDir = dir;
    rayDir2 = dir;
    dDdx = from.dDdx;
    dDdy = from.dDdy;
    tMin = 0.0;
    tMax = 1e18;
    hitDistance = 0.0;
    rayFlags = uint32_t(flags);
    rayType = kind;
    rayDepth = from.rayDepth + 1;
    // Only rays flagged RAY_GI count as a diffuse bounce.
    bounces = from.bounces + ((flags & RAY_GI) ? 1 : 0);
    mode = MODE_SURFACE;
    rayWeight = weight;
    pathWeight = from.pathWeight;
    sampleProbability = SPECULAR_PROBABILITY;
    rayParamFlags = 0;
    inherited = 0;
    p = from.p;
    dPdx = from.dPdx;
    dPdy = from.dPdy;
    normal = from.normal;
    gnormal = from.gnormal;
    origNormal = from.origNormal;
    backSide = 0;
    negateNormal = 0;
    flipHandedness = 0;
    faceIndex = 0;
    uvw[0] = uvw[1] = Vector();
    dPdu = dPdv = Vector();
    instance = nullptr;
    material = nullptr;
    uvwProvider = nullptr;
    result = RayResult{};
    channelWriter = nullptr;
    lightingEngine = from.lightingEngine;
    currentBRDF = nullptr;
    reflectionMultiplier = from.reflectionMultiplier;
    cacheMode = from.cacheMode;
    shadingKey = 0;
    counters[0] = counters[1] = 0;
    frameData = from.frameData;
    threadData = from.threadData;
    sequence = from.sequence;
    parent = const_cast<ZephraContext*>(&from);
    // Pre-increments the parent's mutable spawn counter, so the first child hashes with 1 and the
    // second with 2, and each gets its own random stream.
    sampleSeed = hashCombine(from.sampleSeed, ++from.spawnCount);
    sampleDim = 0;
    spawnCount = 0;
    // The stack is copied, so openVolume on the child leaves the parent's stack as it was.
    for (int i = 0; i < from.volumeCount; ++i)
        volumes[i] = from.volumes[i];
    volumeCount = from.volumeCount;
    environmentOverride = from.environmentOverride;
    hitVolume = nullptr;
    tracksVolumes = from.tracksVolumes;
    transparencyDepth = 0;
    diffuseLightingValid = 0;
    shadeData = nullptr;
    shadeDataValue = 0;
}

void ZephraContext::setEnvironmentOverride(const Color* color) { environmentOverride = color; }

void ZephraContext::evalBSDF(BSDFSampler& bsdf, int flags) {
    (void)flags;
    // A surface that bounds a volume (glass) is shaded from its front even from
    // inside: its models refract about the normal as the renderer turned it.
    int side = backSide && !bsdf.getVolume(*this) ? 1 : 0;
    BRDFSampler* brdf = bsdf.getSideBRDF(side);
    if (!brdf) {
        // No BRDF on that side: the result becomes colour 0, transparency 1, and no light is
        // added.
        clear();
        return;
    }
    currentBRDF = brdf;
    diffuseLightingValid = 0;
    const RenderSettings& s = settings();
    // At the depth limit, transparency t = (0.25, 0.25, 0.25) gives the alpha call an opacity of
    // 0.75, and the colour is only self-illumination.
    if (rayDepth >= s.maxDepth) {
        // No further rays: what the surface emits and the lights it sees.
        Color t = brdf->getTransparencyColor(*this);
        result.transparency = t;
        result.alphaTransparency = t;
        result.alpha = brdf->getAlpha(*this, complement(t));
        result.color = brdf->getSelfIllumination(*this);
    } else {
        brdf->traceForward(*this, 1);
    }
    // Shadow rays skip direct light. Otherwise the light is added to the result and also written
    // to the lighting channel when a writer is attached.
    if (!(rayFlags & RAY_SHADOW)) {
        Color direct = evalLight(*brdf, EVAL_DIFFUSE | EVAL_GLOSSY);
        result.color += direct;
        if (channelWriter)
            channelWriter->writeChannel(CHANNEL_LIGHTING, direct);
    }
    // currentBRDF is set only while evalBSDF runs.
    currentBRDF = nullptr;
}

} // namespace ZephraUtils
