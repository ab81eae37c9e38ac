#pragma once
// ZephraOSLTex: the OSL texture map. Its colour is a chosen colour output of
// the shader, its alpha a chosen float output, evaluated at the texture
// coordinates its UV generator gives the shading point.
#include "platform/host/mapsampler.h"
#include "platform/host/texmap.h"
#include "plugin/render_result_cache.h"
#include "plugin/skeleton_texmap.h"
#include "plugin/thread_slot_table.h"

template <>
ClassDesc2* SkeletonTexmap<Texmap, 1>::classDescriptor();
template <>
const MCHAR* SkeletonTexmap<Texmap, 1>::className();
template <>
FPInterfaceDesc* PluginTraits<1>::accessorDesc();

class ZephraOSLTex : public SkeletonTexmap<Texmap, 1> {
public:
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    void GetUVTransform(Matrix3& uvtrans) override { uvtrans.IdentityMatrix(); }
    UVGen* GetTheUVGen() override { return uvGen(); }
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return SkeletonTexmap::GetInterface(id); }
    void Update(TimeValue t, Interval& valid) override;

    // The texture at (u, v) of sc with the footprint (du, dv): what the UV
    // generator's sampler answers.
    AColor sampleAt(ShadeContext& sc, float u, float v, float du, float dv);

    // Clamps a result to what clamp_shader_result allows: colour channels to
    // 0 .. limit, alpha channels to 0 .. 1; NaN becomes 0.
    static void clampShaderResult(float colour[3], float alpha[3], float limit);

    // Outside the renderer: the slot table of threads that called.
    const ThreadSlotTable& threadSlots() const { return threadSlots_; }
    // Inside the renderer: the result cache of a render thread, or null.
    const RenderResultCache* renderCache(int thread) const;

protected:
    void prepareThreadStorage(const RenderCall& call) override;
    int outsideSlotCount() const override;

private:
    // A cache per render thread, on cache lines of their own.
    struct alignas(64) ThreadCache {
        RenderResultCache cache;
    };

    ThreadSlotTable threadSlots_;
    std::vector<ThreadCache> renderCaches_;
};

// The sampler a UV generator calls with the coordinates it mapped a point to.
class ZephraOSLTexmapSampler final : public MapSampler {
public:
    explicit ZephraOSLTexmapSampler(ZephraOSLTex& texture) : texture_(texture) {}
    AColor Sample(ShadeContext& sc, float u, float v) override { return texture_.sampleAt(sc, u, v, 0.0f, 0.0f); }
    AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) override {
        return texture_.sampleAt(sc, u, v, du, dv);
    }

private:
    ZephraOSLTex& texture_;
};

extern template class SkeletonTexmap<Texmap, 1>;
