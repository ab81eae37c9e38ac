#pragma once
// Filling a slot's shader globals before an execution: from the renderer's
// shading point, or from bare texture coordinates outside the renderer.
class ShadeContext;
struct ThreadShadingSlot;

namespace OSL {
class ShaderGroup;
class ShadingSystem;
}

namespace ZephraUtils {
class UVWGenInterface;
class ZephraContext;
}

// The globals that cost more than a copy, and whether a group's code reads
// them (the shading system lists the globals it does).
struct CostlyGlobals {
    bool tangents = true;     // dPdu, dPdv: the UV provider's tangent frame, inverted
    bool motion = true;       // dPdtime: the instance's velocity
    bool coordinates = true;  // u, v and their derivatives: where the mapping put the point
};
CostlyGlobals costlyGlobalsOf(OSL::ShadingSystem& system, OSL::ShaderGroup& group);

// Position, directions, normals and time from rc (positions shifted by the
// scene origin offset); u, v, their derivatives and the surface tangents from
// the UV provider when it has coordinates for rc's thread, else zero. Globals
// `read` leaves out stay zero (the provider is then not asked for them), and
// the shader and object transforms they come with are worked out only if the
// services are asked for them.
void fillGlobals(ThreadShadingSlot& slot, ZephraUtils::ZephraContext& rc, ZephraUtils::UVWGenInterface* provider,
                 const CostlyGlobals& read = {});

// A flat, front-facing unit square at z = 0 seen from above: P = (u, v, 0),
// identity transforms, no renderer state; lookups use `hostContext`.
void fillGlobalsAtUV(ThreadShadingSlot& slot, float u, float v, float dx, float dy, ShadeContext* hostContext);
