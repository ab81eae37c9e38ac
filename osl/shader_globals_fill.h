#pragma once
// Filling a slot's shader globals before an execution: from the renderer's
// shading point, or from bare texture coordinates outside the renderer.
class ShadeContext;
struct ThreadShadingSlot;

namespace ZephraUtils {
class UVWGenInterface;
class ZephraContext;
}

// Position, directions, normals and time from rc (positions shifted by the
// scene origin offset); u, v, their derivatives and the surface tangents from
// the UV provider when it has coordinates for rc's thread, else zero.
void fillGlobals(ThreadShadingSlot& slot, ZephraUtils::ZephraContext& rc, ZephraUtils::UVWGenInterface* provider);

// A flat, front-facing unit square at z = 0 seen from above: P = (u, v, 0),
// identity transforms, no renderer state; lookups use `hostContext`.
void fillGlobalsAtUV(ThreadShadingSlot& slot, float u, float v, float dx, float dy, ShadeContext* hostContext);
