#pragma once
// Turns the closure tree a material's shader produced into the renderer's
// shading models: the tree is walked depth first, left to right, with the
// weights of multiply nodes carried down, and every component becomes one
// model of the shading point's list (or sets the list's transparency); a
// refraction and a reflection that make one dielectric become the
// renderer's glass.
#include <vector>

#include "platform/renderer/color.h"

namespace OSL {
struct ClosureColor;
struct ClosureComponent;
} // namespace OSL
namespace zephra_closures {
struct ClosureSpec;
}
namespace ZephraUtils {
class GLSLBSDFList;
class ShadingModelPools;
class UVWGenInterface;
class ZephraContext;
} // namespace ZephraUtils

// What a component plays in the point's list: itself, or one half of a
// dielectric (a refraction and a Fresnel reflection of the same index about
// the same normal, which together shade as the renderer's glass).
enum class DielectricRole { None, Refraction, Reflection };

// The nodes still to visit, and the components found, with their weights.
// Shaders that add closures in a loop build trees as deep as the loop is
// long, so the walk keeps its own stack instead of recursing; one per render
// thread, kept from point to point so that it allocates only while it grows
// to the largest tree seen.
class ClosureWalkStack {
public:
    struct Node {
        const OSL::ClosureColor* closure;
        ZephraUtils::Color weight;
    };
    struct Leaf {
        const OSL::ClosureComponent* component;
        const zephra_closures::ClosureSpec* spec;
        ZephraUtils::Color weight;
        DielectricRole role;
    };
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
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
