/*
 * Combines the per-closure shading models of one point into one layered sampler. reset empties the
 * list and append adds entries, growing the array in steps. getSideBRDF must then pick each
 * entry's one-sided model, because every query skips entries whose side model is null. Light
 * queries give each model its own copy of the incoming light and sum the replies, while passedOn
 * folds what passes through into the light handed on. setupContext chooses one layer per traced
 * sample by roulette over effective opacity.
 */
#include "shading/bsdf_list.h"

#include "platform/renderer/channel_writer.h"
#include "platform/renderer/context.h"

#include <algorithm>
#include <cstring>

namespace ZephraUtils {

namespace {

bool hasModel(const ListEntry& e) { return e.brdf != nullptr; }
// Also requires a total opacity of at least 1e-6, so fully transparent entries never enter the
// roulette.
bool takesPart(const ListEntry& e) { return e.brdf && e.opacity.sum() >= 1e-6f; }

} // namespace

GLSLBSDFList::~GLSLBSDFList() { delete[] entries_; }

// Entries past count_ are left untouched; append rewrites every field it relies on.
void GLSLBSDFList::reset(ZephraVolume* subsurfaceVolume, ZephraVolume* glassVolume) {
    count_ = 0;
    components_ = 0;
    hasExplicitTransparency_ = 0;
    transparency_ = Color(1.0f);
    hasRefraction_ = hasSubsurface_ = hasGlassVolume_ = 0;
    transparencyIsFinal_ = 1;
    side_ = 0;
    subsurfaceVolume_ = subsurfaceVolume;
    glassVolume_ = glassVolume;
}

void GLSLBSDFList::grow() {
    // Rounds up to the next multiple of kGrowthStep above count_: count 0 gives 100, count 100
    // gives 200.
    int newCapacity = (count_ / kGrowthStep + 1) * kGrowthStep;
    auto* grown = new ListEntry[newCapacity];
    // Only the live entries are copied; the old array came from new[] and is released with
    // delete[].
    std::copy(entries_, entries_ + count_, grown);
    delete[] entries_;
    entries_ = grown;
    capacity_ = newCapacity;
}

void GLSLBSDFList::append(ModelKind kind, BSDFSampler* bsdf, const ClosureParams& params, const Color& weight) {
    if (count_ == capacity_) grow();
    ListEntry& e = entries_[count_++];
    e.kind = kind;
    e.bsdf = bsdf;
    // brdf stays null until getSideBRDF runs, so a fresh entry counts as model-less.
    e.brdf = nullptr;
    e.color = params.color;
    e.transparency = params.transparency;
    // With transparency 0.25 in a channel, opacity is 0.75 there.
    e.opacity = complement(params.transparency);
    e.normal = params.normal;
    e.weight = weight;
    // A "transparent" closure states the surface's transparency outright,
    // whichever side of it the other closures were added on.
    if (!hasExplicitTransparency_) transparency_ *= params.transparency;
    ++components_;
}

// Once this is set, append stops multiplying record transparencies in; isFinal lets
// getTransparencyColor return this colour as it is.
void GLSLBSDFList::setTransparency(const Color& color, int isFinal) {
    transparency_ = color;
    hasExplicitTransparency_ = 1;
    transparencyIsFinal_ = isFinal;
}

BRDFSampler* GLSLBSDFList::getSideBRDF(int side) {
    side_ = side;
    // A null side model marks the entry model-less for this side; side_ is kept for traceForward's
    // refraction check.
    for (int i = 0; i < count_; ++i) entries_[i].brdf = entries_[i].bsdf->getSideBRDF(side);
    return this;
}

// What goes on of `light` once the entries answered a copy each and let
// `modelCopies` through between them. Every part passes once: an entry's own
// copy, the record transparency of an entry without a model on this side,
// the share of a "transparent" closure; and never more than arrived.
Color GLSLBSDFList::passedOn(const Color& light, const Color& modelCopies) const {
    // With no entries, the light passes scaled by the list transparency, which is white unless
    // setTransparency changed it.
    if (count_ == 0) return light * transparency_;
    Color passed = modelCopies;
    for (int i = 0; i < count_; ++i)
        if (!hasModel(entries_[i])) passed += light * entries_[i].transparency;
    if (hasExplicitTransparency_) passed += light * transparency_;
    // Capped per channel: light 1, model copies 0.6 and explicit transparency 0.5 sum to 1.1,
    // which is capped to 1.
    return {std::min(passed.r, light.r), std::min(passed.g, light.g), std::min(passed.b, light.b)};
}

// Sums the entries' replies to copies of `light`; what they let through goes on as `light`.
template <class Reply>
Color GLSLBSDFList::layered(Color& light, Reply reply) {
    Color result, passed;
    for (int i = 0; i < count_; ++i) {
        if (!hasModel(entries_[i])) continue;
        // Each model receives its own copy because its reply scales the copy by what it lets
        // through.
        Color copy = light;
        result += reply(*entries_[i].brdf, copy);
        passed += copy;
    }
    light = passedOn(light, passed);
    return result;
}

Color GLSLBSDFList::getDiffuseResponse(Color& light) {
    return layered(light, [](BRDFSampler& b, Color& c) { return b.getDiffuseResponse(c); });
}

Color GLSLBSDFList::getLightResponse(Color& light) {
    return layered(light, [](BRDFSampler& b, Color& c) { return b.getLightResponse(c); });
}

Vector GLSLBSDFList::getDiffuseNormal(const ZephraContext& rc) {
    Vector sum;
    for (int i = 0; i < count_; ++i) {
        // Each normal is weighted by its colour's largest component, so entries with black colour
        // add nothing.
        float m = entries_[i].color.maxComponent();
        if (m > 0.0f) sum += entries_[i].normal * m;
    }
    float len = sum.length();
    // The test holds essentially only for a zero-length sum. In that case the context normal is
    // used, normalised unless it is degenerate as well.
    if (1e18f * len <= sum.maxAbsComponent()) {
        Vector n = rc.normal;
        float nl = n.length();
        return 1e18f * nl <= n.maxAbsComponent() ? n : n / nl;
    }
    return sum / len;
}

Color GLSLBSDFList::evaluate(const ZephraContext& rc, const Vector& direction, Color& light, Color& origLight,
                             float probLight, int flags) {
    Color result, passed, passedOrig;
    for (int i = 0; i < count_; ++i) {
        if (!hasModel(entries_[i])) continue;
        Color copy = light, origCopy = origLight;
        result += entries_[i].brdf->evaluate(rc, direction, copy, origCopy, probLight, flags);
        passed += copy;
        passedOrig += origCopy;
    }
    light = passedOn(light, passed);
    // The original light goes through the same layering separately from the current light.
    origLight = passedOn(origLight, passedOrig);
    return result;
}

Color GLSLBSDFList::getTransparencyColor(const ZephraContext& rc) {
    if (hasExplicitTransparency_ && transparencyIsFinal_) return transparency_;
    Color weights, opacity;
    for (int i = 0; i < count_; ++i) {
        const ListEntry& e = entries_[i];
        weights += e.weight;
        // Opacity is each model's opacity weighted by its entry weight, plus the missing weight
        // complement(weights). Example: one weight 0.5 with a model transparency of 1 gives
        // opacity 0 + 0.5, so transparency is 0.5.
        if (hasModel(e)) opacity += e.weight * complement(e.brdf->getTransparencyColor(rc));
    }
    opacity += complement(weights);
    // An explicit transparency that is not final scales the opacity by its own opacity.
    if (hasExplicitTransparency_) opacity *= complement(transparency_);
    return complement(opacity);
}

Color GLSLBSDFList::getColor(const ZephraContext&, const Color& c) { return c; }

Color GLSLBSDFList::getAlpha(const ZephraContext& rc, const Color&) {
    return complement(getTransparencyColor(rc));
}

ZephraContext* GLSLBSDFList::getNewContext(const ZephraContext& rc, int& samplerID, int doDiffuse) {
    // Walks from the last entry back to the first, and the first non-null context wins.
    for (int i = count_ - 1; i >= 0; --i) {
        const ListEntry& e = entries_[i];
        if (!hasModel(e) || e.opacity.sum() <= 1e-6f) continue;
        if (ZephraContext* nrc = e.brdf->getNewContext(rc, samplerID, doDiffuse)) return nrc;
    }
    return nullptr;
}

// Layer roulette: each layer is chosen with the probability of its effective
// opacity; a layer passed over leaves the sample number uniform for the next.
float GLSLBSDFList::setupContext(const ZephraContext& rc, ZephraContext& nrc, float uc, int doDiffuse) {
    Color accumulated(1.0f);
    float u = uc;
    for (int i = 0; i < count_; ++i) {
        const ListEntry& e = entries_[i];
        if (!takesPart(e)) continue;
        // w is the layer's effective opacity. p = P/(P+Q) lies in [0,1]; a grey w of 0.3 gives P
        // 0.3, Q 0.7, p 0.3.
        Color w = e.opacity * complement(e.brdf->getTransparencyColor(rc));
        float P = w.maxComponent();
        float Q = complement(w).maxComponent();
        float p = P / (Q + P);
        if (p > u) {
            // u/p rescales the sample number onto [0,1) for the chosen layer.
            float r = e.brdf->setupContext(rc, nrc, u / p, doDiffuse);
            if (r != 0.0f) {
                // The weight carries the transmission of the layers passed over and this layer's
                // opacity, divided by its chance p.
                nrc.rayWeight *= accumulated * e.opacity / p;
                return r;
            }
            // A layer that declines (r == 0) leaves u and accumulated unchanged for the next
            // layer.
            continue;
        }
        // Passing a layer multiplies in its transmission and divides by 1-p; u is remapped, so p =
        // 0.3 and u = 0.65 give u = 0.5.
        accumulated *= complement(w);
        // When p is 1, p > u always held, so the guard only prevents division by zero.
        if (p != 1.0f) {
            accumulated /= (1.0f - p);
            u = (u - p) / (1.0f - p);
        }
    }
    return 0.0f;
}

void GLSLBSDFList::traceForward(ZephraContext& rc, int doDiffuse) {
    // Refraction seen from side 1 yields a black, fully transparent result with no layer traced.
    if (hasRefraction_ && side_ == 1) {
        rc.result.color = Color();
        rc.result.alpha = Color();
        rc.result.transparency = Color(1.0f);
        rc.result.alphaTransparency = Color(1.0f);
        return;
    }
    // The models write their channels to a scratch buffer merged into the
    // renderer's after each one. A render without channels has no writer,
    // and the buffer (a few hundred bytes to clear) is then not made: it
    // lives only in the branch that needs it.
    ChannelWriter* own = rc.channelWriter;
    // The current model is saved here and restored after the loop, because each layer sets it to
    // itself.
    BRDFSampler* savedCurrent = rc.currentBRDF;
    Color colorSum, alphaSum;
    auto traceLayers = [&](ChannelBuffer* scratch) {
        for (int i = 0; i < count_; ++i) {
            if (!hasModel(entries_[i])) continue;
            // Each layer starts from a cleared result so that only its own colour and alpha are
            // summed.
            rc.clear();
            if (scratch) scratch->beginComponent();
            rc.currentBRDF = entries_[i].brdf;
            entries_[i].brdf->traceForward(rc, doDiffuse);
            rc.result.transparency = Color(1.0f);
            if (scratch) {
                scratch->mergeInto(*own);
                scratch->reset();
            }
            colorSum += rc.result.color;
            alphaSum += rc.result.alpha;
        }
    };
    if (own) {
        // scratch lives only in this block; rc.channelWriter points at it during traceLayers and
        // is set back to own before the buffer goes away.
        ChannelBuffer scratch;
        rc.channelWriter = &scratch;
        traceLayers(&scratch);
    } else {
        traceLayers(nullptr);
    }
    rc.currentBRDF = savedCurrent;
    rc.channelWriter = own;
    rc.result.color = colorSum;
    rc.result.alpha = alphaSum;
    rc.result.transparency = transparency_;
    rc.result.alphaTransparency = transparency_;
    rc.result.alpha = complement(transparency_);
}

// The list reports no samples, render channels or sub-models of its own.
int GLSLBSDFList::getNumSamples(const ZephraContext&, int) { return 0; }
RenderChannelsInfo* GLSLBSDFList::getRenderChannels() { return nullptr; }
int GLSLBSDFList::getNumSubBRDFs() { return 0; }
BRDFSampler* GLSLBSDFList::getSubBRDF(int, Color&) { return nullptr; }

Color GLSLBSDFList::getSelfIllumination(const ZephraContext& rc) {
    Color sum;
    for (int i = 0; i < count_; ++i)
        if (hasModel(entries_[i])) sum += entries_[i].brdf->getSelfIllumination(rc);
    return sum;
}

ZephraVolume* GLSLBSDFList::getVolume(const ZephraContext&) {
    // Subsurface takes precedence over refraction when both are marked.
    if (hasSubsurface_) return subsurfaceVolume_;
    if (hasRefraction_) return glassVolume_;
    return nullptr;
}

} // namespace ZephraUtils
