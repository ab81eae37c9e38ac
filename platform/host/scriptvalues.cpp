/*
 * Converts values between Lua and the host. The five float vector kinds are Lua userdata tagged
 * "zosl.Value", and scene objects are userdata holding a ScriptRef tagged "zosl.Object".
 * Parameter-block and function-publishing values are read and written through these two forms.
 * registerValueTypes must have run on a state before pushTyped or pushObject, because both attach
 * metatables by a name it creates. findParam resolves a parameter by internal name, and pushParam
 * or setParam then read or write it at a given time, turning table parameters into Lua arrays
 * indexed from 1. Errors on the C++ side are thrown as ScriptError, with the parameter's name in
 * the text.
 */
#include "platform/host/scriptvalues.h"

#include <cmath>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <lua.hpp>

#include "platform/host/paramblock.h"
#include "platform/host/texmap.h"

namespace script {

namespace {

// Registry names of the two metatables. luaL_checkudata and luaL_testudata match against them, so
// a userdata made by other code is never taken for a value or an object.
constexpr const char* kValueMeta = "zosl.Value";
constexpr const char* kObjectMeta = "zosl.Object";
// Both tables are indexed by int(VecKind), so their order must follow the enum: Point2, Point3,
// Point4, Color, AColor. For example, Color is index 3, giving the name "Color" and 3 components.
constexpr const char* kKindNames[] = {"Point2", "Point3", "Point4", "Color", "AColor"};
constexpr int kKindSizes[] = {2, 3, 4, 3, 4};

// A script's hold on a scene object: a reference, so that the object's deletion
// clears it instead of leaving the script a dangling pointer.
class ScriptRef : public ReferenceMaker {
public:
    // Written only through SetReference. A null target marks an object that is gone, which
    // toObject and objectToString check before use.
    ReferenceTarget* target = nullptr;
    // A single reference slot, index 0, which pushObject fills through ReplaceReference.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    // Messages from the target are accepted and otherwise ignored; the handle only needs the
    // pointer that SetReference keeps.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }

protected:
    void SetReference(int, RefTargetHandle t) override { target = t; }
};

// __index for typed values. The key is either a 1-based number or a single letter: x, y, z, w for
// points and r, g, b, a for colours. So p.y and p[2] both give a Point3's second component.
// Returning no results makes the access nil, e.g. c.a on a Color maps to 4, which is above n = 3.
int valueIndex(lua_State* L) {
    auto* tv = static_cast<TypedValue*>(luaL_checkudata(L, 1, kValueMeta));
    int i = 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        i = int(lua_tointeger(L, 2));
    } else if (const char* k = lua_tostring(L, 2); k && k[0] && !k[1]) {
        const bool colour = tv->kind == VecKind::Color || tv->kind == VecKind::AColor;
        const char* names = colour ? "rgba" : "xyzw";
        for (int c = 0; c < 4; ++c)
            if (names[c] == k[0]) i = c + 1;
    }
    if (i < 1 || i > tv->n) return 0;
    lua_pushnumber(L, tv->v[i - 1]);
    return 1;
}

// Equal only when both operands are typed values of the same kind and every used component
// matches. A Point3 and a Color holding the same numbers are therefore unequal.
int valueEq(lua_State* L) {
    const TypedValue* a = toTyped(L, 1);
    const TypedValue* b = toTyped(L, 2);
    bool eq = a && b && a->kind == b->kind;
    for (int c = 0; eq && c < a->n; ++c) eq = a->v[c] == b->v[c];
    lua_pushboolean(L, eq);
    return 1;
}

// The # operator on a typed value gives its component count, e.g. 4 for an AColor.
int valueLen(lua_State* L) {
    lua_pushinteger(L, static_cast<TypedValue*>(luaL_checkudata(L, 1, kValueMeta))->n);
    return 1;
}

// Builds text such as "Point3(1, 0.5, 2)", formatting each component with %g and putting a comma
// before every component but the first.
int valueToString(lua_State* L) {
    const auto* tv = static_cast<TypedValue*>(luaL_checkudata(L, 1, kValueMeta));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, kKindNames[int(tv->kind)]);
    luaL_addchar(&b, '(');
    for (int c = 0; c < tv->n; ++c) {
        char num[32];
        std::snprintf(num, sizeof num, c ? ", %g" : "%g", double(tv->v[c]));
        luaL_addstring(&b, num);
    }
    luaL_addchar(&b, ')');
    luaL_pushresult(&b);
    return 1;
}

