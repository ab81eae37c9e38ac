/*
 * Turns an OSL shader, given as a file or as typed text, into a shader group in the module's
 * shared shading system and runs it on each render thread. Compilation leaves object code in
 * memory; describeGroup gathers the shader and the tweak values bound to its inputs into a recipe,
 * and buildShaderGroup rebuilds the group only when that recipe differs from the last build's.
 * initialize must run before shading so that every render thread has a slot with its own thread
 * info and context. executeShader and executeAtUV fill a slot's globals, run the group and read
 * the outputs that refreshOutputSymbols located.
 */
#include "osl/osl_integrator.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

#include "osl/compilation_error_handler.h"
#include "osl/module_shading.h"
#include "osl/osl_include_paths.h"
#include "osl/shader_globals_fill.h"
#include "osl/thread_shading_slot.h"
#include "platform/renderer/context.h"
#include "platform/renderer/frame_data.h"
#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oslquery.h"
#include "shadinglang/runtime/oslexec.h"
#include "tweaks/parameter_iterator.h"

namespace fs = std::filesystem;

namespace {

// Counts live integrators; the destructor that brings it to zero destroys the shared shading
// system.
std::atomic<int> integratorCount{0};
// Numbers the integrators ever made, for the folders of their typed shaders.
std::atomic<unsigned> integratorSerial{0};

// Compares the path's extension with ext character by character, lowering only ASCII capitals in
// the path, so "X.OSL" matches ".osl"; ext must be given in lower case and include the dot.
bool hasExtension(const std::string& path, const char* ext) {
    const std::string actual = fs::path(path).extension().string();
    if (actual.size() != std::char_traits<char>::length(ext))
        return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const char c = actual[i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != ext[i])
            return false;
    }
    return true;
}

// File-system errors go into the error code instead of throwing, so a missing or unreadable path
// simply counts as no file.
bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

// Gives the standard header's path inside dir, or an empty string when dir is empty or holds no
// such file.
std::string headerIn(const std::string& dir) {
    if (dir.empty())
        return {};
    const std::string candidate = (fs::path(dir) / OSLIntegrator::kStandardHeader).string();
    return isFile(candidate) ? candidate : std::string();
}

// Processors this process may run on.
int processorCount() {
    // The affinity mask counts only processors this process may use, e.g. 8 when pinned to 8 of
    // 16; if the mask can't be read or is empty, the hardware count is used, and at least 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

const char* orNull(const char* text) { return text ? text : "(null)"; }

// Object code compiled in memory is loaded under a name no file on disk can
// have, so an "x.osl" compiled here and an "x.oso" beside it never replace
// each other in the shading system.
std::string memoryShaderName(const std::string& name) { return "<memory>" + name; }

// Messages sent to the error report are cut to this many characters.
constexpr int kMessageLength = 511;

// Lets unique_ptr free a compiler through the library's destroy call instead of delete.
struct CompilerDeleter {
    void operator()(OSL::OSLCompiler* c) const { OSL::OSLCompiler::destroy(c); }
};

} // namespace

// The prefix increment gives the first integrator "<typed-1>", the next "<typed-2>", so typed
// shaders with the same file name in two integrators load under different names.
OSLIntegrator::OSLIntegrator() : typedShaderFolder_("<typed-" + std::to_string(++integratorSerial) + ">") {
    ++integratorCount;
}

// The group and the thread slots belong to the shared system, so they are released before the last
// integrator destroys it.
OSLIntegrator::~OSLIntegrator() {
    releaseGroup();
    releaseThreadSlots();
    if (--integratorCount == 0)
        ModuleShading::destroy();
}

int OSLIntegrator::liveCount() { return integratorCount.load(); }

void OSLIntegrator::reportError(const char* message) {
    if (message && logSink_)
        logSink_->error(message);
}

void OSLIntegrator::reportWarning(const char* message) {
    if (message && logSink_)
        logSink_->warning(message);
}

void OSLIntegrator::log(const char*, ...) {}

std::string OSLIntegrator::getPluginIncludeDir() { return defaultIncludeDir_; }

// Dropping the object code makes the next build read from the new path, and the generation bump
// changes the recipe so the group is rebuilt.
void OSLIntegrator::setShaderSourcePath(const std::string& path) {
    sourcePath_ = path;
    objectCode_.clear();
    ++shaderGeneration_;
}

