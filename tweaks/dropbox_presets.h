#pragma once

#include <string>

#include "shadinglang/query/dropbox_metadata.h"
#include "tweaks/tweak_preset.h"
#include "tweaks/tweak_type.h"

// The preset value of a parsed choice for a tweak of the given type: numbers
// are truncated toward zero for Int, a single number fills all three
// components of a triple, a choice without a value gives zero. Only Int,
// Float, Color and Float3 tweaks take presets.
FPValue presetValue(TweakType type, const OSL::DropboxMetadataElement& choice);

// The presets of a "popup" (mapper false) or "mapper" widget's options text,
// in the text's order. Empty for other tweak types and for an unreadable text.
TweakPresetArray presetsFromOptions(TweakType type, const std::string& options, bool mapper);
