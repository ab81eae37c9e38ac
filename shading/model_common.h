#pragma once
// Rules every shading model shares: colour clamping, the power heuristic, the
// double-sided rule, the maximum ray depth and the normal swap during setup.
#include "platform/renderer/color.h"
#include "platform/renderer/context.h"
#include "platform/renderer/vector.h"

namespace ZephraUtils {

inline Color clampUnit(const Color& c) { return clamp(c, 0.0f, 1.0f); }

// Power-heuristic weight of a value sampled with probability p against a
// light sampled with probability pL.
inline float powerHeuristic(float p, float pL) {
    float l2 = pL * pL;
    float d = p * p + l2;
    return d > 0.0f ? l2 / d : 0.0f;
}

// A double-sided model answers only the side it was hit on; a single-sided
// one only the front.
inline bool answersSide(int side, int doubleSided, int backSide) {
    return doubleSided ? side == (backSide ? 1 : 0) : side == 0;
}

// The depth a model traces to: the material's own limit, unless it defers to
// the renderer (-1) or the renderer overrides all materials.
inline int effectiveMaxDepth(const ZephraContext& rc, int materialMaxDepth) {
    const SequenceData* seq = rc.frameData ? rc.frameData->sequenceData : nullptr;
    if (seq && seq->overrideMaxDepth) return seq->maxRayDepth;
    if (materialMaxDepth == -1) return rc.settings().maxDepth;
    return materialMaxDepth;
}

// Whether a ray of the diffuse (GI) pass may see glossy reflections here.
inline bool glossyBlockedForGI(const ZephraContext& rc) {
    return (rc.rayFlags & RAY_GI) && !rc.settings().glossyForGIRays;
}

// Replaces the context's shading normal for the duration of a setup.
class NormalOverride {
public:
    NormalOverride(ZephraContext& rc, const Vector& n) : rc_(rc), saved_(rc.normal) { rc.normal = n; }
    ~NormalOverride() { rc_.normal = saved_; }
    NormalOverride(const NormalOverride&) = delete;
    NormalOverride& operator=(const NormalOverride&) = delete;

private:
    ZephraContext& rc_;
    Vector saved_;
};

// The result block of a model that stops at the depth limit: nothing
// reflected, the layer's transparency kept.
inline void writeDepthLimitResult(ZephraContext& rc, const Color& t, const Color& alpha) {
    rc.result.transparency = t;
    rc.result.color = Color();
    rc.result.alpha = alpha;
    rc.result.alphaTransparency = t;
}

} // namespace ZephraUtils
