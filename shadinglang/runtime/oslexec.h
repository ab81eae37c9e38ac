#pragma once
// The shading system: loads compiled shaders, builds shader groups from
// layers, parameter values and connections, specialises each group when it
// is complete, and executes groups on per-thread shading contexts.

#include <memory>
#include <string>
#include <vector>

#include "shadinglang/runtime/oslclosure.h"
#include "shadinglang/runtime/oslconfig.h"
#include "shadinglang/runtime/rendererservices.h"
#include "shadinglang/runtime/shaderglobals.h"

namespace OSL {

class ShaderGroup;
class ShadingContext;
struct PerThreadInfo;
class ShadingSystemImpl;

using ShaderGroupRef = std::shared_ptr<ShaderGroup>;

// How a parameter value given to a group may be used. An interactive value
// stays changeable after the group is complete (see ReParameter); a dynamic
// one may be replaced per point by the renderer's user data.
enum class ParamHints : int { none = 0, interactive = 1, noninteractive = 2, dynamic = 4 };
inline ParamHints operator|(ParamHints a, ParamHints b) { return ParamHints(int(a) | int(b)); }
inline bool has_hint(ParamHints h, ParamHints bit) { return (int(h) & int(bit)) != 0; }
// The name renderers use for a complete, ready-to-run group.
using ShadingAttribState = ShaderGroup;
using ShadingAttribStateRef = ShaderGroupRef;

class ShadingSystem {
public:
    static ShadingSystem* create(RendererServices* renderer = nullptr,
                                 TextureSystem* texturesystem = nullptr,
                                 ErrorHandler* err = nullptr);
    static void destroy(ShadingSystem* ss);

    // System options. Unknown names answer false. "exec_mode" (string)
    // picks the engine: "interp"; "jit" (native code compiled before a
    // group first runs); "tiered", the default (the interpreter at once,
    // native code swapped in once a background thread has compiled it).
    // The environment variable ZOSL_EXEC_MODE sets the default.
    bool attribute(string_view name, TypeDesc type, const void* val);
    bool attribute(string_view name, int val) { return attribute(name, TypeInt, &val); }
    bool attribute(string_view name, float val) { return attribute(name, TypeFloat, &val); }
    bool attribute(string_view name, const char* val);
    bool attribute(string_view name, const std::string& val) { return attribute(name, val.c_str()); }
    bool getattribute(string_view name, TypeDesc type, void* val);

    // Group options: "renderer_outputs" (string array of outputs the renderer
    // reads, kept by the optimiser), "entry_layers" (string array).
    bool attribute(ShaderGroup* group, string_view name, TypeDesc type, const void* val);
    // Group queries: "groupname" (string), "num_layers" (int), "layer_names"
    // (string array), "num_entry_layers" (int), "entry_layers" (string
    // array), "pickle" (string: the group as text), "groupdata_size" (int:
    // bytes of per-point state the layers share), "native" (int: 1 once
    // native code runs the group), "native_compile_seconds" (float).
    // Strings are ustring chars.
    bool getattribute(ShaderGroup* group, string_view name, TypeDesc type, void* val);
    // Declarations of a layer's parameters as shaders spell them
    // ("output color Cout"), in the shader's order.
    bool layer_parameters(ShaderGroup* group, int layer, std::vector<std::string>& decls) const;

