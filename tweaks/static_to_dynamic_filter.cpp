/*
 * Moves one tweak's value from its static-pool slot into the generated block. The tweak type picks
 * the pool layout and so the pool parameter id, and its value kind picks how the value is copied.
 * Every write uses time zero.
 */
#include "tweaks/static_to_dynamic_filter.h"

#include "platform/host/paramblock.h"
#include "tweaks/static_tweak_pool.h"
#include "tweaks/tweak.h"

namespace {

constexpr TimeValue kNow = 0;

void copyElements(IParamBlock2& from, ParamID poolId, IParamBlock2& to, ParamID id, int count, bool floats) {
    for (int j = 0; j < count; ++j) {
        if (floats)
            to.SetValue(id, kNow, from.GetFloat(poolId, kNow, j), j);
        else
            to.SetValue(id, kNow, from.GetInt(poolId, kNow, j), j);
    }
}

} // namespace

void StaticToDynamicParamBlockFilter::filter(IParamBlock2* sourceBlock, Tweak* tweak, int index) {
    // A missing block or tweak, or an index outside the pool's slots, leaves the generated block
    // untouched.
    if (!sourceBlock || !dynamicBlock_ || !tweak || index < 0 || index >= StaticTweakPool::kSlotCount)
        return;
    const TweakType type = tweak->getType();
    const int layout = StaticTweakPool::layoutOf(type);
    if (layout < 0)
        return;
    // For example, slot 3 with the float table layout reads pool parameter 500 + 30 + 3 = 533 and
    // writes parameter 3 of the generated block.
    const ParamID poolId = StaticTweakPool::paramId(index, layout);
    const auto id = static_cast<ParamID>(index);
    IParamBlock2& from = *sourceBlock;
    IParamBlock2& to = *dynamicBlock_;
    switch (static_cast<TweakValueKind>(tweakValueKind(type))) {
    case TweakValueKind::Bool:
    case TweakValueKind::BoolVector:
    case TweakValueKind::Int:
        // Table kinds copy one element per component, so a three-component tweak copies indices 0
        // to 2.
        copyElements(from, poolId, to, id, tweak->getComponentCount(), false);
        break;
    case TweakValueKind::Float:
        copyElements(from, poolId, to, id, tweak->getComponentCount(), true);
        break;
    case TweakValueKind::Color:
        to.SetValue(id, kNow, from.GetColor(poolId, kNow));
        break;
    case TweakValueKind::AColor:
        to.SetValue(id, kNow, from.GetAColor(poolId, kNow));
        break;
    case TweakValueKind::Texmap:
        to.SetValue(id, kNow, from.GetTexmap(poolId, kNow));
        break;
    case TweakValueKind::String:
        to.SetValue(id, kNow, from.GetStr(poolId, kNow));
        break;
    case TweakValueKind::None:
        break;
    }
}