// Lua frees the userdata's memory but cannot run C++ destructors. The ScriptRef was constructed in
// place in that memory, so it is destroyed here explicitly.
int objectGc(lua_State* L) {
    auto* ref = static_cast<ScriptRef*>(luaL_checkudata(L, 1, kObjectMeta));
    ref->~ScriptRef();
    return 0;
}

// Two handles are equal when they refer to the same live object. Two handles whose objects are
// both gone compare unequal, because a null target fails the test.
int objectEq(lua_State* L) {
    auto* a = static_cast<ScriptRef*>(luaL_testudata(L, 1, kObjectMeta));
    auto* b = static_cast<ScriptRef*>(luaL_testudata(L, 2, kObjectMeta));
    lua_pushboolean(L, a && b && a->target && a->target == b->target);
    return 1;
}

// Shows "<ClassName>" for a live object, and a fixed text once the reference has been cleared.
int objectToString(lua_State* L) {
    auto* ref = static_cast<ScriptRef*>(luaL_checkudata(L, 1, kObjectMeta));
    if (!ref->target) {
        lua_pushliteral(L, "<deleted object>");
        return 1;
    }
    MSTR cls;
    ref->target->GetClassName(cls);
    const std::string text = fmt::format("<{}>", cls.ToUTF8());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Whether a script's number is a float value: finite and within float's range
// (converting anything else is undefined, and NaN spreads through everything).
bool isFloatValue(lua_Number v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// One constructor per kind. It reads exactly kKindSizes[K] arguments, and a missing, non-numeric,
// infinite, NaN or out-of-float-range argument raises an error naming its position. Further
// arguments are ignored, so zosl.Point2(1, 2, 3) builds Point2(1, 2).
template <VecKind K>
int makeValue(lua_State* L) {
    const int n = kKindSizes[int(K)];
    float v[4] = {0, 0, 0, 0};
    for (int c = 0; c < n; ++c) {
        const lua_Number x = luaL_checknumber(L, 1 + c);
        if (!isFloatValue(x)) return luaL_argerror(L, 1 + c, "a finite number that fits a float expected");
        v[c] = float(x);
    }
    pushTyped(L, K, v);
    return 1;
}

// The kind of Lua value a parameter of this base type accepts, used only in messages. Unlisted
// base types fall to "number", matching setElement's default branch.
std::string paramKind(int base) {
    switch (base) {
    case TYPE_INT: return "integer";
    case TYPE_BOOL: return "boolean";
    case TYPE_RGBA: return "Color";
    case TYPE_POINT3: return "Point3";
    case TYPE_FRGBA: return "AColor";
    case TYPE_POINT4: return "Point4";
    case TYPE_POINT2: return "Point2";
    case TYPE_STRING: case TYPE_FILENAME: case TYPE_BITMAP: return "string";
    case TYPE_TEXMAP: return "texture map or nil";
    case TYPE_MTL: return "material or nil";
    case TYPE_REFTARG: return "object or nil";
    default: return "number";
    }
}

// Pushes element tab (0 for a non-table parameter) at time t as the Lua value its base type maps
// to. Time values come back as integers, and a null string or bitmap pushes nil. Vector types pass
// the address of their first float, from which pushTyped reads n consecutive floats.
void pushElement(lua_State* L, const ParamRef& p, int t, int tab) {
    const int b = base_type(p.def->type);
    const ParamID id = p.def->ID;
    switch (b) {
    case TYPE_INT: case TYPE_TIMEVALUE: lua_pushinteger(L, p.pb->GetInt(id, t, tab)); return;
    case TYPE_BOOL: lua_pushboolean(L, p.pb->GetInt(id, t, tab) != 0); return;
    case TYPE_RGBA: { const Color c = p.pb->GetColor(id, t, tab); pushTyped(L, VecKind::Color, &c.r); return; }
    case TYPE_POINT3: { const Point3 c = p.pb->GetPoint3(id, t, tab); pushTyped(L, VecKind::Point3, &c.x); return; }
    case TYPE_FRGBA: { const AColor c = p.pb->GetAColor(id, t, tab); pushTyped(L, VecKind::AColor, &c.r); return; }
    case TYPE_POINT4: { const Point4 c = p.pb->GetPoint4(id, t, tab); pushTyped(L, VecKind::Point4, &c.x); return; }
    case TYPE_POINT2: { const Point2 c = p.pb->GetPoint2(id, t, tab); pushTyped(L, VecKind::Point2, &c.x); return; }
    case TYPE_STRING: case TYPE_FILENAME: {
        const MCHAR* s = p.pb->GetStr(id, t, tab);
        if (!s) { lua_pushnil(L); return; }
        const std::string u = ToUTF8(s);
        lua_pushlstring(L, u.data(), u.size());
        return;
    }
    case TYPE_BITMAP: {
        PBBitmap* bm = p.pb->GetBitmap(id, t, tab);
        if (!bm) { lua_pushnil(L); return; }
        const std::string u = bm->fileName.ToUTF8();
        lua_pushlstring(L, u.data(), u.size());
        return;
    }
    case TYPE_TEXMAP: case TYPE_MTL: case TYPE_REFTARG: pushObject(L, p.pb->GetReferenceTarget(id, t, tab)); return;
    default: lua_pushnumber(L, p.pb->GetFloat(id, t, tab)); return;
    }
}

// Always throws, so callers may go on past it as though the kind were right. Example text:
// "parameter 'size': number expected, got string".
void wrongKind(lua_State* L, int idx, const std::string& name, int base) {
    throw ScriptError(fmt::format("parameter '{}': {} expected, got {}", name, paramKind(base), kindName(L, idx)));
}

// A parameter's number: finite and, for an integer, within int's range.
void checkNumbers(const std::string& name, std::initializer_list<float> values) {
    // All four stored slots are checked. Unused slots hold 0 from pushTyped, so only real
    // components can fail.
    for (float v : values)
        if (!std::isfinite(v)) throw ScriptError(fmt::format("parameter '{}': {} is not a value it can take", name, v));
}

// lua_Integer can be wider than int, so a value such as 2^31 is rejected with an error instead of
// being truncated.
int intArgument(lua_State* L, int idx, const std::string& name) {
    const lua_Integer v = lua_tointeger(L, idx);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ScriptError(fmt::format("parameter '{}': {} is too large for an integer parameter", name, v));
    return int(v);
}

// The same finite, float-range test as the constructors, but reported in the parameter's name.
float floatArgument(lua_State* L, int idx, const std::string& name) {
    const lua_Number v = lua_tonumber(L, idx);
    if (!isFloatValue(v))
        throw ScriptError(fmt::format("parameter '{}': {} is not a value it can take", name, v));
    return float(v);
}

// Writes one element after checking the Lua value against the base type. Color and Point3 are
// interchangeable, as are AColor and Point4; booleans also accept integers, where nonzero means
// true. Type mismatches throw through wrongKind before SetValue is reached. A false result from
// SetValue becomes a range, validator or generic error, checked in that order.
void setElement(lua_State* L, int idx, const ParamRef& p, int t, int tab, const std::string& name) {
    const int b = base_type(p.def->type);
    const ParamID id = p.def->ID;
    const TypedValue* tv = toTyped(L, idx);
    // Typed values are checked up front, whichever branch then uses them.
    if (tv) checkNumbers(name, {tv->v[0], tv->v[1], tv->v[2], tv->v[3]});
    BOOL ok = FALSE;
    switch (b) {
    case TYPE_INT: case TYPE_TIMEVALUE:
        if (!lua_isinteger(L, idx)) wrongKind(L, idx, name, b);
        ok = p.pb->SetValue(id, t, intArgument(L, idx, name), tab);
        break;
    case TYPE_BOOL:
        if (lua_isboolean(L, idx)) ok = p.pb->SetValue(id, t, lua_toboolean(L, idx) ? 1 : 0, tab);
        else if (lua_isinteger(L, idx)) ok = p.pb->SetValue(id, t, lua_tointeger(L, idx) != 0 ? 1 : 0, tab);
        else wrongKind(L, idx, name, b);
        break;
    case TYPE_RGBA: case TYPE_POINT3:
        if (!tv || (tv->kind != VecKind::Color && tv->kind != VecKind::Point3)) wrongKind(L, idx, name, b);
        ok = p.pb->SetValue(id, t, Point3(tv->v[0], tv->v[1], tv->v[2]), tab);
        break;
    case TYPE_FRGBA: case TYPE_POINT4:
        if (!tv || (tv->kind != VecKind::AColor && tv->kind != VecKind::Point4)) wrongKind(L, idx, name, b);
        ok = p.pb->SetValue(id, t, Point4(tv->v[0], tv->v[1], tv->v[2], tv->v[3]), tab);
        break;
    case TYPE_POINT2:
        if (!tv || tv->kind != VecKind::Point2) wrongKind(L, idx, name, b);
        ok = p.pb->SetValue(id, t, Point2(tv->v[0], tv->v[1]), tab);
        break;
    case TYPE_STRING: case TYPE_FILENAME:
        if (lua_type(L, idx) != LUA_TSTRING) wrongKind(L, idx, name, b);
        // The FromUTF8 temporary lives until the end of the full expression, so the c_str()
        // pointer stays valid for the SetValue call.
        ok = p.pb->SetValue(id, t, FromUTF8(lua_tostring(L, idx)).c_str(), tab);
        break;
    case TYPE_BITMAP: {
        if (lua_type(L, idx) != LUA_TSTRING) wrongKind(L, idx, name, b);
        // A local bitmap record; SetValue receives its address only for the duration of the call.
        PBBitmap bm{MSTR::FromUTF8(lua_tostring(L, idx))};
        ok = p.pb->SetValue(id, t, &bm, tab);
        break;
    }
    case TYPE_TEXMAP: case TYPE_MTL: case TYPE_REFTARG: {
        ReferenceTarget* obj = nullptr;
        if (!lua_isnil(L, idx)) {
            obj = toObject(L, idx);
            if (!obj) wrongKind(L, idx, name, b);
        }
        // nil clears the slot. A refusal, e.g. a material given to a texture-map slot, is reported
        // as a wrong kind rather than a range error.
        ok = p.pb->SetValue(id, t, obj, tab);
        if (!ok) wrongKind(L, idx, name, b);
        break;
    }
    default:
        if (lua_type(L, idx) != LUA_TNUMBER) wrongKind(L, idx, name, b);
        ok = p.pb->SetValue(id, t, floatArgument(L, idx, name), tab);
        break;
    }
    if (ok) return;
    // Integer-like types report the range from .i, other types from the first float of .f.
    if (p.def->has_range) {
        const bool integral = b == TYPE_INT || b == TYPE_BOOL || b == TYPE_TIMEVALUE;
        throw ScriptError(integral ? fmt::format("parameter '{}': value out of range {} .. {}", name, p.def->range_low.i,
                                                 p.def->range_high.i)
                                   : fmt::format("parameter '{}': value out of range {} .. {}", name,
                                                 p.def->range_low.f[0], p.def->range_high.f[0]));
    }
    if (p.def->validator)
        throw ScriptError(fmt::format("parameter '{}': not a value it can take", name));
    throw ScriptError(fmt::format("parameter '{}' could not be set", name));
}

} // namespace

// Creates both metatables once per state. Typed values have no __newindex, so assigning to a
// component raises a Lua error and typed values stay read-only from scripts.
void registerValueTypes(lua_State* L) {
    luaL_newmetatable(L, kValueMeta);
    const luaL_Reg valueMethods[] = {{"__index", valueIndex}, {"__eq", valueEq}, {"__len", valueLen},
                                     {"__tostring", valueToString}, {nullptr, nullptr}};
    luaL_setfuncs(L, valueMethods, 0);
    lua_pop(L, 1);

    luaL_newmetatable(L, kObjectMeta);
    const luaL_Reg objectMethods[] = {{"__gc", objectGc}, {"__eq", objectEq}, {"__tostring", objectToString},
                                      {nullptr, nullptr}};
    luaL_setfuncs(L, objectMethods, 0);
    lua_pop(L, 1);
}

// The table is copied to the top because luaL_setfuncs works on the top of the stack. Copying
// first also keeps a relative index meaning the intended slot.
void registerValueConstructors(lua_State* L, int table) {
    const luaL_Reg makers[] = {{"Point2", makeValue<VecKind::Point2>}, {"Point3", makeValue<VecKind::Point3>},
                               {"Point4", makeValue<VecKind::Point4>}, {"Color", makeValue<VecKind::Color>},
                               {"AColor", makeValue<VecKind::AColor>}, {nullptr, nullptr}};
    lua_pushvalue(L, table);
    luaL_setfuncs(L, makers, 0);
    lua_pop(L, 1);
}

// Reads only the first n floats from v and zero-fills the rest, so a pointer to a Point2's two
// floats is enough.
void pushTyped(lua_State* L, VecKind kind, const float* v) {
    auto* tv = static_cast<TypedValue*>(lua_newuserdatauv(L, sizeof(TypedValue), 0));
    tv->kind = kind;
    tv->n = kKindSizes[int(kind)];
    for (int c = 0; c < 4; ++c) tv->v[c] = c < tv->n ? v[c] : 0.0f;
    luaL_setmetatable(L, kValueMeta);
}

const TypedValue* toTyped(lua_State* L, int idx) { return static_cast<const TypedValue*>(luaL_testudata(L, idx, kValueMeta)); }

// A null object becomes nil. Each push makes a fresh handle, so two handles to one object are
// different userdata, and objectEq compares their targets.
void pushObject(lua_State* L, ReferenceTarget* obj) {
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    auto* ref = new (lua_newuserdatauv(L, sizeof(ScriptRef), 0)) ScriptRef();
    luaL_setmetatable(L, kObjectMeta);
    ref->ReplaceReference(0, obj);
}

bool isObject(lua_State* L, int idx) { return luaL_testudata(L, idx, kObjectMeta) != nullptr; }

// Unlike toTyped, this throws for a handle whose object is gone, so callers never receive a
// cleared pointer.
ReferenceTarget* toObject(lua_State* L, int idx) {
    auto* ref = static_cast<ScriptRef*>(luaL_testudata(L, idx, kObjectMeta));
    if (!ref) return nullptr;
    if (!ref->target) throw ScriptError("the object no longer exists");
    return ref->target;
}

// Typed values and objects are tested before the raw Lua type, so they report as e.g. "Point3" or
// "object" instead of "userdata". Numbers are split into "integer" and "float".
std::string kindName(lua_State* L, int idx) {
    if (const TypedValue* tv = toTyped(L, idx)) return kKindNames[int(tv->kind)];
    if (isObject(L, idx)) return "object";
    if (lua_isinteger(L, idx)) return "integer";
    if (lua_type(L, idx) == LUA_TNUMBER) return "float";
    return lua_typename(L, lua_type(L, idx));
}

// Every vector kind is read starting from v.v.x. Arrays become Lua arrays indexed from 1,
// recursing per element. A null array and any unlisted type push nil.
void pushFPValue(lua_State* L, const FPValue& v) {
    switch (v.type) {
    case TYPE_INT: lua_pushinteger(L, v.i); return;
    case TYPE_FLOAT: lua_pushnumber(L, v.f); return;
    case TYPE_DOUBLE: lua_pushnumber(L, v.d); return;
    case TYPE_BOOL: lua_pushboolean(L, v.i != 0); return;
    case TYPE_POINT2: pushTyped(L, VecKind::Point2, &v.v.x); return;
    case TYPE_POINT3: pushTyped(L, VecKind::Point3, &v.v.x); return;
    case TYPE_POINT4: pushTyped(L, VecKind::Point4, &v.v.x); return;
    case TYPE_COLOR: pushTyped(L, VecKind::Color, &v.v.x); return;
    case TYPE_ACOLOR: pushTyped(L, VecKind::AColor, &v.v.x); return;
    case TYPE_TSTR: case TYPE_STRING: case TYPE_FILENAME: {
        const std::string u = v.s.ToUTF8();
        lua_pushlstring(L, u.data(), u.size());
        return;
    }
    case TYPE_TEXMAP: pushObject(L, v.map); return;
    case TYPE_FPVALUE_TAB:
        if (!v.tab) {
            lua_pushnil(L);
            return;
        }
        lua_createtable(L, v.tab->Count(), 0);
        for (int k = 0; k < v.tab->Count(); ++k) {
            pushFPValue(L, (*v.tab)[k]);
            lua_rawseti(L, -2, k + 1);
        }
        return;
    default: lua_pushnil(L); return;
    }
}

namespace {

// Arrays of arrays are as deep as any published function takes; a table that
// holds itself would otherwise recurse without end.
constexpr int kMaxTableDepth = 16;

// depth counts table nesting. Only the array part 1..#t is read, with raw access, so metamethods
// are bypassed and non-sequence keys are ignored.
FPValue toFPValue(lua_State* L, int idx, int depth) {
    idx = lua_absindex(L, idx);
    switch (lua_type(L, idx)) {
    case LUA_TNIL: case LUA_TNONE: return FPValue::Undefined();
    case LUA_TBOOLEAN: return FPValue::Bool(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) {
            // An integer no Integer can hold keeps its value as a Double, which
            // the callee can check, instead of wrapping around.
            const lua_Integer n = lua_tointeger(L, idx);
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
                return FPValue::Double(double(n));
            return FPValue::Int(int(n));
        }
        return FPValue::Float(float(lua_tonumber(L, idx)));
    case LUA_TSTRING: return FPValue::String(FromUTF8(lua_tostring(L, idx)).c_str());
    case LUA_TTABLE: {
        // Example: after t[1] = t, each level adds 1 to depth until it reaches 16 and this throws.
        if (depth >= kMaxTableDepth) throw ScriptError("value: tables nested too deeply (a table that holds itself?)");
        // Each nesting level leaves one value pushed by lua_rawgeti on the stack while it
        // recurses, so room is made for it first.
        if (!lua_checkstack(L, 1)) throw ScriptError("value: out of stack space");
        auto tab = std::make_shared<Tab<FPValue>>();
        const lua_Integer n = lua_Integer(lua_rawlen(L, idx));
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, idx, k);
            tab->push_back(toFPValue(L, -1, depth + 1));
            lua_pop(L, 1);
        }
        return FPValue::Array(std::move(tab));
    }
    default: break;
    }
    // Userdata and other non-table types reach here. Typed values map to the matching vector kind.
    if (const TypedValue* tv = toTyped(L, idx)) {
        switch (tv->kind) {
        case VecKind::Point2: return FPValue::FromPoint2({tv->v[0], tv->v[1]});
        case VecKind::Point3: return FPValue::FromPoint3({tv->v[0], tv->v[1], tv->v[2]});
        case VecKind::Point4: return FPValue::FromPoint4({tv->v[0], tv->v[1], tv->v[2], tv->v[3]});
        case VecKind::Color: return FPValue::FromColor({tv->v[0], tv->v[1], tv->v[2]});
        case VecKind::AColor: return FPValue::FromAColor({tv->v[0], tv->v[1], tv->v[2], tv->v[3]});
        }
    }
    // toObject throws for a deleted object. A live object is passed only if it is a texture map.
    if (ReferenceTarget* obj = toObject(L, idx)) {
        if (auto* map = dynamic_cast<Texmap*>(obj)) return FPValue::FromTexmap(map);
        throw ScriptError("value: only texture maps can be passed as objects");
    }
    throw ScriptError("value: unexpected argument type " + kindName(L, idx));
}

} // namespace

