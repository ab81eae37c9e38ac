#pragma once
// One component of a shading-model list: the model and the closure data it
// was set up from.
#include "platform/renderer/color.h"
#include "platform/renderer/vector.h"

#include <cstdint>

namespace ZephraUtils {

class BRDFSampler;
class BSDFSampler;

enum ModelKind : std::int32_t {
    KIND_DIFFUSE = 0,
    KIND_PHONG = 1,
    KIND_BLINN = 2,
    KIND_WARD = 3,
    KIND_GLASS = 4,
    KIND_MIRROR = 5,
    KIND_COOK_TORRANCE = 6,
    KIND_LIGHT = 7,
    KIND_GGX = 8,
    KIND_HAIR = 9,
    KIND_SUBSURFACE = 10,
};

struct ListEntry {
    ModelKind kind = KIND_DIFFUSE;
    BSDFSampler* bsdf = nullptr;
    BRDFSampler* brdf = nullptr; // the side last asked for; null when that side has nothing
    Color color;
    Color transparency;
    Color opacity;
    Vector normal;
    Color weight;
};

} // namespace ZephraUtils
