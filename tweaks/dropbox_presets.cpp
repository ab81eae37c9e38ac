/*
 * Builds a tweak's preset list from a dropbox options string, and only for Int, Float, Color and
 * Float3 tweaks. The string goes through the OSL dropbox parser, and each parsed element is then
 * read by index. presetValue turns each element into the value layout of the tweak's type. A
 * number is converted between int and float as needed, and a single number is repeated into all
 * three components for Color and Float3.
 */
#include "tweaks/dropbox_presets.h"

namespace {

using Choice = OSL::DropboxMetadataElement;

bool takesPresets(TweakType type) {
    return type == TweakType::Int || type == TweakType::Float || type == TweakType::Color ||
           type == TweakType::Float3;
}

// The choice's value as three floats: one number fills all three.
void tripleOf(const Choice& choice, float out[3]) {
    // Choice types other than Integer, Float and Float3 give zeros.
    switch (choice.type) {
    case Choice::Integer:
        out[0] = out[1] = out[2] = static_cast<float>(choice.ivalue);
        break;
    case Choice::Float:
        out[0] = out[1] = out[2] = choice.fvalue[0];
        break;
    case Choice::Float3:
        for (int k = 0; k < 3; ++k)
            out[k] = choice.fvalue[k];
        break;
    default:
        out[0] = out[1] = out[2] = 0.0f;
        break;
    }
}

int intOf(const Choice& choice) {
    switch (choice.type) {
    case Choice::Integer:
        return choice.ivalue;
    case Choice::Float:
    case Choice::Float3:
        // The float is truncated toward zero, e.g. 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int>(choice.fvalue[0]);
    default:
        return 0;
    }
}

float floatOf(const Choice& choice) {
    switch (choice.type) {
    case Choice::Integer:
        return static_cast<float>(choice.ivalue);
    case Choice::Float:
    case Choice::Float3:
        return choice.fvalue[0];
    default:
        return 0.0f;
    }
}

} // namespace

FPValue presetValue(TweakType type, const Choice& choice) {
    float xyz[3];
    switch (type) {
    case TweakType::Int:
        return FPValue::Int(intOf(choice));
    case TweakType::Float:
        return FPValue::Float(floatOf(choice));
    case TweakType::Color:
        tripleOf(choice, xyz);
        return FPValue::FromColor(Color(xyz[0], xyz[1], xyz[2]));
    case TweakType::Float3:
        tripleOf(choice, xyz);
        return floatTableValue(xyz, 3);
    // Types other than these four get an empty value. presetsFromOptions never asks for them,
    // because of the takesPresets filter.
    default:
        return FPValue();
    }
}

TweakPresetArray presetsFromOptions(TweakType type, const std::string& options, bool mapper) {
    TweakPresetArray presets(kPresetGrowthStep);
    // Types without presets, and empty options, return an empty list without calling the parser.
    if (!takesPresets(type) || options.empty())
        return presets;
    // The mapper flag selects the parser's second argument, 1 or 0. The returned count bounds the
    // index reads below.
    const int count = OSL::parseDropboxMetadataString(options, mapper ? 1 : 0);
    // The parser keeps one result; every element is read before anything parses again.
    for (int i = 0; i < count; ++i) {
        const Choice choice = OSL::getDropboxMetadataElementAtIndex(i);
        presets.append(TweakPreset{SharedText(choice.label), presetValue(type, choice)});
    }
    return presets;
}