// The plug-in's own folder is tried first, then each environment directory in order until one
// holds the header; if none does, the header path becomes empty.
void OSLIntegrator::locateStandardHeader() {
    std::string found = headerIn(getPluginIncludeDir());
    for (const std::string& dir : OSLIncludePaths::fromEnvironment()) {
        if (!found.empty())
            break;
        found = headerIn(dir);
    }
    standardHeader_ = found;
}

// Only ".osl" sources are compiled; anything else, such as ".oso", passes unchanged. On success
// the source path becomes the compiler's output name, so later calls see that name instead of the
// ".osl" source.
ErrorCode OSLIntegrator::compileOSLShaderToOSO() {
    if (!hasExtension(sourcePath_, ".osl"))
        return ErrorCode();
    std::string code, objectName;
    if (ErrorCode compiled = compileToMemory(sourcePath_, nullptr, code, objectName); compiled.failed())
        return compiled;
    objectCode_ = std::move(code);
    sourcePath_ = std::move(objectName);
    ++shaderGeneration_;
    return ErrorCode();
}

// The output name is placed under this integrator's typed-shader folder, e.g. "x.oso" becomes
// "<typed-1>/x.oso", so shaderName gives "<typed-1>/x".
ErrorCode OSLIntegrator::compileShaderText(const std::string& fileName, const std::string& text) {
    std::string code, objectName;
    if (ErrorCode compiled = compileToMemory(fileName, &text, code, objectName); compiled.failed())
        return compiled;
    objectCode_ = std::move(code);
    sourcePath_ = (fs::path(typedShaderFolder_) / fs::path(objectName).filename()).string();
    ++shaderGeneration_;
    return ErrorCode();
}

ErrorCode OSLIntegrator::compileToMemory(const std::string& sourcePath, const std::string* text, std::string& code,
                                         std::string& objectName) {
    // The header is searched for again only when the remembered path no longer names a file, and
    // compiling stops with an error if it still doesn't.
    if (!isFile(standardHeader_))
        locateStandardHeader();
    if (!isFile(standardHeader_))
        return ErrorCode(-3, "Could not find stdosl.h. Please check %s", OSLIncludePaths::kVariable);

    OSLCompilationErrorHandler handler(*this);
    OSL::OSLCompileRequest request;
    request.source = sourcePath;
    request.sourcecode = text;
    request.stdoslpath = standardHeader_;
    // Defines and optimisation level are fixed; the plug-in folder and then each environment
    // directory follow as include paths, in that order.
    request.options = {"-D__ZEPHRA_OSL__=110", "-D__ZEPHRA_HOST__=350", "-O2"};
    if (const std::string pluginDir = getPluginIncludeDir(); !pluginDir.empty())
        request.options.push_back("-I" + pluginDir);
    for (const std::string& dir : OSLIncludePaths::fromEnvironment())
        request.options.push_back("-I" + dir);
    request.errhandler = &handler;

    std::unique_ptr<OSL::OSLCompiler, CompilerDeleter> compiler(OSL::OSLCompiler::create(&handler));
    if (!compiler->compile(request))
        return ErrorCode(-2, "Could not compile shader %s (OSL to OSO)", sourcePath.c_str());
    // A size of kNoOutput is reported as a wrong output mode rather than as a failed compile.
    const std::uint32_t size = compiler->output_size();
    if (size == OSL::OSLCompiler::kNoOutput)
        return ErrorCode(-2, "Wrong compiler output mode for shader %s (OSL to OSO)", sourcePath.c_str());
    code.assign(size, '\0');
    // The buffer is sized to the reported output, then cut to the count the copy returns.
    code.resize(compiler->copy_output(code.data(), code.size()));
    objectName = compiler->output_filename();
    return ErrorCode();
}

// Passes only a non-empty path ending in ".oso", in any letter case.
ErrorCode OSLIntegrator::checkShaderSource() const {
    if (sourcePath_.empty())
        return ErrorCode(-5, "Shader source not specified");
    if (hasExtension(sourcePath_, ".oso"))
        return ErrorCode();
    return ErrorCode(-5, "Shader source must be an OSO file");
}

