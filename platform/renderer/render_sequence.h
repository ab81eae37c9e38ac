#pragma once
// RenderSequence: the scene as the shading side sees it. Contexts reach it
// to trace the rays samplers spawn, to ask for the environment and to find
// intersections; the path tracer implements it.
#include "platform/renderer/color.h"
#include "platform/renderer/plugin_interface.h"

namespace ZephraUtils {

class BRDFSampler;
class ZephraContext;

class RenderSequence : public PluginBase {
public:
    // Traces rc's ray; with `shade` the hit is shaded into rc's result,
    // otherwise only the intersection is found. Returns 1 on a hit, 0 otherwise.
    virtual int traceRay(ZephraContext& rc, int shade) = 0;
    // The environment seen along rc's ray, into rc's result.
    virtual void computeEnvironment(ZephraContext& rc) = 0;
    // Direct light on `brdf` at rc's hit (see ZephraContext::evalLight).
    virtual Color evalLight(const ZephraContext& rc, BRDFSampler& brdf, int flags) = 0;
    // A context from the thread's pool, or null when it is exhausted.
    virtual ZephraContext* acquireContext(const ZephraContext& from) = 0;
    virtual void releaseContext(ZephraContext* rc) = 0;
};

} // namespace ZephraUtils
