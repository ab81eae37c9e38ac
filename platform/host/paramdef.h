#pragma once
// ParamDef: one parameter of a block descriptor (id, name, type, flags, default,
// range, and its control described as data for the user interface), and PB2Value,
// the value a parameter element holds.
#include <memory>
#include <string>
#include <vector>

#include "platform/host/color.h"
#include "platform/host/paramtype.h"
#include "platform/host/point2.h"
#include "platform/host/strclass.h"

class ReferenceMaker;
class ReferenceTarget;
struct PB2Value;

// Decides, beyond a parameter's type and range, whether a value may be set:
// the block refuses a value its parameter's validator refuses. `owner` is the
// object that owns the block (null for a block without one).
class PBValidator {
public:
    virtual ~PBValidator() = default;
    virtual BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) = 0;
};

// A bitmap parameter's value: the image file it names.
class PBBitmap {
public:
    MSTR fileName;
};

struct PB2Value {
    int i = 0;
    float f[4] = {0, 0, 0, 0};
    std::wstring s;
    bool sNull = true;  // string parameters read as null until set
    ReferenceTarget* r = nullptr;
    std::shared_ptr<PBBitmap> bm;

    // Scalars keep both forms so a default or bound fits integer and float parameters alike.
    static PB2Value Int(int v) { PB2Value x; x.i = v; x.f[0] = float(v); return x; }
    static PB2Value Float(float v) { PB2Value x; x.f[0] = v; x.i = truncate(v); return x; }
    // A float's integer part as a cast gives it, held to int's range (a cast of
    // NaN or of a value outside that range is undefined).
    static int truncate(float v) {
        if (!(v == v)) return 0;
        if (v >= 2147483647.0f) return 2147483647;
        if (v <= -2147483648.0f) return -2147483647 - 1;
        return int(v);
    }
    static PB2Value Vec(float a, float b, float c, float d = 0) { PB2Value x; x.f[0] = a; x.f[1] = b; x.f[2] = c; x.f[3] = d; return x; }
    static PB2Value Str(const MCHAR* v) { PB2Value x; if (v) { x.s = v; x.sNull = false; } return x; }
};

class ParamDef {
public:
    ParamID ID = -1;
    std::wstring int_name;
    StringResID local_name = 0;
    ParamType2 type = TYPE_FLOAT;
    int flags = 0;
    int tab_size = 0;  // initial element count of a table

    PB2Value def;
    bool has_range = false;
    PB2Value range_low, range_high;
    PBValidator* validator = nullptr;  // not owned; lives as long as the descriptor

    // User-interface description, used by parameter maps.
    MapID map_id = 0;
    ControlType2 ctrl_type = TYPE_NOCONTROL;
    EditSpinnerType edit_type = EDITTYPE_NONE;
    std::vector<int> ctrl_ids;
    float scale = 0.0f;   // spinner scale; <= 0 means automatic
    std::wstring file_types;
    std::wstring init_file;  // initial folder/file of a file browse
    int asset_type = 0;
    int sub_texno = -1;
    std::vector<int> combo_items;  // string resources of fixed combo entries
    std::wstring caption;
    std::wstring tooltip;
    bool tooltip_on = false;

    // Builder helpers, used while declaring a descriptor.
    ParamDef& Default(float v) { def = PB2Value::Float(v); return *this; }
    ParamDef& Default(double v) { return Default(float(v)); }
    ParamDef& Default(int v) { def = PB2Value::Int(v); return *this; }
    ParamDef& Default(bool v) { return Default(int(v)); }
    ParamDef& Default(const Color& c) { def = PB2Value::Vec(c.r, c.g, c.b); return *this; }
    ParamDef& Default(const Point3& p) { def = PB2Value::Vec(p.x, p.y, p.z); return *this; }
    ParamDef& Default(const Point4& p) { def = PB2Value::Vec(p.x, p.y, p.z, p.w); return *this; }
    ParamDef& Default(const AColor& c) { def = PB2Value::Vec(c.r, c.g, c.b, c.a); return *this; }
    ParamDef& Default(const MCHAR* s) { def = PB2Value::Str(s); return *this; }
    ParamDef& Range(int lo, int hi) { has_range = true; range_low = PB2Value::Int(lo); range_high = PB2Value::Int(hi); return *this; }
    ParamDef& Range(float lo, float hi) { has_range = true; range_low = PB2Value::Float(lo); range_high = PB2Value::Float(hi); return *this; }
    ParamDef& Range(double lo, double hi) { return Range(float(lo), float(hi)); }
    ParamDef& Validator(PBValidator* v) { validator = v; return *this; }
    ParamDef& TabSize(int n) { tab_size = n; return *this; }
    ParamDef& UI(MapID map, ControlType2 ctrl, std::vector<int> ids, EditSpinnerType edit = EDITTYPE_NONE, float spinScale = 0.0f) {
        map_id = map; ctrl_type = ctrl; ctrl_ids = std::move(ids); edit_type = edit; scale = spinScale; return *this;
    }
    ParamDef& FileTypes(const MCHAR* types) { file_types = types ? types : L""; return *this; }
    ParamDef& AssetType(int t) { asset_type = t; return *this; }
    ParamDef& SubTexNo(int n) { sub_texno = n; return *this; }
    ParamDef& ComboItems(std::vector<int> items) { combo_items = std::move(items); return *this; }
    ParamDef& Caption(const MCHAR* c) { caption = c ? c : L""; return *this; }

    bool IsAnimatable() const { return (flags & P_ANIMATABLE) != 0; }
    bool IsTransient() const { return (flags & P_TRANSIENT) != 0; }
};