// Holds the build lock so no group is under construction while a shader is dropped. The version
// bump changes every object's next recipe, so groups built before the drop are rebuilt. Both the
// in-memory name and the plain name are dropped; the result is true when either was loaded.
bool OSLIntegrator::forgetLoadedShader() {
    OSL::ShadingSystem* system = ModuleShading::system();
    if (!system)
        return false;
    std::lock_guard<std::mutex> lock(ModuleShading::buildLock());
    const std::string name = shaderName();
    ModuleShading::noteShaderForgotten();
    // Object code compiled in memory is loaded under a name of its own.
    const bool fromMemory = system->forget_shader(memoryShaderName(name));
    return system->forget_shader(name) || fromMemory;
}

// Removes only the extension, keeping the folder: "dir/x.oso" gives "dir/x".
std::string OSLIntegrator::shaderName() const {
    const fs::path path(sourcePath_);
    return (path.parent_path() / path.stem()).string();
}

// The thread count comes from the frame's sequence data when there is one, otherwise from the
// processors this process may use.
void OSLIntegrator::initialize(const ZephraUtils::FrameData* frame) {
    ModuleShading::acquire(getRendererServices());
    const int threads = frame && frame->sequenceData ? frame->sequenceData->threadCount : processorCount();
    ensureThreadSlots(threads);
    log("OSL include variable is %s=%s", OSLIncludePaths::kVariable, orNull(std::getenv(OSLIncludePaths::kVariable)));
    locateStandardHeader();
    log("OSL standard header is %s", standardHeader_.c_str());
}

// Only grows: existing slots are kept, so a smaller count leaves the extra slots in place. Each
// new slot gets its own thread info and a context made from it.
void OSLIntegrator::ensureThreadSlots(int count) {
    OSL::ShadingSystem* system = ModuleShading::system();
    if (!system)
        system = &ModuleShading::acquire(getRendererServices());
    while (int(slots_.size()) < count) {
        auto slot = std::make_unique<ThreadShadingSlot>();
        slot->system = system;
        slot->threadInfo = system->create_thread_info();
        slot->context = system->get_context(slot->threadInfo);
        slots_.push_back(std::move(slot));
    }
}

// A slot's context is released before its thread info is destroyed; slots without a system are
// skipped, and the fields are nulled before the list is cleared.
void OSLIntegrator::releaseThreadSlots() {
    for (auto& slot : slots_) {
        if (!slot->system)
            continue;
        if (slot->context)
            slot->system->release_context(slot->context);
        if (slot->threadInfo)
            slot->system->destroy_thread_info(slot->threadInfo);
        slot->context = nullptr;
        slot->threadInfo = nullptr;
        slot->system = nullptr;
    }
    slots_.clear();
}

// Indices out of range, negative ones included, give null, so a thread without a slot shades
// nothing.
ThreadShadingSlot* OSLIntegrator::threadSlot(int index) {
    return index >= 0 && index < int(slots_.size()) ? slots_[std::size_t(index)].get() : nullptr;
}

bool OSLIntegrator::hasShaderGroup() const { return execution_.group != nullptr; }

// True only when a group exists and the shared system reports its "native" attribute as non-zero.
bool OSLIntegrator::runsNativeCode() const {
    OSL::ShadingSystem* system = ModuleShading::system();
    int native = 0;
    return system && execution_.group
           && system->getattribute(execution_.group.get(), "native", OSL::TypeInt, &native) && native != 0;
}

// Resetting the built recipe forces the next buildShaderGroup to build afresh; refreshing the
// symbols leaves every output location empty because no group remains.
void OSLIntegrator::releaseGroup() {
    uvProvider_ = nullptr;
    execution_.group.reset();
    execution_.bindings_.clear();
    builtRecipe_ = GroupRecipe();
    refreshOutputSymbols();
}

