#pragma once
// A shading point without a scene: one render thread, renderer settings, a
// context pool for spawned rays and a lighting engine with fixed answers.
#include "shading/shading_model_pools.h"

#include "platform/renderer/context.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/lighting_engine.h"
#include "platform/renderer/render_sequence.h"

#include <array>

namespace shading_test {

using namespace ZephraUtils;

// Hands out spawned contexts from a fixed array; traces nothing.
class ContextPoolSequence : public RenderSequence {
public:
    int traceRay(ZephraContext&, int) override { return 0; }
    void computeEnvironment(ZephraContext&) override {}
    Color evalLight(const ZephraContext&, BRDFSampler&, int) override { return {}; }
    ZephraContext* acquireContext(const ZephraContext&) override {
        for (int i = 0; i < int(contexts.size()); ++i)
            if (!used[i]) {
                used[i] = true;
                return &contexts[i];
            }
        return nullptr;
    }
    void releaseContext(ZephraContext* rc) override { used[rc - contexts.data()] = false; }
    PluginInterface* getInterface(int id) override { return id == EXT_EMISSION_SUPPRESSION ? suppression : nullptr; }

    std::array<ZephraContext, 8> contexts;
    std::array<bool, 8> used{};
    PluginInterface* suppression = nullptr;
};

class FixedLighting : public LightingEngine {
public:
    Color getDiffuseLighting(const ZephraContext&) override { return diffuse; }
    int getLightSampling(const ZephraContext&) override { return lightSampling; }
    Color diffuse{1, 1, 1};
    int lightSampling = 0;
};

struct ShadingFixture {
    SequenceData sequenceData;
    FrameData frameData;
    ThreadData threadData;
    ContextPoolSequence sequence;
    FixedLighting lighting;
    ZephraContext rc;
    ShadingModelPools pools;

    ShadingFixture() {
        frameData.sequenceData = &sequenceData;
        frameData.sequence = &sequence;
        rc.init(&frameData, &threadData);
        rc.lightingEngine = &lighting;
        pools.initPools(1, -1);
        view(Vector(0, 0, -1), Vector(0, 0, 1));
    }

    // A ray arriving along `rayDir` at a surface with normal `normal` (both
    // normals equal, turned toward the viewer by the caller's choice).
    void view(const Vector& rayDir, const Vector& normal) {
        rc.rayDir = normalize(rayDir);
        rc.rayDir2 = rc.rayDir;
        rc.normal = rc.gnormal = rc.origNormal = normalize(normal);
    }

    ClosureParams params(const Color& color = Color(1.0f)) {
        ClosureParams p;
        p.context = &rc;
        p.list = list;
        p.color = color;
        p.normal = rc.normal;
        return p;
    }

    GLSLBSDFList* acquire() { return list = pools.acquireList(rc); }
    void release() {
        pools.releaseList(rc, list);
        list = nullptr;
    }

    GLSLBSDFList* list = nullptr;
};

} // namespace shading_test
