/*
 * Embeds a Lua interpreter through which scripts create, inspect, edit, save, load and render the
 * objects of a Scene. The Lua state allocates through a budget that caps memory while a script
 * runs, and an instruction hook stops a script that passes its deadline or is interrupted. Every
 * C++ binding runs inside guarded, which counts running bindings so the allocator never refuses
 * them memory, and which turns thrown exceptions into Lua errors only after the binding's C++
 * frames are gone. BeginEvaluation prepares an object and everything it references for evaluation
 * at one time; any binding that changes objects, time or the scene calls EndEvaluations first.
 * RunFile and RunString load a text chunk and hand it to finish, which runs it under the limits
 * and turns its status into a message.
 */
#include "platform/host/scriptengine.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string_view>

#include <fmt/format.h>
#include <lua.hpp>

#include "platform/host/animate.h"
#include "platform/host/classdirectory.h"
#include "platform/host/coreinterface.h"
#include "platform/host/fpinterface.h"
#include "platform/host/headless_input.h"
#include "platform/host/interval.h"
#include "platform/host/mtlbase.h"
#include "platform/host/paramblock.h"
#include "platform/host/parammap.h"
#include "platform/host/scene.h"
#include "platform/host/scriptvalues.h"
#include "platform/host/shadecontext.h"
#include "platform/host/texmap.h"

#include <algorithm>
#include <cmath>

using namespace script;

// Shared by the allocator, the hook and finish; the Lua state holds its address as allocator
// userdata, so budgetOf reaches it from any lua_State.
struct ScriptEngine::Budget {
    size_t used = 0;                     // bytes Lua holds now
    // SIZE_MAX means no ceiling; finish lowers it only for the span of its lua_pcall.
    size_t limit = SIZE_MAX;             // applies while a script runs
    // While this is nonzero the allocator grants every request.
    int bindings = 0;                    // C++ bindings running (see guarded)
    bool timed = false;
    // Read only while timed is set.
    std::chrono::steady_clock::time_point deadline;
};

namespace {

// A single flag at file scope: Interrupt sets it, budgetHook reads it and finish clears it, and it
// is atomic so it can be set from another thread.
std::atomic<bool> interruptRequested{false};

// Valid only for states made by the constructor, which passes the Budget as allocator userdata.
ScriptEngine::Budget& budgetOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<ScriptEngine::Budget*>(ud);
}

// Lua's allocator with a ceiling. Only Lua's own code is refused memory: a
// refusal raises a Lua error, which unwinds by longjmp, and must never do so
// through the frames of a C++ binding (their destructors would not run).
void* budgetAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto& b = *static_cast<ScriptEngine::Budget*>(ud);
    // With a null ptr, Lua passes the kind of object in osize, not a size, so it must not be
    // subtracted.
    if (!ptr) osize = 0;  // then it only tells the kind of object
    // A zero nsize is a free, and Lua expects null back.
    if (nsize == 0) {
        std::free(ptr);
        b.used -= osize;
        return nullptr;
    }
    // Only growth is ever refused. Example: used 1000, limit 1500, a block of 200 growing to 800
    // gives 1000 - 200 + 800 = 1600 > 1500, so null is returned and Lua raises a memory error.
    if (nsize > osize && b.bindings == 0 && b.used - osize + nsize > b.limit) return nullptr;
    void* p = std::realloc(ptr, nsize);
    // The count changes only on success; a failed realloc leaves the old block in place, as Lua
    // requires.
    if (p) b.used = b.used - osize + nsize;
    return p;
}

// Every few thousand instructions: stop a script that ran out of time or was
// interrupted. Raised here, the error unwinds only Lua's own frames.
constexpr int kHookInstructions = 10000;

// Installed as a count hook in the constructor; the interrupt flag is checked before the deadline,
// and luaL_error does not return.
void budgetHook(lua_State* L, lua_Debug*) {
    if (interruptRequested.load(std::memory_order_relaxed)) luaL_error(L, "interrupted");
    const ScriptEngine::Budget& b = budgetOf(L);
    if (b.timed && std::chrono::steady_clock::now() > b.deadline) luaL_error(L, "time limit reached");
}

// Registry field holding the engine as light userdata, set in the constructor.
constexpr const char* kEngineKey = "zosl.engine";

