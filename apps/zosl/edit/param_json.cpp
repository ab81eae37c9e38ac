/*
 * Converts parameter block values to and from JSON for the editor page. paramValue reads one
 * element or, for a table parameter, every element in order. setParamValue checks the JSON against
 * the parameter's base type, then writes it through the block's SetValue, which may itself refuse
 * it. Both work at time 0 and go through per-element helpers that switch on the base type, so an
 * unlisted type reads as null and cannot be written.
 */
#include "apps/zosl/edit/param_json.h"

#include "platform/host/paramblock.h"
#include "platform/host/strclass.h"
#include "platform/host/texmap.h"

namespace zosl::edit {

using nlohmann::json;

namespace {

// Components of a vector or colour parameter element.
int componentCount(ParamType2 base) {
    // Colours without alpha count as 3 components, FRGBA and POINT4 as 4; any other type is a
    // single value, so setElement skips its array check for it.
    switch (base) {
    case TYPE_RGBA:
    case TYPE_POINT3:
        return 3;
    case TYPE_POINT4:
    case TYPE_FRGBA:
        return 4;
    case TYPE_POINT2:
        return 2;
    default:
        return 1;
    }
}

// Booleans and time values are stored as integers, so they share the integer path for reading and
// for range limits.
bool isIntegral(ParamType2 base) { return base == TYPE_INT || base == TYPE_BOOL || base == TYPE_TIMEVALUE; }

json elementValue(IParamBlock2& block, const ParamDef& def, int tab) {
    const ParamType2 base = base_type(def.type);
    switch (base) {
    case TYPE_BOOL:
        // Any non-zero stored integer reads as true.
        return block.GetInt(def.ID, 0, tab) != 0;
    case TYPE_INT:
    case TYPE_TIMEVALUE:
        return block.GetInt(def.ID, 0, tab);
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_DOUBLE:
        return block.GetFloat(def.ID, 0, tab);
    case TYPE_RGBA: {
        const Color c = block.GetColor(def.ID, 0, tab);
        return {c.r, c.g, c.b};
    }
    case TYPE_POINT3: {
        const Point3 p = block.GetPoint3(def.ID, 0, tab);
        return {p.x, p.y, p.z};
    }
    case TYPE_POINT4: {
        const Point4 p = block.GetPoint4(def.ID, 0, tab);
        return {p.x, p.y, p.z, p.w};
    }
    case TYPE_FRGBA: {
        const AColor c = block.GetAColor(def.ID, 0, tab);
        return {c.r, c.g, c.b, c.a};
    }
    case TYPE_POINT2: {
        const Point2 p = block.GetPoint2(def.ID, 0, tab);
        return {p.x, p.y};
    }
    case TYPE_STRING:
    case TYPE_FILENAME: {
        const MCHAR* s = block.GetStr(def.ID, 0, tab);
        // A missing string reads as null rather than empty text.
        return s ? json(ToUTF8(s)) : json(nullptr);
    }
    case TYPE_TEXMAP: {
        Texmap* map = block.GetTexmap(def.ID, 0, tab);
        // A texture map is shown by its full name only, or null for an empty slot; setElement has
        // no case for it, so it cannot be written back.
        return map ? json(ToUTF8(map->GetFullName().data())) : json(nullptr);
    }
    default:
        return nullptr;
    }
}

bool setElement(IParamBlock2& block, const ParamDef& def, int tab, const json& v, std::string& error) {
    const ParamType2 base = base_type(def.type);
    const int n = componentCount(base);
    // Alpha and w start at 1, but n is 4 for both four-component types, so every slot used is
    // filled from the array: [0.2, 0.4, 0.6] for an RGBA parameter sets Color(0.2, 0.4, 0.6).
    float c[4] = {0, 0, 0, 1};
    if (n > 1) {
        if (!v.is_array() || int(v.size()) != n) {
            error = "expected an array of " + std::to_string(n) + " numbers";
            return false;
        }
        for (int i = 0; i < n; ++i) {
            if (!v[size_t(i)].is_number()) {
                error = "expected an array of " + std::to_string(n) + " numbers";
                return false;
            }
            c[i] = v[size_t(i)].get<float>();
        }
    }
    BOOL ok = FALSE;
    switch (base) {
    case TYPE_BOOL:
        if (!v.is_boolean() && !v.is_number_integer()) {
            error = "expected true or false";
            return false;
        }
        // An integer stands for a boolean by being non-zero: 2 stores 1, 0 stores 0.
        ok = block.SetValue(def.ID, 0, v.is_boolean() ? int(v.get<bool>()) : int(v.get<int>() != 0), tab);
        break;
    case TYPE_INT:
    case TYPE_TIMEVALUE:
        // A float passes only when it is whole: 3.0 is accepted and stored as 3, 3.5 is refused.
        if (!v.is_number_integer() && !(v.is_number_float() && v.get<double>() == double(long(v.get<double>())))) {
            error = "expected a whole number";
            return false;
        }
        // The limits of a 32-bit int are checked before the cast to int, so an out-of-range number
        // is refused instead of being converted.
        if (v.get<double>() < -2147483648.0 || v.get<double>() > 2147483647.0) {
            error = "value out of range";
            return false;
        }
        ok = block.SetValue(def.ID, 0, int(v.get<double>()), tab);
        break;
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_DOUBLE:
        if (!v.is_number()) {
            error = "expected a number";
            return false;
        }
        ok = block.SetValue(def.ID, 0, v.get<float>(), tab);
        break;
    case TYPE_RGBA:
        ok = block.SetValue(def.ID, 0, Color(c[0], c[1], c[2]), tab);
        break;
    case TYPE_POINT3:
        ok = block.SetValue(def.ID, 0, Point3(c[0], c[1], c[2]), tab);
        break;
    case TYPE_POINT4:
        ok = block.SetValue(def.ID, 0, Point4(c[0], c[1], c[2], c[3]), tab);
        break;
    case TYPE_FRGBA:
        ok = block.SetValue(def.ID, 0, AColor(c[0], c[1], c[2], c[3]), tab);
        break;
    case TYPE_POINT2:
        ok = block.SetValue(def.ID, 0, Point2(c[0], c[1]), tab);
        break;
    case TYPE_STRING:
    case TYPE_FILENAME:
        if (!v.is_string()) {
            error = "expected text";
            return false;
        }
        ok = block.SetValue(def.ID, 0, FromUTF8(v.get<std::string>()).c_str(), tab);
        break;
    default:
        error = "this parameter cannot be set from the page";
        return false;
    }
    // A FALSE from SetValue is taken as the block's own range check refusing the value.
    if (!ok)
        error = "value out of range";
    return ok != FALSE;
}

} // namespace

json paramValue(IParamBlock2& block, const ParamDef& def) {
    // A table parameter reads as an array of Count elements, each read at its own index.
    if (!is_tab(def.type))
        return elementValue(block, def, 0);
    json list = json::array();
    for (int i = 0; i < block.Count(def.ID); ++i)
        list.push_back(elementValue(block, def, i));
    return list;
}

bool setParamValue(IParamBlock2& block, const ParamDef& def, const json& value, std::string& error) {
    if (!is_tab(def.type))
        return setElement(block, def, 0, value, error);
    const int count = block.Count(def.ID);
    // A table is written over its present length only: [1, 2] against a 3-element table is
    // refused, since the array cannot grow or shrink the table.
    if (!value.is_array() || int(value.size()) != count) {
        error = "expected an array of " + std::to_string(count) + " values";
        return false;
    }
    // Check every element before changing any, so a bad one changes nothing.
    for (int i = 0; i < count; ++i) {
        const json& v = value[size_t(i)];
        const bool fits = isIntegral(base_type(def.type)) ? (v.is_number() || v.is_boolean()) : v.is_number();
        if (!fits) {
            error = "expected an array of " + std::to_string(count) + " numbers";
            return false;
        }
        // Integral types take their limits from range_low.i and range_high.i, the others from the
        // first float. With a range of 0 to 10, [3, 12] fails on 12 before 3 is written.
        if (def.has_range) {
            const double x = v.is_boolean() ? double(v.get<bool>()) : v.get<double>();
            const double lo = isIntegral(base_type(def.type)) ? def.range_low.i : def.range_low.f[0];
            const double hi = isIntegral(base_type(def.type)) ? def.range_high.i : def.range_high.f[0];
            if (x < lo || x > hi) {
                error = "value out of range";
                return false;
            }
        }
    }
    for (int i = 0; i < count; ++i)
        if (!setElement(block, def, i, value[size_t(i)], error))
            return false;
    return true;
}

bool takesWholeNumbers(const ParamDef& def) { return isIntegral(base_type(def.type)); }

} // namespace zosl::edit