void OSLIntegrator::buildShaderGroup(const ZephraUtils::FrameData* frame) {
    OSL::ShadingSystem& system = ModuleShading::acquire(getRendererServices());
    {
        std::lock_guard<std::mutex> lock(ModuleShading::buildLock());
        // Bindings are cleared under the lock and refilled by describeGroup as string inputs are
        // bound to maps.
        execution_.bindings_.clear();
        GroupRecipe recipe;
        recipe.system = &system;
        recipe.groupName = getName();
        const ErrorCode status = describeGroup(recipe);
        if (status.failed())
            reportError(status.message().substr(0, kMessageLength).c_str());
        // Builds when describing failed, when no group exists, or when the recipe changed; the
        // same shader, tweak values and loaded-shader version keep the group. A failed description
        // or build stores an empty recipe, so the next call builds again.
        if (status.failed() || !execution_.group || !(recipe == builtRecipe_)) {
            const bool built = buildGroup(system, recipe);
            builtRecipe_ = status.ok() && built ? std::move(recipe) : GroupRecipe();
        }
    }
    execution_.state.bindings = &execution_.bindings_;
    // Which costly globals the group reads is taken once per build, so each execution fills only
    // those.
    execution_.globalsRead = execution_.group ? costlyGlobalsOf(system, *execution_.group) : CostlyGlobals();
    if (frame)
        execution_.state.setCamera(frame->renderView.worldToCamera, frame->renderView.cameraToWorld,
                                   frame->sequenceData ? frame->sequenceData->originOffset : ZephraUtils::VectorD());
    refreshOutputSymbols();
}

// In-memory object code is loaded under the shader's name first. Parameter values are given before
// Shader so they apply to that layer. With no shader name the group is begun and ended empty.
bool OSLIntegrator::buildGroup(OSL::ShadingSystem& system, const GroupRecipe& recipe) {
    system.ShaderGroupBegin(recipe.groupName);
    bool built = true;
    if (!objectCode_.empty() && !recipe.shaderName.empty() &&
        !system.LoadMemoryCompiledShader(recipe.shaderName, objectCode_)) {
        reportError(("Could not load the object code of shader " + sourcePath_).substr(0, kMessageLength).c_str());
        built = false;
    } else if (!recipe.shaderName.empty()) {
        for (const GroupRecipe::Value& value : recipe.values)
            system.Parameter(value.name, value.type, value.bytes.data());
        if (!system.Shader(recipe.shaderUsage, recipe.shaderName, recipe.groupName)) {
            reportError(("Could not load shader " + sourcePath_).substr(0, kMessageLength).c_str());
            built = false;
        }
    }
    // A group the system refused (the reason went to the renderer's log)
    // must not shade: the object renders as it does without a shader.
    if (system.ShaderGroupEnd()) {
        execution_.group = system.state();
    } else {
        execution_.group.reset();
        reportError("The shader group could not be built; the renderer's log has the reason");
        built = false;
    }
    return built;
}

std::string OSLIntegrator::selectedOutputName(ShaderOutputKind kind) const {
    const std::string* name = outputs(kind).selected();
    return name ? *name : std::string();
}

void OSLIntegrator::clearOutputs() {
    for (ShaderOutputList& list : outputs_)
        list = ShaderOutputList();
    refreshOutputSymbols();
}

void OSLIntegrator::listOutput(ShaderOutputKind kind, const std::string& name) {
    outputs_[std::size_t(kind)].names.push_back(name);
}

void OSLIntegrator::selectOutput(ShaderOutputKind kind, int index) {
    ShaderOutputList& list = outputs_[std::size_t(kind)];
    // An index outside the listed names selects nothing (-1).
    list.index = index >= 0 && index < int(list.names.size()) ? index : -1;
    refreshOutputSymbols();
}

bool OSLIntegrator::selectOutput(ShaderOutputKind kind, const std::string& name) {
    const int index = outputs(kind).find(name);
    selectOutput(kind, index);
    // Reports whether the name was listed; an unknown name clears the selection.
    return index >= 0;
}

void OSLIntegrator::refreshOutputSymbols() {
    // Without a closure output selected, the material reads the shader's
    // global result Ci.
    const std::string closure = selectedOutputName(ShaderOutputKind::Closure);
    const OSL::ShaderGroup* group = execution_.group.get();
    OSL::ShadingSystem* system = ModuleShading::system();
    // A symbol whose type differs from the expected one counts as absent, e.g. a float output
    // selected as colour gives no location.
    auto locate = [&](const std::string& name, OIIO::TypeDesc type) {
        OSL::ShadingSystem::SymbolLocation found;
        if (group && system && !name.empty())
            found = system->find_symbol(*group, OIIO::ustring(name));
        return found && found.type == type ? found : OSL::ShadingSystem::SymbolLocation();
    };
    execution_.colour = locate(selectedOutputName(ShaderOutputKind::Colour), OIIO::TypeColor);
    execution_.alpha = locate(selectedOutputName(ShaderOutputKind::Alpha), OIIO::TypeFloat);
    // Only a closure output holds a closure pointer; any other value is not one.
    execution_.closure = locate(closure.empty() ? std::string(kGlobalClosure) : closure,
                                OIIO::TypeDesc(OIIO::TypeDesc::PTR));
}