// The pointer stays valid because the engine closes the state in its destructor.
ScriptEngine& engineOf(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kEngineKey);
    auto* e = static_cast<ScriptEngine*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *e;
}

// Runs F and turns any C++ exception into a Lua error. Lua unwinds with longjmp,
// so the error is raised only here, after F's C++ locals are gone.
template <int (*F)(lua_State*)>
int guarded(lua_State* L) {
    // Raises the binding count for as long as F runs; its destructor lowers it again before either
    // catch runs.
    struct Binding {
        ScriptEngine::Budget& b;
        explicit Binding(ScriptEngine::Budget& budget) : b(budget) { ++b.bindings; }
        ~Binding() { --b.bindings; }
    };
    int r = 0;
    try {
        Binding binding(budgetOf(L));
        r = F(L);
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        // A negative result marks failure with the message already pushed.
        r = -1;
    } catch (...) {
        lua_pushliteral(L, "unknown error");
        r = -1;
    }
    if (r >= 0) return r;
    luaL_where(L, 1);  // where the script called us: "chunk:line:"
    // Moves the location below the message so the concatenation reads "chunk:line: message".
    lua_insert(L, -2);
    lua_concat(L, 2);
    // lua_error does not return; the try block has ended, so no C++ local with a destructor is
    // left in this frame.
    return lua_error(L);
}

// Numbers are not coerced to strings: passing 5 throws "what: string expected, got ..." rather
// than using "5".
std::string argString(lua_State* L, int idx, const char* what) {
    if (lua_type(L, idx) != LUA_TSTRING) throw ScriptError(fmt::format("{}: string expected, got {}", what, kindName(L, idx)));
    return lua_tostring(L, idx);
}

// Argument 1 is the object for methods and for the __index and __newindex metamethods.
ReferenceTarget* selfObject(lua_State* L) {
    ReferenceTarget* obj = toObject(L, 1);
    if (!obj) throw ScriptError("method called without an object");
    return obj;
}

// The published mix-in interfaces an object implements.
std::vector<std::pair<FPInterfaceDesc*, FPMixinInterface*>> mixins(ReferenceTarget* obj) {
    std::vector<std::pair<FPInterfaceDesc*, FPMixinInterface*>> out;
    // Looked up by super class and class ID first, then by class ID alone.
    ClassDesc* cd = ClassDirectory::GetInstance().FindClass(obj->SuperClassID(), obj->ClassID());
    if (!cd) cd = ClassDirectory::GetInstance().FindClass(obj->ClassID());
    if (!cd) return out;
    for (int i = 0; i < cd->NumInterfaces(); ++i) {
        FPInterfaceDesc* d = cd->GetInterfaceAt(i);
        // Interfaces without FP_MIXIN are skipped.
        if (!(d->flags & FP_MIXIN)) continue;
        // Kept only when the object itself returns a mix-in implementation for that interface ID.
        if (auto* fp = dynamic_cast<FPMixinInterface*>(obj->GetInterface(d->ID))) out.emplace_back(d, fp);
    }
    return out;
}

void invoke(FPInterface* fp, FunctionID id, FPValue& result, FPParams* params, const std::wstring& name) {
    // Every call runs at the host's current time; a missing function and any other failure give
    // different messages.
    const FPStatus st = fp->Invoke(id, GetCOREInterface()->GetTime(), result, params);
    if (st == FPS_NO_SUCH_FUNCTION) throw ScriptError(fmt::format("{}: not implemented", ToUTF8(name)));
    if (st != FPS_OK) throw ScriptError(fmt::format("{}: call failed", ToUTF8(name)));
}

