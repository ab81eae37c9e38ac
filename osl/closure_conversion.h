#pragma once
// Turns the closure tree a material's shader produced into the renderer's
// shading models: the tree is walked depth first, left to right, with the
// weights of multiply nodes carried down, and every component becomes one
// model of the shading point's list (or sets the list's transparency).
#include <vector>

#include "platform/renderer/color.h"

namespace OSL {
struct ClosureColor;
}
namespace ZephraUtils {
class GLSLBSDFList;
class ShadingModelPools;
class UVWGenInterface;
class ZephraContext;
} // namespace ZephraUtils

// The nodes still to visit. Shaders that add closures in a loop build trees
// as deep as the loop is long, so the walk keeps its own stack instead of
// recursing; one per render thread, kept from point to point so that it
// allocates only while it grows to the deepest tree seen.
class ClosureWalkStack {
public:
    struct Node {
        const OSL::ClosureColor* closure;
        ZephraUtils::Color weight;
    };
    std::vector<Node> nodes;
};

// Where the models of one shading point go.
struct ClosureTarget {
    ZephraUtils::ZephraContext* context = nullptr;
    ZephraUtils::ShadingModelPools* pools = nullptr;
    ZephraUtils::GLSLBSDFList* list = nullptr;
    // Asked for the tangent frame of anisotropic lobes (the material's UVW generator).
    ZephraUtils::UVWGenInterface* tangentSource = nullptr;
};

// Appends the models of `root` (null: none) to the target's list.
void appendClosureModels(const OSL::ClosureColor* root, const ClosureTarget& target, ClosureWalkStack& stack);
