#pragma once
// The host's animate mode: while it is on, setting an animatable parameter sets a
// key at the given time instead of changing its constant value.
#include "platform/host/maxtypes.h"

void AnimateOn();
void AnimateOff();
BOOL Animating();

// Turns animate mode on for a scope and restores the previous state.
class AnimateScope {
public:
    AnimateScope() : was_(Animating()) { AnimateOn(); }
    ~AnimateScope() { if (!was_) AnimateOff(); }
    AnimateScope(const AnimateScope&) = delete;
    AnimateScope& operator=(const AnimateScope&) = delete;

private:
    BOOL was_;
};