// Upvalues: the object, the interface id (two integers) and the function id.
int callFunction(lua_State* L) {
    ReferenceTarget* obj = toObject(L, lua_upvalueindex(1));
    // The interface ID travels as its two parts, pushed by objectIndex from PartA and PartB.
    const Interface_ID iid(ULONG(lua_tointeger(L, lua_upvalueindex(2))), ULONG(lua_tointeger(L, lua_upvalueindex(3))));
    const FunctionID fid = FunctionID(lua_tointeger(L, lua_upvalueindex(4)));
    // Looked up again on each call, so a closure kept by the script fails with a message if the
    // object stops offering the interface.
    auto* fp = dynamic_cast<FPMixinInterface*>(obj->GetInterface(iid));
    if (!fp || !fp->GetDesc()) throw ScriptError("the object no longer offers this interface");
    const FPFunctionDef* def = nullptr;
    for (const FPFunctionDef& f : fp->GetDesc()->functions)
        if (f.ID == fid) def = &f;
    if (!def) throw ScriptError("unknown function");

    // Called as obj:fn(...) the object comes first; obj.fn(...) works too.
    int first = 1;
    // A colon call passes the object first; it is skipped only when it is the very object this
    // closure was made for.
    if (isObject(L, 1) && toObject(L, 1) == obj) first = 2;
    FPParams params;
    for (int i = first; i <= lua_gettop(L); ++i) params.params.push_back(toFPValue(L, i));
    // For declared parameters past those given, only keyword parameters are appended, each with
    // its default value.
    for (size_t k = size_t(params.Count()); k < def->params.size(); ++k)
        if (def->params[k].keyArg) params.params.push_back(def->params[k].defaultValue);
    FPValue result;
    // Ends evaluations before the call, since the function may change the object or what it
    // references.
    engineOf(L).EndEvaluations();
    invoke(fp, fid, result, &params, def->internal_name);
    pushFPValue(L, result);
    return 1;
}

int setKey(lua_State* L) {
    ReferenceTarget* obj = selfObject(L);
    const std::string name = argString(L, 2, "setKey");
    // lua_isinteger rejects float values, so setKey("x", 3.0, v) fails while setKey("x", 3, v)
    // works.
    if (!lua_isinteger(L, 3)) throw ScriptError("setKey: time in ticks (an integer) expected");
    ParamRef p;
    if (!findParam(obj, name, p)) throw ScriptError(fmt::format("setKey: no parameter '{}'", name));
    if (!p.def->IsAnimatable()) throw ScriptError(fmt::format("parameter '{}' is not animatable", name));
    // The scope lives until the binding returns, so setParam runs inside it.
    AnimateScope animate;
    engineOf(L).EndEvaluations();
    setParam(L, 4, p, int(lua_tointeger(L, 3)), name);
    return 0;
}

// Lookup order is setKey, then a parameter, then each mix-in's property, then its function; the
// first match wins, so a parameter named setKey cannot be read this way.
int objectIndex(lua_State* L) {
    ReferenceTarget* obj = selfObject(L);
    const std::string key = argString(L, 2, "field name");
    if (key == "setKey") {
        // The returned function is not bound to the object; a call as obj:setKey(...) supplies it
        // as argument 1.
        lua_pushcfunction(L, guarded<setKey>);
        return 1;
    }
    ParamRef p;
    if (findParam(obj, key, p)) {
        // Read at the host's current time.
        pushParam(L, p, GetCOREInterface()->GetTime());
        return 1;
    }
    const std::wstring wkey = FromUTF8(key);
    for (auto [desc, fp] : mixins(obj)) {
        if (const FPPropDef* prop = desc->FindProperty(wkey.c_str())) {
            FPValue result;
            invoke(fp, prop->getter_ID, result, nullptr, prop->internal_name);
            pushFPValue(L, result);
            return 1;
        }
        if (const FPFunctionDef* fn = desc->FindFunction(wkey.c_str())) {
            lua_pushvalue(L, 1);
            lua_pushinteger(L, lua_Integer(desc->ID.PartA()));
            lua_pushinteger(L, lua_Integer(desc->ID.PartB()));
            lua_pushinteger(L, fn->ID);
            // The closure carries the object, both interface ID parts and the function ID as its
            // four upvalues.
            lua_pushcclosure(L, guarded<callFunction>, 4);
            return 1;
        }
    }
    MSTR cls;
    obj->GetClassName(cls);
    throw ScriptError(fmt::format("{} has no parameter, property or function '{}'", cls.ToUTF8(), key));
}

