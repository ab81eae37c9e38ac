#pragma once
// The shader runtime inside every shader object: the shader's source path and
// the object code compiled from it, the standard header and include search,
// the selected output names, and the routing of compiler messages. The shader
// object implements the pure operations (its renderer services, its name, its
// parameter iterator) and replaces the reports with its message log.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "osl/group_recipe.h"
#include "osl/renderer_services.h"
#include "osl/shader_globals_fill.h"
#include "osl/texture_bindings.h"
#include "shadinglang/runtime/oslexec.h"
#include "tweaks/error_code.h"
#include "tweaks/shader_outputs.h"

namespace OSL {
class OSLQuery;
class RendererServices;
class ShaderGroup;
class ShadingContext;
class ShadingSystem;
struct ClosureColor;
struct PerThreadInfo;
struct ShaderGlobals;
}
namespace ZephraUtils {
class UVWGenInterface;
class ZephraContext;
struct FrameData;
}
class ParameterIterator;
class ShadeContext;
struct ThreadShadingSlot;

// Where the integrator's base reports go when the owner does not replace them.
class OSLLogSink {
public:
    virtual ~OSLLogSink() = default;
    virtual void error(const char* message) = 0;
    virtual void warning(const char* message) = 0;
};

class OSLIntegrator {
public:
    static constexpr const char* kStandardHeader = "stdosl.h";
    // The shader global holding a surface's closure result.
    static constexpr const char* kGlobalClosure = "Ci";

    OSLIntegrator();
    virtual ~OSLIntegrator();
    OSLIntegrator(const OSLIntegrator&) = delete;
    OSLIntegrator& operator=(const OSLIntegrator&) = delete;

    virtual OSL::RendererServices* getRendererServices() = 0;
    virtual std::string getName() = 0;
    virtual ParameterIterator* getParameterIterator() = 0;
    virtual void reportError(const char* message);
    virtual void reportWarning(const char* message);
    virtual void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual std::string getPluginIncludeDir();

    // Compiles ".osl" source into object code held in memory; on success the
    // source path becomes the object code's name. Other files need nothing.
    ErrorCode compileOSLShaderToOSO();
    // Compiles shader text typed by the user (messages name it fileName, with
    // line numbers); on success the object code is held in memory under a name
    // of this integrator's own, and the text becomes the shader. On failure
    // the current shader stays as it was.
    ErrorCode compileShaderText(const std::string& fileName, const std::string& text);
    // Whether the source is object code that can be queried and loaded.
    ErrorCode checkShaderSource() const;
    // Looks for stdosl.h in the plug-in folder, then along the include paths.
    void locateStandardHeader();
    // Makes the next group build load the shader again from its new object
    // code; false when no shading system has loaded anything yet.
    bool forgetLoadedShader();

    const std::string& shaderSourcePath() const { return sourcePath_; }
    // A new source drops the object code compiled from the previous one.
    void setShaderSourcePath(const std::string& path);
    const std::string& compiledObjectCode() const { return objectCode_; }
    const std::string& standardHeaderPath() const { return standardHeader_; }

    // The outputs the shader offers, by kind, and the one of each kind in use.
    // They are listed when the shader's tweaks are built; the selection is
    // kept here only, and executions read the selected outputs.
    const ShaderOutputList& outputs(ShaderOutputKind kind) const { return outputs_[std::size_t(kind)]; }
    // The selected output's name; empty when none is selected.
    std::string selectedOutputName(ShaderOutputKind kind) const;
    void clearOutputs();
    void listOutput(ShaderOutputKind kind, const std::string& name);
    // Selects the output at `index` of its list; any index outside the list
    // (-1 among them) selects none.
    void selectOutput(ShaderOutputKind kind, int index);
    // Selects the listed output of that name; when the shader offers no such
    // output, selects none and answers false.
    bool selectOutput(ShaderOutputKind kind, const std::string& name);

    void setDefaultIncludeDir(std::string dir) { defaultIncludeDir_ = std::move(dir); }
    void setLogSink(OSLLogSink* sink) { logSink_ = sink; }

    // Number of integrators alive in the process.
    static int liveCount();

    // --- rendering ---

    // Prepares for rendering with the render's threads (or, without frame
    // data, the processors this process may run on): the shared shading
    // system exists afterwards and every thread has its shading slot. Call
    // from one thread at a time per integrator (the shader object's lock).
    void initialize(const ZephraUtils::FrameData* frame);
    // Grows the per-thread shading slots to `count`; existing slots stay
    // where they are, so nothing a running shader holds moves.
    void ensureThreadSlots(int count);
    int threadSlotCount() const { return int(slots_.size()); }

