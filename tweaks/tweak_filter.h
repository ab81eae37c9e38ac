#pragma once

class IParamBlock2;
class Tweak;

// Visits the tweaks of a shader object with their list index, to move values
// between parameter blocks.
class TweakFilter {
public:
    virtual void filter(IParamBlock2* sourceBlock, Tweak* tweak, int index) = 0;

protected:
    ~TweakFilter() = default;
};