// Parameters are tried before mix-in properties; mix-in functions cannot be assigned.
int objectNewIndex(lua_State* L) {
    ReferenceTarget* obj = selfObject(L);
    const std::string key = argString(L, 2, "field name");
    // Ends evaluations before anything is changed.
    engineOf(L).EndEvaluations();
    ParamRef p;
    if (findParam(obj, key, p)) {
        setParam(L, 3, p, GetCOREInterface()->GetTime(), key);
        return 0;
    }
    const std::wstring wkey = FromUTF8(key);
    for (auto [desc, fp] : mixins(obj))
        if (const FPPropDef* prop = desc->FindProperty(wkey.c_str())) {
            // A property without a setter function cannot be written.
            if (prop->setter_ID == FP_NO_FUNCTION) throw ScriptError(fmt::format("property '{}' is read-only", key));
            FPParams params{toFPValue(L, 3)};
            FPValue result;
            invoke(fp, prop->setter_ID, result, &params, prop->internal_name);
            return 0;
        }
    MSTR cls;
    obj->GetClassName(cls);
    throw ScriptError(fmt::format("{} has no parameter or property '{}'", cls.ToUTF8(), key));
}

int zoslCreate(lua_State* L) {
    const std::string cls = argString(L, 1, "create");
    ClassDesc* cd = ClassDirectory::GetInstance().FindClass(FromUTF8(cls).c_str());
    if (!cd) throw ScriptError(fmt::format("create: unknown class '{}'", cls));
    // The result is cast through Animatable, so a class whose objects are not ReferenceTargets
    // gets the error below.
    auto* obj = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE)));
    if (!obj) throw ScriptError(fmt::format("create: class '{}' made no object", cls));
    MSTR name;
    // Without a second argument the name stays empty, and Scene::Add chooses one; zosl.name
    // reports it.
    if (!lua_isnoneornil(L, 2)) name = MSTR::FromUTF8(argString(L, 2, "create"));
    engineOf(L).GetScene().Add(obj, name);
    pushObject(L, obj);
    return 1;
}

int zoslGet(lua_State* L) {
    const std::string name = argString(L, 1, "get");
    pushObject(L, engineOf(L).GetScene().Find(MSTR::FromUTF8(name)));
    return 1;
}

int zoslObjects(lua_State* L) {
    Scene& scene = engineOf(L).GetScene();
    lua_createtable(L, scene.Count(), 0);
    int n = 0;
    // Null entries are skipped and n counts only pushed objects, so the array has no holes: three
    // entries with a null in the middle give {first, third}.
    for (int i = 0; i < scene.Count(); ++i)
        if (ReferenceTarget* t = scene.Get(i)) {
            pushObject(L, t);
            lua_rawseti(L, -2, ++n);
        }
    return 1;
}

int zoslName(lua_State* L) {
    ReferenceTarget* obj = toObject(L, 1);
    if (!obj) throw ScriptError("name: object expected");
    const std::string name = engineOf(L).GetScene().NameOf(obj).ToUTF8();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int zoslSave(lua_State* L) {
    // A relative path is resolved against the running script's directory by ScriptPath.
    const std::string path = engineOf(L).ScriptPath(argString(L, 1, "save"));
    std::string error;
    if (!engineOf(L).GetScene().Save(MSTR::FromUTF8(path), error)) throw ScriptError("save: " + error);
    return 0;
}

int zoslReset(lua_State* L) {
    // evaluating_ holds raw pointers, so RenderEnd must run on them before Reset deletes the
    // objects.
    engineOf(L).EndEvaluations();
    engineOf(L).GetScene().Reset();
    return 0;
}

int zoslLoad(lua_State* L) {
    ScriptEngine& engine = engineOf(L);
    const std::string path = engine.ScriptPath(argString(L, 1, "load"));
    std::string error;
    std::vector<std::string> warnings;
    engine.EndEvaluations();
    const bool ok = engine.GetScene().Load(MSTR::FromUTF8(path), error, warnings);
    // Warnings are logged even when the load fails, before the error is thrown.
    for (const std::string& w : warnings) engine.Log("warning: " + w);
    if (!ok) throw ScriptError("load: " + error);
    return 0;
}

// Joins the arguments like print does. The Lua calls (a __tostring may raise)
// come before any C++ object exists in this frame.
std::string joinArgs(lua_State* L, const char* sep) {
    // Each argument pushes its string and every argument after the first a separator before it, so
    // 3 arguments leave s1, sep, s2, sep, s3 on the stack: 2 * 3 - 1 = 5 values; no arguments
    // concatenate to an empty string.
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) lua_pushstring(L, sep);
        luaL_tolstring(L, i, nullptr);
    }
    lua_concat(L, n > 0 ? 2 * n - 1 : 0);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // The std::string is made only after every Lua call that could raise.
    std::string line(s, len);
    lua_pop(L, 1);
    return line;
}