namespace {

// The value of one tweak for the shader parameter of the same name.
class ParameterBinder {
public:
    ParameterBinder(GroupRecipe& recipe, OSLIntegrator& integrator, TextureBindings& bindings)
        : recipe_(recipe), integrator_(integrator), bindings_(bindings) {}

    // count is components times array length: a color gives 3, float[2] gives 2, float[5] gives 10
    // and is refused. Ints ignore count, so only a single int value is bound.
    void bind(const OSL::OSLQuery::Parameter& p, ParameterIterator& it) {
        const OIIO::TypeDesc type = p.type;
        const int count = int(type.aggregate) * std::max(1, type.arraylen);
        switch (type.basetype) {
        case OIIO::TypeDesc::INT:
            bindInt(p, it);
            break;
        case OIIO::TypeDesc::FLOAT:
            bindFloat(p, it, count);
            break;
        case OIIO::TypeDesc::STRING:
            bindStrings(p, it, count);
            break;
        default:
            integrator_.log("The the type of %sis not supported!\r\n", p.name.c_str());
            break;
        }
    }

private:
    template <class T>
    bool failed(const Expected<T>& value) {
        if (value.ok())
            return false;
        integrator_.log("%s", value.error().message().c_str());
        return true;
    }

    void bindInt(const OSL::OSLQuery::Parameter& p, ParameterIterator& it) {
        const Expected<int> value = it.getInt();
        if (!failed(value))
            recipe_.addValue(p.name.string(), p.type, &value.value());
    }

    template <class Array>
    void bindArray(const OSL::OSLQuery::Parameter& p, const Expected<Array>& value) {
        if (!failed(value))
            recipe_.addValue(p.name.string(), p.type, value.value().data());
    }

    void bindFloat(const OSL::OSLQuery::Parameter& p, ParameterIterator& it, int count) {
        switch (count) {
        case 1: {
            const Expected<float> value = it.getFloat();
            if (!failed(value))
                recipe_.addValue(p.name.string(), p.type, &value.value());
            break;
        }
        case 2:
            bindArray(p, it.getFloat2());
            break;
        case 3:
            bindArray(p, it.getFloat3());
            break;
        case 4:
            bindArray(p, it.getFloat4());
            break;
        default:
            integrator_.log("Invalid number of arguments on parameter %s \r\n", p.name.c_str());
            break;
        }
    }

    // A string input wired to a host map is passed the tweak's own name, and
    // the name is bound to the map: the shader's lookups of it reach the map.
    void bindStrings(const OSL::OSLQuery::Parameter& p, ParameterIterator& it, int count) {
        // Every element, at least one, starts as the tweak's name. A sampler tweak keeps the name
        // and binds a map when one is set; otherwise the tweak's text replaces the name, or the
        // name stays when the text can't be read.
        std::vector<OIIO::ustring> values(std::size_t(std::max(count, 1)));
        const OIIO::ustring tweakName(it.name().str());
        for (OIIO::ustring& value : values) {
            value = tweakName;
            const Expected<::Texmap*> sampler = it.getSampler();
            if (sampler.ok()) {
                if (sampler.value())
                    bindings_.bind(tweakName, sampler.value());
                continue;
            }
            const Expected<SharedText> text = it.getString();
            if (!failed(text))
                value = OIIO::ustring(text.value().str());
        }
        // addValue copies type.size() bytes, i.e. the ustring handles of all elements.
        recipe_.addValue(p.name.string(), p.type, values.data());
    }

    GroupRecipe& recipe_;
    OSLIntegrator& integrator_;
    TextureBindings& bindings_;
};

} // namespace

