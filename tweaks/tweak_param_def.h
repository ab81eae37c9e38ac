#pragma once

#include <optional>

#include "platform/host/paramdef.h"
#include "tweaks/tweak.h"
#include "tweaks/widget_metadata.h"

// Hands out dialog control ids for one generated tweak descriptor, from 0 up.
class ControlIdCounter {
public:
    int next() { return ++last_; }

private:
    int last_ = -1;
};

// The block parameter of the tweak at list index id: host type, flags, range
// and control, worked out from the tweak and its shader parameter. Nothing
// for a tweak of an unsupported type.
std::optional<ParamDef> describeTweakParam(const OSLTweak& tweak, const ShaderParameter& parameter, ParamID id,
                                           ControlIdCounter& controlIds);
