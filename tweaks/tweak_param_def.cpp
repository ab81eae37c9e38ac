/*
 * Turns one tweak and its shader parameter into a host parameter definition for the generated
 * tweak block. describeTweakParam picks the host type, default, range and dialog control from the
 * tweak type, and hands integer and float types to helpers that read the parameter's range
 * metadata. Every control takes its ids from the shared ControlIdCounter, so ids follow the order
 * in which tweaks are described. A label metadata entry, when present, becomes the internal name.
 */
#include "tweaks/tweak_param_def.h"

namespace {

constexpr float kFloatSpinnerScale = 0.05f;
constexpr float kAutoSpinnerScale = -1.0f;
constexpr MapID kTweakMap = 0;

std::wstring internalNameOf(const ShaderParameter& parameter) {
    // A "label" entry names the parameter even when its text is empty.
    std::string label;
    if (findStringMetadata(parameter, {"label"}, label) >= 0)
        return FromUTF8(label);
    // Without a label entry, the shader's own parameter name is used.
    return FromUTF8(parameter.name.string());
}

// Each spinner element takes two consecutive ids, edit box first: a Float3 described with a fresh
// counter gets ids 0 to 5, paired as (0,1), (2,3) and (4,5).
std::vector<int> spinnerIds(int elements, ControlIdCounter& controlIds) {
    std::vector<int> ids;
    for (int i = 0; i < elements; ++i) {
        ids.push_back(controlIds.next()); // edit box
        ids.push_back(controlIds.next()); // spinner
    }
    return ids;
}

void describeInt(ParamDef& def, const ShaderParameter& parameter, ControlIdCounter& controlIds) {
    std::string widget;
    // The lookup result is ignored: with no widget entry the string stays empty and the tweak gets
    // an integer spinner.
    findStringMetadata(parameter, {"widget"}, widget);
    def.flags = P_ANIMATABLE;
    // Only the exact text checkBox turns an integer input into a boolean, which uses a single
    // checkbox control id.
    if (widget == "checkBox") {
        def.type = TYPE_BOOL;
        def.Default(false).UI(kTweakMap, TYPE_SINGLECHEKBOX, {controlIds.next()});
        return;
    }
    const IntRange range = readIntRange(parameter);
    def.type = TYPE_INT;
    def.Default(0).Range(range.min, range.max);
    def.UI(kTweakMap, TYPE_SPINNER, spinnerIds(1, controlIds), EDITTYPE_INT, kAutoSpinnerScale);
}

void describeFloats(ParamDef& def, const ShaderParameter& parameter, int elements, ControlIdCounter& controlIds) {
    const FloatRange range = readFloatRange(parameter);
    // One element gives a plain float; more give a float table of that size, with one edit box and
    // spinner pair per element.
    def.type = elements == 1 ? TYPE_FLOAT : TYPE_FLOAT_TAB;
    if (elements > 1)
        def.TabSize(elements);
    def.flags = P_ANIMATABLE;
    def.Default(0.0f).Range(range.min, range.max);
    def.UI(kTweakMap, TYPE_SPINNER, spinnerIds(elements, controlIds), EDITTYPE_FLOAT, kFloatSpinnerScale);
}

} // namespace

std::optional<ParamDef> describeTweakParam(const OSLTweak& tweak, const ShaderParameter& parameter, ParamID id,
                                           ControlIdCounter& controlIds) {
    ParamDef def;
    // The id is the tweak's list index, so block parameter ids match tweak positions.
    def.ID = id;
    switch (tweak.getType()) {
    case TweakType::Int:
        describeInt(def, parameter, controlIds);
        break;
    case TweakType::Float:
        describeFloats(def, parameter, 1, controlIds);
        break;
    case TweakType::Float3:
        describeFloats(def, parameter, 3, controlIds);
        break;
    case TweakType::Color:
        def.type = TYPE_RGBA;
        def.flags = P_ANIMATABLE;
        def.Default(Color(0.0f, 0.0f, 0.0f)).UI(kTweakMap, TYPE_COLORSWATCH, {controlIds.next()});
        break;
    case TweakType::String:
        def.type = TYPE_STRING;
        def.Default(L"").UI(kTweakMap, TYPE_EDITBOX, {controlIds.next()});
        break;
    case TweakType::Texmap:
        def.type = TYPE_TEXMAP;
        // The sub-texture number is the same list index as the parameter id.
        def.UI(kTweakMap, TYPE_TEXMAPBUTTON, {controlIds.next()}).SubTexNo(id);
        break;
    default:
        // Shader inputs only ever give the types above; the others exist for
        // the static pool and scripting.
        return std::nullopt;
    }
    def.int_name = internalNameOf(parameter);
    return def;
}