int zoslLog(lua_State* L) {
    engineOf(L).Log(joinArgs(L, " "));
    return 0;
}

int luaPrint(lua_State* L) {
    engineOf(L).Log(joinArgs(L, "\t"));
    return 0;
}

// zosl.time reads and writes the host's current time (ticks).
int zoslIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "time") {
        lua_pushinteger(L, GetCOREInterface()->GetTime());
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int zoslNewIndex(lua_State* L) {
    // "time" is never stored in the table, so every read and write of it reaches these
    // metamethods.
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "time") {
        if (!lua_isinteger(L, 3)) throw ScriptError("zosl.time: ticks (an integer) expected");
        engineOf(L).EndEvaluations();
        GetCOREInterface()->SetTime(TimeValue(lua_tointeger(L, 3)));
        return 0;
    }
    // Any other key is stored raw in the table, which avoids calling __newindex again.
    lua_rawset(L, 1);
    return 0;
}

// The point a map is evaluated at outside a render: texture coordinates and
// their footprint on every channel, at the current time.
class UVPointContext final : public ShadeContext {
public:
    // The w components are zero, and the same point is returned for every channel.
    UVPointContext(float u, float v, float du, float dv, TimeValue t) : uvw_(u, v, 0), duvw_(du, dv, 0), t_(t) {}
    Point3 UVW(int) override { return uvw_; }
    Point3 DUVW(int) override { return duvw_; }
    TimeValue CurTime() override { return t_; }

private:
    Point3 uvw_, duvw_;
    TimeValue t_;
};

// A NaN default marks the argument as required; lua_isnumber also accepts numeric strings.
// Example: evalColor(map, 0.5) leaves argument 3 nil, which throws "evalColor: number expected as
// argument 3".
float argNumber(lua_State* L, int idx, const char* what, float def) {
    if (lua_isnoneornil(L, idx) && !std::isnan(def)) return def;
    if (!lua_isnumber(L, idx)) throw ScriptError(fmt::format("{}: number expected as argument {}", what, idx));
    const double v = lua_tonumber(L, idx);
    // Infinities and NaN are rejected before the value is narrowed to float.
    if (!std::isfinite(v)) throw ScriptError(fmt::format("{}: argument {} must be finite", what, idx));
    return float(v);
}

// zosl.evalColor(map, u, v [, du, dv]): the map's colour and alpha at (u, v).
int zoslEvalColor(lua_State* L) {
    auto* map = dynamic_cast<Texmap*>(toObject(L, 1));
    if (!map) throw ScriptError("evalColor: texture map expected as argument 1");
    const float nan = std::nanf("");
    const float u = argNumber(L, 2, "evalColor", nan), v = argNumber(L, 3, "evalColor", nan);
    const float du = argNumber(L, 4, "evalColor", 0.0f), dv = argNumber(L, 5, "evalColor", 0.0f);
    const TimeValue t = GetCOREInterface()->GetTime();
    // The map and its references stay begun until something calls EndEvaluations, so repeated
    // calls at the same time begin nothing again.
    engineOf(L).BeginEvaluation(map, t);
    UVPointContext sc(u, v, du, dv, t);
    const AColor c = map->EvalColor(sc);
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    pushTyped(L, VecKind::AColor, rgba);
    return 1;
}

// zosl.render(scene [, output]): renders a scene file that may name objects of
// this scene ({"object": "name"} as a material or a texture map).
int zoslRender(lua_State* L) {
    const std::string scenePath = argString(L, 1, "render");
    const std::string output = lua_isnoneornil(L, 2) ? std::string() : argString(L, 2, "render");
    ScriptEngine& engine = engineOf(L);
    // Rendering is available only when the engine has been given a render hook, which returns an
    // empty string on success.
    if (!engine.GetRenderHook()) throw ScriptError("render: this program cannot render");
    // Ends evaluations before the renderer works on the same objects.
    engine.EndEvaluations();
    const std::string error = engine.GetRenderHook()(scenePath, output);
    if (!error.empty()) throw ScriptError("render: " + error);
    return 0;
}

