/*
 * Evaluates the OSL texture for host calls. EvalColor hands a sampler to the UV generator, which
 * calls sampleAt with the mapped coordinates. sampleAt prepares the render storage, picks a thread
 * slot, writes that slot's coordinate record and runs the shader. It can clamp the result and
 * keeps results per render thread in caches. prepareThreadStorage resets the slot table and
 * rebuilds the caches, and Update empties them.
 */
#include "plugin/zephra_osl_tex.h"

#include <cmath>

#include "platform/host/uvgen.h"
#include "platform/renderer/ray_flags.h"
#include "platform/renderer/render_threads.h"
#include "platform/renderer/zephra_interface.h"
#include "plugin/class_descs.h"
#include "plugin/skeleton_texmap_persistence.h"

template <>
ClassDesc2* SkeletonTexmap<Texmap, 1>::classDescriptor() {
    return GetZephraOSLTexDesc();
}

template <>
const MCHAR* SkeletonTexmap<Texmap, 1>::className() {
    return L"ZephraOSLTex";
}

template class SkeletonTexmap<Texmap, 1>;

namespace {

// Whether the renderer lets this point's result be cached, and where.
bool cacheEntryOf(const ZephraUtils::ZephraContext& rc, std::uint64_t& entry) {
    if (rc.cacheMode == 0 || (rc.rayFlags & ZephraUtils::RAY_NO_CACHE))
        return false;
    // An index at or past kMaxEntries has no entry, so the result is not cached.
    entry = RenderResultCache::entryIndex(rc.cacheMode, rc.counters[0], rc.counters[1]);
    return entry < RenderResultCache::kMaxEntries;
}

// 0 for NaN and anything not above 0, `limit` from there up.
float clampChannel(float x, float limit) {
    // This test is also false for NaN, so NaN maps to 0.
    if (!(x > 0.0f))
        return 0.0f;
    return limit <= x ? limit : x;
}

} // namespace

AColor ZephraOSLTex::EvalColor(ShadeContext& sc) {
    UVGen* gen = uvGen();
    if (!gen)
        return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    ZephraOSLTexmapSampler sampler(*this);
    return gen->EvalUVMap(sc, &sampler, FALSE);
}

float ZephraOSLTex::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
}

Point3 ZephraOSLTex::EvalNormalPerturb(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    // Maps each channel from [0, 1] to [-1, 1]. A mid-grey 0.5 gives no perturbation.
    return Point3(2.0f * c.r - 1.0f, 2.0f * c.g - 1.0f, 2.0f * c.b - 1.0f);
}

void* ZephraOSLTex::GetInterface(ULONG id) {
    if (id == ULONG(ZephraUtils::EXT_UVWGEN))
        return static_cast<ZephraUtils::UVWGenInterface*>(&uvwGenerator());
    return SkeletonTexmap::GetInterface(id);
}

void ZephraOSLTex::Update(TimeValue t, Interval& valid) {
    SkeletonTexmap::Update(t, valid);
    // Cached results were computed from the earlier parameters, so they are dropped.
    renderCaches_.clear();
}

void ZephraOSLTex::clampShaderResult(float colour[3], float alpha[3], float limit) {
    for (int i = 0; i < 3; ++i) {
        colour[i] = clampChannel(colour[i], limit);
        alpha[i] = clampChannel(alpha[i], 1.0f);
    }
}

int ZephraOSLTex::outsideSlotCount() const { return ZephraUtils::getMaxRenderThreads(); }

void ZephraOSLTex::prepareThreadStorage(const RenderCall& call) {
    // Every preparation frees all outside slots, so callers claim them again.
    threadSlots_.reset(outsideSlotCount());
    if (!call.insideRenderer())
        return;
    renderCaches_.clear();
    // One cache for each render thread, indexed by the thread's index.
    renderCaches_.resize(std::size_t(call.threads));
    for (ThreadCache& c : renderCaches_)
        c.cache.clear();
}

const RenderResultCache* ZephraOSLTex::renderCache(int thread) const {
    return thread >= 0 && thread < int(renderCaches_.size()) ? &renderCaches_[std::size_t(thread)].cache : nullptr;
}

AColor ZephraOSLTex::sampleAt(ShadeContext& sc, float u, float v, float du, float dv) {
    AColor result(0.0f, 0.0f, 0.0f, 1.0f);
    if (const ULONG gbuf = GetGBufID())
        sc.SetGBufferID(int(gbuf));
    if (renderShaderFileType() == kNoShaderFile || (previewOff() && inMaterialEditor()))
        return result;

    const RenderCall call = detectRenderCall(sc);
    ensureRenderPrepared(call);

    int slot = -1;
    RenderResultCache* cache = nullptr;
    std::uint64_t entry = 0;
    if (call.insideRenderer()) {
        slot = call.rc->threadIndex();
        // The cache is checked before the slot is limited. A thread index past renderThreadCount
        // can still get a cached hit, but it never runs the shader.
        if (slot >= 0 && slot < int(renderCaches_.size()) && cacheEntryOf(*call.rc, entry)) {
            cache = &renderCaches_[std::size_t(slot)].cache;
            if (const CachedColour* hit = cache->find(entry, call.rc->shadingKey))
                return AColor(hit->r, hit->g, hit->b, hit->a);
        }
        // The per-thread storage covers only the first renderThreadCount slots.
        if (slot >= renderThreadCount())
            slot = -1;
    } else if (const int claimed = threadSlots_.slotOfCurrentThread(); claimed >= 0) {
        // Outside threads use the slots after the render threads. With 8 render threads, claimed
        // entry 2 becomes slot 10.
        slot = renderThreadCount() + claimed;
    }
    // A call without a slot runs nothing: its storage would be another thread's.
    if (slot < 0)
        return result;

    // The shader reads its coordinates through the generator's record for this slot, so the record
    // is set first.
    uvwGenerator().setThreadRecord({u, v, du, dv}, slot);
    float colour[3], alpha[3];
    if (call.insideRenderer())
        executeShader(*call.rc, colour, alpha);
    else
        executeAtUV(u, v, du, dv, slot, colour, alpha, &sc);
    if (clampResult())
        clampShaderResult(colour, alpha, clampLimit());
    // Alpha is the mean of the three alpha channels.
    result = AColor(colour[0], colour[1], colour[2], (alpha[0] + alpha[1] + alpha[2]) * 0.33333334f);
    // A cache is set only inside the renderer when the point is cacheable and missed.
    if (cache)
        cache->store(entry, call.rc->shadingKey, {result.r, result.g, result.b, result.a});
    return result;
}