FPValue toFPValue(lua_State* L, int idx) { return toFPValue(L, idx, 0); }

namespace {

// Blocks are searched in index order, skipping null ones and ones without a descriptor. The first
// descriptor that maps the name decides the result.
bool findInBlocks(Animatable* obj, const std::wstring& name, ParamRef& out) {
    for (int i = 0; i < obj->NumParamBlocks(); ++i) {
        IParamBlock2* pb = obj->GetParamBlock(i);
        if (!pb || !pb->GetDesc()) continue;
        const ParamID id = pb->GetDesc()->NameToIndex(name.c_str());
        // NameToIndex gives a negative id for a name this block does not have.
        if (id < 0) continue;
        out.pb = pb;
        out.def = pb->FindParamDef(id);
        return out.def != nullptr;
    }
    return false;
}

} // namespace

// The object's own blocks are searched before its UV generators, so a parameter of the object
// hides one with the same name in its UV generator.
bool findParam(ReferenceTarget* obj, const std::string& name, ParamRef& out) {
    const std::wstring wname = FromUTF8(name);
    if (findInBlocks(obj, wname, out)) return true;
    // A map's UV generator is part of the map: its parameters read as the map's own.
    for (int i = 0; i < obj->NumSubs(); ++i) {
        Animatable* sub = obj->SubAnim(i);
        if (sub && sub->SuperClassID() == UVGEN_CLASS_ID && findInBlocks(sub, wname, out)) return true;
    }
    return false;
}