// zosl.editDialog(obj, fn): the object's parameter dialog, open on the
// headless window system while fn runs with it; fn acts on its controls as a
// user would (dlg:type(id, text), dlg:click(id)) and reads them (dlg:text(id),
// dlg:enabled(id)). The dialog closes when fn returns or fails.
constexpr const char* kDialogType = "zosl.Dialog";

struct ScriptDialog {
    // Points at the IMtlParams on zoslEditDialog's stack; cleared when fn returns, so a handle the
    // script keeps afterwards reports the dialog closed.
    IMtlParams* rollups = nullptr;  // null once the dialog is closed
};

// The control of the dialog at argument 1 whose id is argument 2, searched in
// the rollouts from the top.
HWND dialogControl(lua_State* L, const char* what) {
    auto* dialog = static_cast<ScriptDialog*>(luaL_testudata(L, 1, kDialogType));
    if (!dialog) throw ScriptError(fmt::format("{}: dialog expected", what));
    if (!dialog->rollups) throw ScriptError(fmt::format("{}: the dialog is closed", what));
    if (!lua_isinteger(L, 2)) throw ScriptError(fmt::format("{}: control id (an integer) expected", what));
    const int id = int(lua_tointeger(L, 2));
    // The first rollout holding a control with this id wins.
    for (HWND rollout : dialog->rollups->Rollups())
        if (HWND control = GetDlgItem(rollout, id)) return control;
    throw ScriptError(fmt::format("{}: the dialog has no control {}", what, id));
}

int dialogType(lua_State* L) {
    HWND control = dialogControl(L, "type");
    UserType(control, MSTR::FromUTF8(argString(L, 3, "type")).data());
    return 0;
}

int dialogClick(lua_State* L) {
    UserClick(dialogControl(L, "click"));
    return 0;
}

int dialogText(lua_State* L) {
    HWND control = dialogControl(L, "text");
    // One extra character for the terminator GetWindowText writes.
    std::vector<MCHAR> text(size_t(GetWindowTextLength(control)) + 1);
    GetWindowText(control, text.data(), int(text.size()));
    const std::string utf8 = MSTR(text.data()).ToUTF8();
    lua_pushlstring(L, utf8.data(), utf8.size());
    return 1;
}

int dialogEnabled(lua_State* L) {
    lua_pushboolean(L, IsWindowEnabled(dialogControl(L, "enabled")));
    return 1;
}

int zoslEditDialog(lua_State* L) {
    auto* object = dynamic_cast<MtlBase*>(toObject(L, 1));
    if (!object) throw ScriptError("editDialog: material or texture map expected as argument 1");
    if (!lua_isfunction(L, 2)) throw ScriptError("editDialog: function expected as argument 2");
    IMtlParams rollups;
    ParamDlg* dialog = object->CreateParamDlg(nullptr, &rollups);
    if (!dialog) throw ScriptError("editDialog: the object has no dialog");
    // A handle with no user values, given the dialog metatable so its methods resolve.
    auto* handle = static_cast<ScriptDialog*>(lua_newuserdatauv(L, sizeof(ScriptDialog), 0));
    handle->rollups = &rollups;
    luaL_setmetatable(L, kDialogType);
    lua_pushvalue(L, 2);
    // Pushes fn, then the handle as its one argument.
    lua_pushvalue(L, -2);
    // A protected call, so the handle is cleared and the dialog deleted even when fn fails; the
    // error is then rethrown as a C++ exception, which guarded turns back into a Lua error.
    const int status = lua_pcall(L, 1, 0, 0);
    handle->rollups = nullptr;
    dialog->DeleteThis();
    if (status != LUA_OK) {
        // A non-string error value yields a fixed message instead.
        const char* message = lua_tostring(L, -1);
        throw ScriptError(message ? message : "editDialog: the function failed");
    }
    return 0;
}

