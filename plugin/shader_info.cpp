/*
 * Turns a texture or material shader object into one JSON document. describe walks the object's
 * tweaks in order. For each tweak, describeTweak gathers its name, type, value and presets, and
 * tweakParam adds the definition of the tweak-block parameter whose id equals the tweak's index.
 * Values become JSON scalars or arrays according to their host or tweak type, and anything without
 * a JSON form becomes null.
 */
#include "plugin/shader_info.h"

#include "platform/host/texmap.h"

using nlohmann::json;

namespace {

json numbers(const int* v, int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(v[i]);
    return list;
}

json numbers(const float* v, int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(v[i]);
    return list;
}

// Texmap and unsupported tweaks give null. Single Bool, Int and Float tweaks give their first
// component. Every other type gives an array of getComponentCount entries, read as ints or floats
// by isIntegerTweakType, so a three-component float tweak gives [x, y, z].
json tweakValue(const OSLTweak& tweak) {
    const int n = tweak.getComponentCount();
    switch (tweak.getType()) {
    case TweakType::Texmap:
    case TweakType::Unsupported:
        return nullptr;
    case TweakType::String:
        return tweak.getStringValue().str();
    case TweakType::Bool:
    case TweakType::Int:
        return tweak.getIntData()[0];
    case TweakType::Float:
        return tweak.getFloatData()[0];
    default:
        return isIntegerTweakType(tweak.getType()) ? numbers(tweak.getIntData(), n)
                                                   : numbers(tweak.getFloatData(), n);
    }
}

// Recurses into tables, so a table of two colours becomes [[r,g,b],[r,g,b]]. A null table gives an
// empty array, and any type not listed gives null.
json presetValue(const FPValue& v) {
    switch (v.type) {
    case TYPE_INT:
    case TYPE_BOOL:
        return v.i;
    case TYPE_FLOAT:
        return v.f;
    case TYPE_DOUBLE:
        return v.d;
    case TYPE_POINT2:
        return numbers(&v.v.x, 2);
    case TYPE_POINT3:
    case TYPE_COLOR:
        return numbers(&v.v.x, 3);
    case TYPE_POINT4:
    case TYPE_ACOLOR:
        return numbers(&v.v.x, 4);
    case TYPE_TSTR:
        return ToUTF8(v.s.data());
    case TYPE_FPVALUE_TAB: {
        json list = json::array();
        if (v.tab)
            for (int i = 0; i < v.tab->Count(); ++i)
                list.push_back(presetValue((*v.tab)[i]));
        return list;
    }
    default:
        return nullptr;
    }
}

const char* paramTypeName(ParamType2 type) {
    // A table parameter (a float vector) is named by its element type.
    switch (ParamType2(type & ~TYPE_TAB)) {
    case TYPE_INT:
        return "int";
    case TYPE_FLOAT:
        return "float";
    case TYPE_BOOL:
        return "bool";
    case TYPE_RGBA:
        return "rgb";
    case TYPE_POINT3:
        return "point3";
    case TYPE_POINT4:
        return "point4";
    case TYPE_FRGBA:
        return "frgba";
    case TYPE_STRING:
    case TYPE_FILENAME:
        return "string";
    case TYPE_TEXMAP:
        return "texmap";
    default:
        return "other";
    }
}

const char* controlName(ControlType2 control) {
    switch (control) {
    case TYPE_SPINNER:
        return "spinner";
    case TYPE_SINGLECHEKBOX:
        return "check_box";
    case TYPE_COLORSWATCH:
    case TYPE_COLORSWATCH_FRGBA:
        return "color_swatch";
    case TYPE_EDITBOX:
        return "edit_box";
    case TYPE_TEXMAPBUTTON:
        return "map_button";
    case TYPE_NOCONTROL:
        return "none";
    default:
        return "other";
    }
}

// Without a range the bound is null. Int and bool parameters read the bound's integer, and every
// other type reads its first float.
json rangeBound(const ParamDef& def, const PB2Value& v) {
    if (!def.has_range)
        return nullptr;
    if ((def.type & ~TYPE_TAB) == TYPE_INT || (def.type & ~TYPE_TAB) == TYPE_BOOL)
        return v.i;
    return v.f[0];
}

// The parameter is looked up with the tweak's index as its id. A missing block or a missing
// parameter gives null.
json tweakParam(IParamBlock2* block, int index) {
    const ParamDef* def = block ? block->FindParamDef(ParamID(index)) : nullptr;
    if (!def)
        return nullptr;
    return {{"id", def->ID},
            {"internal_name", ToUTF8(def->int_name)},
            {"type", paramTypeName(def->type)},
            {"min", rangeBound(*def, def->range_low)},
            {"max", rangeBound(*def, def->range_high)},
            {"control", controlName(def->ctrl_type)},
            {"animatable", def->IsAnimatable()}};
}

json describeTweak(const OSLTweak& tweak, int index, IParamBlock2* block) {
    json presets = json::array();
    if (const TweakPresetArray* list = tweak.getPresets())
        for (int i = 0; i < list->count(); ++i)
            presets.push_back({{"label", (*list)[i].label.str()}, {"value", presetValue((*list)[i].value)}});
    return {{"index", index},
            {"name", tweak.getName().str()},
            {"display_name", tweak.getDisplayName().str()},
            {"type", tweakTypeName(tweak.getType())},
            {"value", tweakValue(tweak)},
            {"help", tweak.getDescription().str()},
            {"presets", presets},
            {"current_preset", tweak.getPresetIndex()},
            {"default_preset", tweak.getDefaultPresetIndex()},
            {"param", tweakParam(block, index)}};
}

// Object must offer getTweakCount, tweaks, tweakBlock, getMessageLog and the three output lists.
// The "float" key lists the alpha outputs, and each selected value is that list's own index.
template <class Object>
json describe(Object& object, const char* className) {
    json tweaks = json::array();
    for (int i = 0; i < object.getTweakCount(); ++i)
        tweaks.push_back(describeTweak(object.tweaks()[i], i, object.tweakBlock()));
    return {{"class", className},
            {"log", ToUTF8(object.getMessageLog())},
            {"outputs",
             {{"color", object.colourOutputs().names},
              {"float", object.alphaOutputs().names},
              {"closure", object.closureOutputs().names}}},
            {"selected",
             {{"color", object.colourOutputs().index},
              {"alpha", object.alphaOutputs().index},
              {"closure", object.closureOutputs().index}}},
            {"tweaks", tweaks}};
}

} // namespace

const char* tweakTypeName(TweakType type) {
    static const char* const names[] = {"Bool",  "Int",   "Float", "Bool2", "Int2",  "Float2",
                                        "Bool3", "Int3",  "Float3", "Bool4", "Int4",  "Float4",
                                        "Color", "AColor", "Texmap", "String"};
    // The cast value indexes the table directly, so value 8 gives "Float3". Any value outside 0 to
    // 15 gives "Unsupported".
    const int i = static_cast<int>(type);
    return i >= 0 && i < 16 ? names[i] : "Unsupported";
}

json describeShaderObject(ZephraOSLTex& object) { return describe(object, "ZephraOSLTex"); }

json describeShaderObject(ZephraOSLMtl& object) { return describe(object, "ZephraOSLMtl"); }
