/*
 * Builds preset values and keeps a tweak's preset indices in step with its value. Each lookup
 * scans the preset list in order for the first entry whose host value equals the given data, read
 * through the field that fits the tweak type. findPresetForValue chooses the lookup from the tweak
 * type. setPresets and readFromParamBlock call it to set the default and current indices, where -1
 * means no preset matches.
 */
#include "tweaks/tweak.h"

FPValue floatTableValue(const float* values, int count) {
    auto table = std::make_shared<Tab<FPValue>>();
    for (int i = 0; i < count; ++i)
        table->push_back(FPValue::Float(values[i]));
    FPValue value = FPValue::Array(std::move(table));
    // The type is set to TYPE_FLOAT_TAB after the array is built, which is the form Float3 presets
    // take.
    value.type = TYPE_FLOAT_TAB;
    return value;
}

namespace {

// Index of the first preset accepted by matches, else -1.
template <class Match>
int firstPreset(const TweakPresetArray& presets, Match matches) {
    // Linear scan; when several presets hold the same value, the lowest index wins.
    for (int i = 0; i < presets.count(); ++i)
        if (matches(presets[i].value))
            return i;
    return -1;
}

// Element-wise comparison of a preset's table with n values; a short or
// missing table does not match.
template <class T, class Get>
bool tableEquals(const FPValue& preset, const T* values, int n, Get element) {
    // A longer table still matches when its first n elements do: a four-element preset {1,2,3,9}
    // matches the Float3 value {1,2,3}.
    if (!preset.tab || preset.tab->Count() < n)
        return false;
    for (int j = 0; j < n; ++j)
        if (!(element((*preset.tab)[j]) == values[j]))
            return false;
    return true;
}

} // namespace

void TweakWithPresets::setPresets(const TweakPresetArray& list) {
    // An empty list is ignored, so any earlier presets and indices stay.
    if (list.empty())
        return;
    presets_ = list;
    // The default index is whichever preset equals the tweak's value at this moment, or -1; the
    // current index starts from it.
    defaultPresetIndex_ = findPresetForValue();
    currentPresetIndex_ = defaultPresetIndex_;
}

int TweakWithPresets::findPresetInt(int value) const {
    return firstPreset(presets_, [&](const FPValue& v) { return v.i == value; });
}

int TweakWithPresets::findPresetFloat(float value) const {
    return firstPreset(presets_, [&](const FPValue& v) { return v.f == value; });
}

int TweakWithPresets::findPresetPointer(const void* value) const {
    // Matches by pointer identity, not by the map's contents.
    return firstPreset(presets_, [&](const FPValue& v) { return static_cast<const void*>(v.map) == value; });
}

int TweakWithPresets::findPresetColor(const float* rgb) const {
    return firstPreset(presets_, [&](const FPValue& v) { return v.v.x == rgb[0] && v.v.y == rgb[1] && v.v.z == rgb[2]; });
}

int TweakWithPresets::findPresetAColor(const float* rgba) const {
    // Plain float equality: a NaN component never matches.
    return firstPreset(presets_, [&](const FPValue& v) {
        return v.v.x == rgba[0] && v.v.y == rgba[1] && v.v.z == rgba[2] && v.v.w == rgba[3];
    });
}

int TweakWithPresets::findPresetIntTable(const int* values) const {
    const int n = getComponentCount();
    return firstPreset(presets_, [&](const FPValue& v) {
        return tableEquals(v, values, n, [](const FPValue& e) { return e.i; });
    });
}

int TweakWithPresets::findPresetFloatTable(const float* values) const {
    const int n = getComponentCount();
    return firstPreset(presets_, [&](const FPValue& v) {
        return tableEquals(v, values, n, [](const FPValue& e) { return e.f; });
    });
}

int TweakWithPresets::findPresetForValue() const {
    switch (getType()) {
    case TweakType::Bool:
    case TweakType::Int:
        // Bool and Int share the integer field, so a Bool value of 1 matches a preset whose i is
        // 1.
        return findPresetInt(getIntData()[0]);
    case TweakType::Float:
        return findPresetFloat(getFloatData()[0]);
    case TweakType::Bool2:
    case TweakType::Bool3:
    case TweakType::Bool4:
    case TweakType::Int2:
    case TweakType::Int3:
    case TweakType::Int4:
        return findPresetIntTable(getIntData());
    case TweakType::Float2:
    case TweakType::Float3:
    case TweakType::Float4:
        return findPresetFloatTable(getFloatData());
    case TweakType::Color:
        return findPresetColor(getFloatData());
    case TweakType::AColor:
        return findPresetAColor(getFloatData());
    // Texmap, String and any other type never match a preset.
    default:
        return -1;
    }
}

void TweakWithPresets::readFromParamBlock(IParamBlock2* block, ParamID paramId, TimeValue time) {
    TweakImpl::readFromParamBlock(block, paramId, time);
    // The base read runs first, even for a null block; only after it is the preset index
    // recomputed.
    if (!block || presets_.empty())
        return;
    const auto kind = static_cast<TweakValueKind>(getValueKind());
    // Only the Bool, BoolVector, Int and Float kinds refresh the current index; Color and AColor
    // tweaks keep theirs after a block read.
    if (kind == TweakValueKind::Bool || kind == TweakValueKind::BoolVector || kind == TweakValueKind::Int ||
        kind == TweakValueKind::Float)
        currentPresetIndex_ = findPresetForValue();
}