// A table parameter becomes a Lua array of Count elements indexed from 1, and an empty one when
// the count is 0.
void pushParam(lua_State* L, const ParamRef& p, int t) {
    if (!is_tab(p.def->type)) {
        pushElement(L, p, t, 0);
        return;
    }
    const int n = p.pb->Count(p.def->ID);
    lua_createtable(L, n, 0);
    for (int k = 0; k < n; ++k) {
        pushElement(L, p, t, k);
        lua_rawseti(L, -2, k + 1);
    }
}

void setParam(lua_State* L, int idx, const ParamRef& p, int t, const std::string& name) {
    // Made absolute because the elements pushed below would shift a relative index.
    idx = lua_absindex(L, idx);
    if (!is_tab(p.def->type)) {
        setElement(L, idx, p, t, 0, name);
        return;
    }
    if (lua_type(L, idx) != LUA_TTABLE)
        throw ScriptError(fmt::format("parameter '{}': array expected, got {}", name, kindName(L, idx)));
    const int n = int(lua_rawlen(L, idx));
    // The parameter is resized to the script array's length before writing. If a later element
    // throws, the new count and the elements already written remain.
    if (p.pb->Count(p.def->ID) != n) p.pb->SetCount(p.def->ID, n);
    for (int k = 0; k < n; ++k) {
        lua_rawgeti(L, idx, k + 1);
        // Element errors name their position, e.g. "colors[2]".
        setElement(L, lua_gettop(L), p, t, k, fmt::format("{}[{}]", name, k + 1));
        lua_pop(L, 1);
    }
}

} // namespace script