    // Group construction. Parameter values apply to the next Shader() call.
    ShaderGroupRef ShaderGroupBegin(string_view groupname = string_view());
    // Begins a group and adds what its text form says ("param ...; shader
    // ...; connect ...;"); null, with the error reported, if the text is
    // wrong. Group attributes may follow; ShaderGroupEnd() completes it.
    ShaderGroupRef ShaderGroupBegin(string_view groupname, string_view usage, string_view groupspec);
    bool ShaderGroupEnd();
    bool Parameter(string_view name, TypeDesc type, const void* val, bool lockgeom = true);
    bool Parameter(string_view name, TypeDesc type, const void* val, ParamHints hints);
    // Changes an interactive parameter's value in a complete group; the next
    // execution sees it. False if the layer or parameter is unknown, the
    // type differs, or the value was not declared interactive.
    bool ReParameter(ShaderGroup& group, string_view layername, string_view paramname, TypeDesc type,
                     const void* val);
    bool Shader(string_view shaderusage, string_view shadername, string_view layername);
    // Connects an output of an earlier layer to an input of a later one. The
    // parameter names may select a component ("Cout[1]") or name a struct.
    bool ConnectShaders(string_view srclayer, string_view srcparam, string_view dstlayer,
                        string_view dstparam);
    ShaderGroupRef state();

    // Loads object code from memory under a shader name.
    bool LoadMemoryCompiledShader(string_view shadername, string_view buffer);
    // Drops a loaded shader so that the next use reloads it; false if unknown.
    bool forget_shader(string_view shadername);

    PerThreadInfo* create_thread_info();
    void destroy_thread_info(PerThreadInfo* threadinfo);
    ShadingContext* get_context(PerThreadInfo* threadinfo = nullptr);
    void release_context(ShadingContext* ctx);

    bool execute(ShadingContext* ctx, ShaderGroup& group, ShaderGlobals& globals, bool run = true);
    bool execute(ShadingContext& ctx, ShaderGroup& group, ShaderGlobals& globals, bool run = true)
    {
        return execute(&ctx, group, globals, run);
    }

    // Execution in steps, for renderers that pick the layers to run:
    // execute_init readies the context and loads the globals, each
    // execute_layer runs a layer (and what it needs upstream) unless it has
    // already run for this point, execute_cleanup hands written globals back.
    bool execute_init(ShadingContext& ctx, ShaderGroup& group, ShaderGlobals& globals, bool run = true);
    bool execute_layer(ShadingContext& ctx, ShaderGlobals& globals, int layernumber);
    bool execute_cleanup(ShadingContext& ctx);

    // Address and exact type of a symbol's value after execution (searching
    // from the last layer back), or null.
    const void* get_symbol(ShadingContext& ctx, ustring symbolname, TypeDesc& type) const;
    const void* get_symbol(ShadingContext& ctx, ustring layername, ustring symbolname,
                           TypeDesc& type) const;

    // A symbol found once in a complete group, by the names get_symbol
    // takes, for renderers that read the same outputs at every point: after
    // each execution of that group, symbol_address gives its value without
    // a search. Empty when the group has no such symbol (or it is a struct).
    struct SymbolLocation {
        const ShaderGroup* group = nullptr;
        size_t offset = 0;
        TypeDesc type;
        explicit operator bool() const { return group != nullptr; }
    };
    SymbolLocation find_symbol(const ShaderGroup& group, ustring symbolname) const;
    // The symbol's value on ctx, or null when ctx last ran another group.
    static const void* symbol_address(ShadingContext& ctx, const SymbolLocation& symbol);

    void register_closure(string_view name, int id, const ClosureParam* params,
                          PrepareClosureFunc prepare, SetupClosureFunc setup,
                          CompareClosureFunc compare = nullptr);
    // Looks up a registered closure; false if unknown.
    bool query_closure(const char** name, int* id, const ClosureParam** params);

    // The bit of sg->raytype that stands for the named ray type ("camera",
    // "shadow", ... or the "raytypes" attribute's names); 0 for a name it
    // does not know.
    int raytype_bit(ustring name) const;

    // Statistics text ("--runstats").
    std::string getstats(int level = 1) const;

    RendererServices* renderer() const;
    TextureSystem* texturesys() const;
    ShadingSystemImpl& impl() { return *m_impl; }

    ~ShadingSystem();

private:
    ShadingSystem(RendererServices* renderer, TextureSystem* texturesystem, ErrorHandler* err);
    std::unique_ptr<ShadingSystemImpl> m_impl;
};

}  // namespace OSL