ErrorCode OSLIntegrator::describeGroup(GroupRecipe& recipe) {
    // The loaded-shader version is recorded even without a source, so an empty object's recipe
    // also changes after any drop.
    recipe.loadedShaderVersion = ModuleShading::loadedShaderVersion();
    if (sourcePath_.empty())
        return ErrorCode();
    // Compiling here, before the generation is read, makes the recipe reflect the code just
    // compiled.
    if (ErrorCode compiled = compileOSLShaderToOSO(); compiled.failed())
        return compiled;
    recipe.shaderGeneration = shaderGeneration_;
    OSL::OSLQuery query;
    // In-memory object code is queried directly; otherwise the ".oso" file at the source path is
    // opened.
    const bool opened = objectCode_.empty() ? query.open(sourcePath_, "") : query.load(objectCode_);
    const std::string queryError = query.geterror();
    if (!opened || !queryError.empty())
        return ErrorCode::withMessage(-1, queryError.empty() ? "Could not query shader " + sourcePath_ : queryError);

    recipe.shaderUsage = query.shadertype().string();
    // The "<memory>" name matches the one forgetLoadedShader drops, so memory and disk versions
    // stay apart.
    recipe.shaderName = objectCode_.empty() ? shaderName() : memoryShaderName(shaderName());
    ParameterIterator* it = getParameterIterator();
    if (!it)
        return ErrorCode();
    ParameterBinder binder(recipe, *this, execution_.bindings_);
    it->reset();
    // Only tweaks whose name matches an input parameter are bound; outputs and unmatched tweaks
    // are skipped.
    while (it->next()) {
        const std::string tweakName = it->name().str();
        const OSL::OSLQuery::Parameter* p = query.getparam(tweakName);
        if (p && !p->isoutput)
            binder.bind(*p, *it);
    }
    return ErrorCode();
}

// Writes only outputs that were located; a float alpha is copied into all three channels.
void OSLIntegrator::readOutputs(ThreadShadingSlot& slot, float colour[3], float alpha[3]) {
    if (const void* c = OSL::ShadingSystem::symbol_address(*slot.context, execution_.colour)) {
        const float* v = static_cast<const float*>(c);
        colour[0] = v[0];
        colour[1] = v[1];
        colour[2] = v[2];
    }
    if (const void* a = OSL::ShadingSystem::symbol_address(*slot.context, execution_.alpha))
        alpha[0] = alpha[1] = alpha[2] = *static_cast<const float*>(a);
}

// Black colour, opaque alpha and a null closure are the result whenever the group, slot or context
// is missing.
OSL::ClosureColor* OSLIntegrator::executeShader(ZephraUtils::ZephraContext& rc, float colour[3], float alpha[3]) {
    colour[0] = colour[1] = colour[2] = 0.0f;
    alpha[0] = alpha[1] = alpha[2] = 1.0f;
    OSL::ShaderGroup* group = execution_.group.get();
    ThreadShadingSlot* slot = threadSlot(rc.threadIndex());
    if (!group || !slot || !slot->context)
        return nullptr;
    fillGlobals(*slot, rc, uvProvider_, execution_.globalsRead);
    ActiveExecution active(execution_.state);
    slot->system->execute(slot->context, *group, slot->globals, true);
    // A material usually reads only its closure.
    if (execution_.colour || execution_.alpha)
        readOutputs(*slot, colour, alpha);
    // With no closure symbol located the address is null, so Ci becomes null and the material has
    // no closure.
    const void* closure = OSL::ShadingSystem::symbol_address(*slot->context, execution_.closure);
    slot->globals.Ci = closure ? *static_cast<OSL::ClosureColor* const*>(closure) : nullptr;
    return slot->globals.Ci;
}

// Runs on the slot chosen by the caller, not by a render context, and always reads colour and
// alpha; black and opaque stay when nothing runs.
void OSLIntegrator::executeAtUV(float u, float v, float dx, float dy, int slotIndex, float colour[3], float alpha[3],
                                ShadeContext* hostContext) {
    colour[0] = colour[1] = colour[2] = 0.0f;
    alpha[0] = alpha[1] = alpha[2] = 1.0f;
    OSL::ShaderGroup* group = execution_.group.get();
    ThreadShadingSlot* slot = threadSlot(slotIndex);
    if (!group || !slot || !slot->context)
        return;
    fillGlobalsAtUV(*slot, u, v, dx, dy, hostContext);
    ActiveExecution active(execution_.state);
    slot->system->execute(slot->context, *group, slot->globals, true);
    readOutputs(*slot, colour, alpha);
}