void registerDialogType(lua_State* L) {
    luaL_newmetatable(L, kDialogType);
    const luaL_Reg methods[] = {{"type", guarded<dialogType>}, {"click", guarded<dialogClick>},
                                {"text", guarded<dialogText>}, {"enabled", guarded<dialogEnabled>},
                                {nullptr, nullptr}};
    // The method table becomes the metatable's __index, so dlg:click(id) and the others resolve
    // through it.
    luaL_newlib(L, methods);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

// Message handler for finish's protected call: passes a string error through and replaces any
// other error value with a fixed text; it adds no stack trace.
int traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    lua_pushstring(L, msg ? msg : "error object is not a string");
    return 1;
}

} // namespace

ScriptEngine::ScriptEngine(Scene& scene, LogSink log)
    : scene_(scene), log_(std::move(log)), budget_(std::make_unique<Budget>()) {
    // The Budget is passed as allocator userdata, and the engine owns it, so it outlives the state
    // closed in the destructor.
    L_ = lua_newstate(budgetAlloc, budget_.get());
    if (!L_) throw std::bad_alloc();
    luaL_openlibs(L_);
    // The hook fires every kHookInstructions Lua instructions for the state's whole life.
    lua_sethook(L_, budgetHook, LUA_MASKCOUNT, kHookInstructions);
    lua_pushlightuserdata(L_, this);
    lua_setfield(L_, LUA_REGISTRYINDEX, kEngineKey);
    registerValueTypes(L_);
    registerDialogType(L_);

    // registerValueTypes must have created this metatable; only the two metamethods are added to
    // it here.
    luaL_getmetatable(L_, "zosl.Object");
    lua_pushcfunction(L_, guarded<objectIndex>);
    lua_setfield(L_, -2, "__index");
    lua_pushcfunction(L_, guarded<objectNewIndex>);
    lua_setfield(L_, -2, "__newindex");
    lua_pop(L_, 1);

    lua_newtable(L_);
    const luaL_Reg api[] = {{"create", guarded<zoslCreate>}, {"get", guarded<zoslGet>},
                            {"objects", guarded<zoslObjects>}, {"name", guarded<zoslName>},
                            {"save", guarded<zoslSave>}, {"reset", guarded<zoslReset>},
                            {"load", guarded<zoslLoad>}, {"log", guarded<zoslLog>},
                            {"evalColor", guarded<zoslEvalColor>}, {"render", guarded<zoslRender>},
                            {"editDialog", guarded<zoslEditDialog>}, {nullptr, nullptr}};
    luaL_setfuncs(L_, api, 0);
    // The value constructors go into the same zosl table, at the top of the stack.
    registerValueConstructors(L_, lua_gettop(L_));
    // A metatable on zosl routes zosl.time through zoslIndex and zoslNewIndex.
    lua_newtable(L_);
    lua_pushcfunction(L_, guarded<zoslIndex>);
    lua_setfield(L_, -2, "__index");
    lua_pushcfunction(L_, guarded<zoslNewIndex>);
    lua_setfield(L_, -2, "__newindex");
    lua_setmetatable(L_, -2);
    lua_setglobal(L_, "zosl");

    // print goes to the engine's log with tab separators; zosl.log uses spaces.
    lua_pushcfunction(L_, guarded<luaPrint>);
    lua_setglobal(L_, "print");
}

ScriptEngine::~ScriptEngine() {
    // RenderEnd runs on evaluated objects before the state is closed.
    EndEvaluations();
    if (L_) lua_close(L_);
}

void ScriptEngine::BeginEvaluation(ReferenceTarget* obj, TimeValue t) {
    // Objects begun at another time are ended first, since they were prepared for that time.
    if (t != evaluationTime_) EndEvaluations();
    evaluationTime_ = t;
    // An object already evaluating, with its references, needs nothing more.
    if (std::find(evaluating_.begin(), evaluating_.end(), obj) != evaluating_.end()) return;
    // The object and everything it references, each once.
    std::vector<ReferenceTarget*> pending{obj};
    std::vector<ReferenceTarget*> begun;
    while (!pending.empty()) {
        ReferenceTarget* next = pending.back();
        pending.pop_back();
        if (!next || std::find(evaluating_.begin(), evaluating_.end(), next) != evaluating_.end() ||
            std::find(begun.begin(), begun.end(), next) != begun.end())
            continue;
        begun.push_back(next);
        // Pushed in reverse so references are visited in index order.
        for (int i = next->NumRefs() - 1; i >= 0; --i) pending.push_back(next->GetReference(i));
    }
    // Every object gets RenderBegin before any material or map is updated.
    for (ReferenceTarget* r : begun) r->RenderBegin(t, 0);
    for (ReferenceTarget* r : begun)
        if (auto* m = dynamic_cast<MtlBase*>(r)) {
            Interval valid = FOREVER;
            m->Update(t, valid);
        }
    evaluating_.insert(evaluating_.end(), begun.begin(), begun.end());
}

