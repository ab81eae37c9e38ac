#pragma once
// Conversions between Lua values and host values for the script engine:
// typed vectors and colours (zosl.Point3 and friends), scene objects, function
// publishing values and parameter block values. Errors are thrown as
// ScriptError; the engine's guard turns them into Lua errors.
#include <stdexcept>
#include <string>

#include "platform/host/fpvalue.h"
#include "platform/host/paramdef.h"

struct lua_State;
class ReferenceTarget;
class IParamBlock2;

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace script {

enum class VecKind { Point2, Point3, Point4, Color, AColor };

struct TypedValue {
    VecKind kind;
    int n;
    float v[4];
};

void registerValueTypes(lua_State* L);
// Adds Point2, Point3, Point4, Color and AColor constructors to the table at index table.
void registerValueConstructors(lua_State* L, int table);
void pushTyped(lua_State* L, VecKind kind, const float* v);
// The typed value at idx, or null when it is something else.
const TypedValue* toTyped(lua_State* L, int idx);

void pushObject(lua_State* L, ReferenceTarget* obj);
// The live object at idx; null when idx holds no object; throws when the object is gone.
ReferenceTarget* toObject(lua_State* L, int idx);
bool isObject(lua_State* L, int idx);

void pushFPValue(lua_State* L, const FPValue& v);
FPValue toFPValue(lua_State* L, int idx);

// The Lua name of the value at idx, for messages ("integer", "Point3", "object").
std::string kindName(lua_State* L, int idx);

// A parameter of an object, found by internal name in any of its blocks.
struct ParamRef {
    IParamBlock2* pb = nullptr;
    const ParamDef* def = nullptr;
};
bool findParam(ReferenceTarget* obj, const std::string& name, ParamRef& out);
void pushParam(lua_State* L, const ParamRef& p, int time);
// Writes the value at idx; throws naming the parameter on a wrong kind or range.
void setParam(lua_State* L, int idx, const ParamRef& p, int time, const std::string& name);

} // namespace script
