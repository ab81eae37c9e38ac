#pragma once

#include "tweaks/tweak_filter.h"

class IParamBlock2;

// Copies a tweak's value from the static pool block of an older scene (slot =
// the tweak's list index) to parameter of the same index of a generated block.
// Only the pool's 24 slots exist; later tweaks are left alone.
class StaticToDynamicParamBlockFilter : public TweakFilter {
public:
    explicit StaticToDynamicParamBlockFilter(IParamBlock2* dynamicBlock) : dynamicBlock_(dynamicBlock) {}

    void filter(IParamBlock2* sourceBlock, Tweak* tweak, int index) override;

private:
    IParamBlock2* dynamicBlock_;
};
