#pragma once
// What one render thread needs to run a shader object's group: its own
// shading context of the shared system, the globals of the point and the two
// transforms the globals point at. Slots sit on cache lines of their own and
// never move once made, so the addresses a running shader holds stay valid.
#include "osl/renderer_services.h"
#include "shadinglang/runtime/shaderglobals.h"

namespace ZephraUtils {
class UVWGenInterface;
class ZephraContext;
}
namespace OSL {
class ShadingContext;
class ShadingSystem;
struct PerThreadInfo;
}

struct alignas(64) ThreadShadingSlot {
    OSL::ShadingSystem* system = nullptr;
    OSL::ShadingContext* context = nullptr;
    OSL::PerThreadInfo* threadInfo = nullptr;
    OSL::ShaderGlobals globals{};
    ShaderTransform shaderTransform;   // behind globals.shader2common
    ShaderTransform objectTransform;   // behind globals.object2common
    // The point the globals were filled for, which pending transforms are
    // worked out from.
    ZephraUtils::ZephraContext* pointContext = nullptr;
    ZephraUtils::UVWGenInterface* pointProvider = nullptr;
};
