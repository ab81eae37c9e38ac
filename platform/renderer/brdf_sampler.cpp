/*
 * Gives BRDFSampler its default answers: nearly every virtual returns a neutral value (black,
 * zero, null, or its input unchanged), so a model that overrides nothing adds no light.
 * traceForward is the default that does real work. It asks getNewContext for a child context, runs
 * getNumSamples stratified samples through setupContext and the sequence's traceRay, and averages
 * them into rc's result and render channels. The static helpers serve the renderer core: sample
 * numbers from a context's seed, transparency clamping, moving glossy reflection into GI, and
 * reflected ray differentials.
 */
#include "platform/renderer/brdf_sampler.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/context.h"
#include "platform/renderer/render_channels.h"
#include "platform/renderer/render_sequence.h"
#include "platform/renderer/sample_stream.h"

#include <algorithm>

namespace ZephraUtils {

Color BRDFSampler::getDiffuseResponse(Color&) { return {}; }
Vector BRDFSampler::getDiffuseNormal(const ZephraContext& rc) { return rc.normal; }
Color BRDFSampler::getLightResponse(Color&) { return {}; }
Color BRDFSampler::evaluate(const ZephraContext&, const Vector&, Color&, Color&, float, int) { return {}; }
void BRDFSampler::multiplyLight(float) {}
void BRDFSampler::lightFinished(int) {}
int BRDFSampler::getUseIrradianceMap() { return 0; }
int BRDFSampler::getNumSamples(const ZephraContext&, int) { return 0; }
Color BRDFSampler::getTransparencyColor(const ZephraContext&) { return {}; }
Color BRDFSampler::getColor(const ZephraContext&, const Color& c) { return c; }
Color BRDFSampler::getAlpha(const ZephraContext& rc, const Color&) { return complement(getTransparencyColor(rc)); }
ZephraContext* BRDFSampler::getNewContext(const ZephraContext&, int&, int) { return nullptr; }
float BRDFSampler::setupContext(const ZephraContext&, ZephraContext&, float, int) { return 0.0f; }
RenderChannelsInfo* BRDFSampler::getRenderChannels() { return nullptr; }
int BRDFSampler::getNumSubBRDFs() { return 0; }
BRDFSampler* BRDFSampler::getSubBRDF(int, Color&) { return nullptr; }
Color BRDFSampler::getSelfIllumination(const ZephraContext&) { return {}; }

void BRDFSampler::evalPdfs(const Vector&, float& pdfDiffuse, float& pdfGlossy, int) {
    pdfDiffuse = 0.0f;
    pdfGlossy = 0.0f;
}

BRDFSampler* BRDFSampler::chooseRandomSubBRDF(float&, float& probability, Color&, int) {
    probability = 0.0f;
    return nullptr;
}

// Draws getNumSamples rays (at least one, at most the renderer's limit per
// shading point) through getNewContext and setupContext and averages what
// they bring back, each weighted by its ray weight and filtered by getColor.
void BRDFSampler::traceForward(ZephraContext& rc, int doDiffuse) {
    // The result is filled before any sampling, so an early return still leaves a black colour
    // with this transparency and alpha.
    const Color t = getTransparencyColor(rc);
    rc.result.color = Color();
    rc.result.transparency = t;
    rc.result.alphaTransparency = t;
    rc.result.alpha = getAlpha(rc, complement(t));

    int samplerID = 0;
    ZephraContext* nrc = getNewContext(rc, samplerID, doDiffuse);
    if (!nrc)
        return;
    // At least one sample keeps the later division by n nonzero. A cap of zero or less means no
    // limit; for example, 16 samples asked with a cap of 8 gives 8.
    int n = std::max(1, getNumSamples(rc, doDiffuse));
    const int cap = rc.settings().maxSecondarySamples;
    if (cap > 0)
        n = std::min(n, cap);

    // setupContext may change weight, flags and probability: each sample starts afresh.
    const Color weight = nrc->rayWeight;
    const uint32_t flags = nrc->rayFlags;
    const float probability = nrc->sampleProbability;
    Color sum, filter, raw;
    for (int i = 0; i < n; ++i) {
        nrc->rayWeight = weight;
        nrc->rayFlags = flags;
        nrc->sampleProbability = probability;
        nrc->clear();
        // Stratifies: sample i takes a number in [i/n, (i+1)/n). For example, n = 4, i = 2 and
        // jitter 0.5 give 0.625. The clamp keeps the value under 1.
        const float uc = std::min((float(i) + getDMCParam(*nrc, 0)) / float(n), 0.99999994f);
        // A rejected sample still counts in n, so it darkens the average.
        if (setupContext(rc, *nrc, uc, doDiffuse) == 0.0f)
            continue;
        if (rc.sequence)
            rc.sequence->traceRay(*nrc, 1);
        sum += nrc->rayWeight * getColor(rc, nrc->result.color);
        filter += nrc->rayWeight;
        raw += nrc->result.color;
    }
    rc.result.color = sum / float(n);
    nrc->releaseContext();
    if (rc.channelWriter)
        if (RenderChannelsInfo* ch = getRenderChannels()) {
            // Channel slots 0 to 2 get the final colour, the mean ray weight and the mean
            // unfiltered colour; slots set to CHANNEL_NONE are skipped.
            const Color values[3] = {rc.result.color, filter / float(n), raw / float(n)};
            for (int k = 0; k < 3; ++k)
                if (ch->ids[k] != CHANNEL_NONE)
                    rc.channelWriter->writeChannel(ch->ids[k], values[k]);
        }
}

float BRDFSampler::getDMCParam(ZephraContext& nrc, int dim) {
    // sampleDim is post-incremented, so each call on the same context reads the next position of
    // the stream.
    return sampleAt(hashCombine(nrc.sampleSeed, uint64_t(dim)), nrc.sampleDim++);
}

int BRDFSampler::adjustTransparency(const ZephraContext&, Color& transparency) {
    // Each component clamps to [0, 1]; a component of 1.2 becomes 1, and the call then returns 1.
    const Color clamped = clamp(transparency, 0.0f, 1.0f);
    const bool changed = !(clamped == transparency);
    transparency = clamped;
    return changed ? 1 : 0;
}

int BRDFSampler::adjustReflectColorForGI(const ZephraContext& rc, Color& reflectColor, Color& giColor) {
    // GI rays that should not see glossy reflections get them as diffuse light instead.
    if (!(rc.rayFlags & RAY_GI) || rc.settings().glossyForGIRays)
        return 0;
    giColor += reflectColor;
    reflectColor = Color();
    return giColor.isBlack() ? 0 : 1;
}

void BRDFSampler::setReflectDerivs(const ZephraContext& rc, ZephraContext& nrc, const Vector& dir, double minDist,
                                   double maxDist) {
    // Reflect the parent's differentials about the half vector of the bounce.
    Vector h = dir - rc.rayDir;
    if (h.lengthSqr() > 0.0f)
        h = normalize(h);
    nrc.dDdx = rc.dDdx - h * (2.0f * dot(rc.dDdx, h));
    nrc.dDdy = rc.dDdy - h * (2.0f * dot(rc.dDdy, h));
    // Position differentials and the distance limits pass through unchanged.
    nrc.dPdx = rc.dPdx;
    nrc.dPdy = rc.dPdy;
    nrc.tMin = minDist;
    nrc.tMax = maxDist;
}

} // namespace ZephraUtils