    // Builds the shader group with the current parameter values bound (under
    // the module's build lock), or keeps the current group when its build
    // read exactly what a new one would. With frame data its camera becomes
    // the one shaders see as "camera". Failures go to reportError; the group
    // is then empty and executions give their defaults.
    void buildShaderGroup(const ZephraUtils::FrameData* frame);
    // Drops the group and this object's texture bindings (the next
    // preparation builds again).
    void releaseGroup();
    bool hasShaderGroup() const;
    const OSL::ShaderGroup* shaderGroup() const { return execution_.group.get(); }
    // True once native code runs the group: false on the interpreter (the
    // "interp" mode, a tiered compile still pending, or a group LLVM refused).
    bool runsNativeCode() const;
    // Whether the group's code reads u or v (true while that is unknown).
    bool readsTextureCoordinates() const { return execution_.globalsRead.coordinates; }

    // Runs the group at the renderer's shading point on the slot of rc's
    // thread. colour gets the selected colour output ((0, 0, 0) when there is
    // none), alpha the selected float output on all three channels ((1, 1, 1)
    // when there is none). Returns the selected closure output, or null.
    OSL::ClosureColor* executeShader(ZephraUtils::ZephraContext& rc, float colour[3], float alpha[3]);
    // Runs the group at bare texture coordinates on `slot` (outside the
    // renderer); texture lookups evaluate wired maps against `hostContext`
    // when it is given. A slot out of range runs nothing.
    void executeAtUV(float u, float v, float dx, float dy, int slot, float colour[3], float alpha[3],
                     ShadeContext* hostContext);

    // Where the texture coordinates of the current call come from (not owned).
    void setUVProvider(ZephraUtils::UVWGenInterface* provider) { uvProvider_ = provider; }
    ZephraUtils::UVWGenInterface* uvProvider() const { return uvProvider_; }

    // The slot of a thread, or null out of range; after an execution its
    // context holds the outputs (OSL::ShadingSystem::get_symbol).
    ThreadShadingSlot* threadSlot(int index);
    const TextureBindings& textureBindings() const { return execution_.bindings_; }
    const ExecutionState& executionState() const { return execution_.state; }
    // The name the shader is loaded under in the shading system.
    std::string shaderName() const;

protected:
    // The list itself, for owners that restore a saved selection before the
    // list is known (selectOutput checks it once the list is rebuilt).
    ShaderOutputList& outputList(ShaderOutputKind kind) { return outputs_[std::size_t(kind)]; }
    // What a build of the group would read now: the shader and the tweak
    // values for its parameters (texture inputs are bound on the way);
    // returns failures of compilation or query.
    ErrorCode describeGroup(GroupRecipe& recipe);

private:
    // Output values after an execution on `slot`.
    void readOutputs(ThreadShadingSlot& slot, float colour[3], float alpha[3]);
    // The symbols executions read, from the selected outputs, found in the
    // group once rather than by name at every point.
    void refreshOutputSymbols();
    void releaseThreadSlots();
    // Makes the group the recipe describes (under the build lock); false,
    // with the reason reported, when its shader cannot be loaded.
    bool buildGroup(OSL::ShadingSystem& system, const GroupRecipe& recipe);
    // Compiles sourcePath (text, when given, instead of the file's contents);
    // returns the object code and its file name.
    ErrorCode compileToMemory(const std::string& sourcePath, const std::string* text, std::string& code,
                              std::string& objectName);

    struct Execution {
        TextureBindings bindings_;
        ExecutionState state;
        std::shared_ptr<OSL::ShaderGroup> group;
        // Each empty when the group has no symbol of the selected name and
        // the type its reader expects.
        OSL::ShadingSystem::SymbolLocation colour, alpha, closure;
        CostlyGlobals globalsRead;
    };

private:
    std::string sourcePath_;
    // Text compiled by compileShaderText is named inside this folder, which
    // no file has, so two objects' typed shaders never replace each other.
    const std::string typedShaderFolder_;
    std::array<ShaderOutputList, 3> outputs_;
    std::string defaultIncludeDir_;
    std::string objectCode_;
    // Counts changes of sourcePath_ and objectCode_.
    unsigned shaderGeneration_ = 0;
    // The recipe of the current group when it was built without a fault;
    // otherwise empty, so that the next preparation builds again.
    GroupRecipe builtRecipe_;
    OSLLogSink* logSink_ = nullptr;
    std::string standardHeader_;
    ZephraUtils::UVWGenInterface* uvProvider_ = nullptr;
    std::vector<std::unique_ptr<ThreadShadingSlot>> slots_;
    Execution execution_;
};
