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
// The name renderers use for a complete, ready-to-run group.
using ShadingAttribState = ShaderGroup;
using ShadingAttribStateRef = ShaderGroupRef;

class ShadingSystem {
public:
    static ShadingSystem* create(RendererServices* renderer = nullptr,
                                 TextureSystem* texturesystem = nullptr,
                                 ErrorHandler* err = nullptr);
    static void destroy(ShadingSystem* ss);

    // System options. Unknown names answer false.
    bool attribute(string_view name, TypeDesc type, const void* val);
    bool attribute(string_view name, int val) { return attribute(name, TypeInt, &val); }
    bool attribute(string_view name, float val) { return attribute(name, TypeFloat, &val); }
    bool attribute(string_view name, const char* val);
    bool attribute(string_view name, const std::string& val) { return attribute(name, val.c_str()); }
    bool getattribute(string_view name, TypeDesc type, void* val);

    // Group options: "renderer_outputs" (string array of outputs the renderer
    // reads, kept by the optimiser), "entry_layers" (string array).
    bool attribute(ShaderGroup* group, string_view name, TypeDesc type, const void* val);

    // Group construction. Parameter values apply to the next Shader() call.
    ShaderGroupRef ShaderGroupBegin(string_view groupname = string_view());
    bool ShaderGroupEnd();
    bool Parameter(string_view name, TypeDesc type, const void* val, bool lockgeom = true);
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

    // Address and exact type of a symbol's value after execution (searching
    // from the last layer back), or null.
    const void* get_symbol(ShadingContext& ctx, ustring symbolname, TypeDesc& type) const;
    const void* get_symbol(ShadingContext& ctx, ustring layername, ustring symbolname,
                           TypeDesc& type) const;

    void register_closure(string_view name, int id, const ClosureParam* params,
                          PrepareClosureFunc prepare, SetupClosureFunc setup,
                          CompareClosureFunc compare = nullptr);
    // Looks up a registered closure; false if unknown.
    bool query_closure(const char** name, int* id, const ClosureParam** params);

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
