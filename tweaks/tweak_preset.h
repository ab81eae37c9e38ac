#pragma once

#include "platform/host/fpvalue.h"
#include "tweaks/growable_array.h"
#include "tweaks/shared_text.h"

// One named choice of a drop-down widget. The value is a host value so the
// dialog and scripts can use it as it is: an integer for Int tweaks, a float
// for Float, a colour for Color and a table of three floats for Float3.
struct TweakPreset {
    SharedText label;
    FPValue value;
};

// Preset lists grow a hundred elements at a time.
constexpr int kPresetGrowthStep = 100;
using TweakPresetArray = GrowableArray<TweakPreset>;

// A float table as a preset value.
FPValue floatTableValue(const float* values, int count);