void ScriptEngine::EndEvaluations() {
    std::vector<ReferenceTarget*> ending;
    // Swapping first empties the list before any RenderEnd runs, so a later EndEvaluations does
    // not end these objects twice.
    ending.swap(evaluating_);
    for (ReferenceTarget* r : ending) r->RenderEnd(evaluationTime_);
}

// The next hook call raises "interrupted", within kHookInstructions instructions of Lua code.
void ScriptEngine::Interrupt() { interruptRequested.store(true); }

// Status is the chunk's load result; on success the loaded chunk is on top of the stack.
bool ScriptEngine::finish(int status, std::string& error) {
    interrupted_ = false;
    if (status == LUA_OK) {
        lua_pushcfunction(L_, traceback);
        // Puts the message handler beneath the chunk for lua_pcall's handler index -2.
        lua_insert(L_, -2);
        // Clears any request left from before this run.
        interruptRequested.store(false);
        // The limits hold while the script runs; outside it, the engine's own
        // calls must not fail for memory the script still holds.
        budget_->bindings = 0;  // a Lua error raised inside a binding may have skipped its count
        // The ceiling is relative to what Lua holds now: used 3 MB and memoryLimit_ 64 MB give a
        // ceiling of 67 MB.
        budget_->limit = budget_->used + memoryLimit_;
        budget_->timed = timeLimit_ > 0;
        // A negative time limit is clamped to zero, and timed stays off unless the limit is
        // positive.
        budget_->deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, timeLimit_)));
        status = lua_pcall(L_, 0, 0, -2);
        budget_->limit = SIZE_MAX;
        budget_->timed = false;
        // True only when an interrupt was requested and the script ended with an error.
        interrupted_ = interruptRequested.exchange(false) && status != LUA_OK;
        // On success only the handler remains on top; on failure the message sits above it, so the
        // handler is the value at -2.
        lua_remove(L_, status == LUA_OK ? -1 : -2);
    }
    if (status == LUA_OK) return true;
    const char* msg = lua_tostring(L_, -1);
    // memoryLimit_ is in bytes: 64 << 20 is reported as 64 MB.
    if (status == LUA_ERRMEM)
        error = fmt::format("script stopped: it needs more than its {} MB of memory", memoryLimit_ >> 20);
    else if (msg && std::string_view(msg).ends_with("time limit reached"))
        error = fmt::format("{} ({} s)", msg, timeLimit_);
    else
        error = msg ? msg : "script error";
    lua_pop(L_, 1);
    // What the stopped script built is garbage now; give it back.
    lua_gc(L_, LUA_GCCOLLECT);
    return false;
}

std::string ScriptEngine::ScriptPath(const std::string& path) const {
    // Relative paths are joined to the script's directory and normalised: "/work/scripts" with
    // "../out/a.scn" gives "/work/out/a.scn"; an absolute or empty path, or no base directory,
    // returns the path unchanged.
    if (baseDir_.empty() || path.empty() || std::filesystem::path(path).is_absolute()) return path;
    return (std::filesystem::path(baseDir_) / path).lexically_normal().string();
}

bool ScriptEngine::RunFile(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::path script = std::filesystem::absolute(path, ec);
    // If the absolute path cannot be made, the base directory is empty and script paths are used
    // as given.
    baseDir_ = ec ? std::string() : script.parent_path().string();
    // Text only: precompiled chunks are not checked by the Lua loader.
    return finish(luaL_loadfilex(L_, path.c_str(), "t"), error);
}

bool ScriptEngine::RunString(const std::string& code, std::string& error, const std::string& chunkName) {
    // Code from a string has no directory, so relative paths stay relative.
    baseDir_.clear();
    // The "=" prefix makes Lua use the name as given in its messages.
    const std::string name = "=" + chunkName;
    return finish(luaL_loadbufferx(L_, code.data(), code.size(), name.c_str(), "t"), error);
}
