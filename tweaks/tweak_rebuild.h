#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/host/maxtypes.h"
#include "shadinglang/query/oslquery.h"
#include "tweaks/error_code.h"
#include "tweaks/shader_outputs.h"
#include "tweaks/tweak_manager.h"

class ClassDesc2;
class IParamBlock2;
class ParamBlockDesc2;
class ReferenceMaker;

// What rebuilding the tweaks needs from the shader object that owns them: its
// tweak manager, its compiled shader, its output lists, its tweak blocks and
// descriptor, and its message log.
class TweakRebuildTarget {
public:
    using OutputList = ShaderOutputKind;

    virtual TweakManager<OSLTweak>& tweakManager() = 0;
    virtual bool isTexture() const = 0;
    // The next load keeps the existing tweak blocks and restores values by name.
    virtual bool keepsTweakBlocks() const = 0;
    virtual bool isLoadingScene() const = 0;

    // Compiles the shader source when it is not object code yet.
    virtual ErrorCode compileShaderIfNeeded() = 0;
    // The compiled object code held in memory; empty when the shader was given as a file.
    virtual std::string compiledObjectCode() const = 0;
    // The object-code file to query when no compiled code is held (UTF-8).
    virtual std::string shaderSourcePath() const = 0;

    virtual void clearOutputLists() = 0;
    virtual void addOutputName(OutputList list, const std::string& name) = 0;

    // Deletes the tweak blocks of references 2 and 3 and clears the references.
    virtual void deleteTweakBlocks() = 0;
    // Installs block as reference 2 (the tweak manager's tweak block).
    virtual void installTweakBlock(IParamBlock2* block) = 0;
    virtual ReferenceMaker* tweakBlockOwner() = 0;

    // The class descriptor that owns the generated tweak descriptors.
    virtual ClassDesc2* classDesc() = 0;
    // "<class name> tweaks", the internal name of every tweak block of the class.
    virtual const MCHAR* tweakBlockName() const = 0;
    // The current tweak descriptor; taking it leaves the object without one.
    virtual ParamBlockDesc2* tweakDesc() const = 0;
    virtual std::unique_ptr<ParamBlockDesc2> takeTweakDesc() = 0;
    virtual void setTweakDesc(std::unique_ptr<ParamBlockDesc2> desc) = 0;
    // The renderer's own preparation of a new descriptor.
    virtual void prepareTweakDesc(ParamBlockDesc2* desc) = 0;

    // Appends a line to the message log.
    virtual void reportMessage(const std::string& message) = 0;
    // The object's change notification after its tweaks changed.
    virtual void tweaksChanged() = 0;

protected:
    ~TweakRebuildTarget() = default;
};

// More tweaks than this make the generated rollout slow; only a warning.
constexpr int kTweakWarningCount = 200;
extern const char* const kTooManyTweaksWarning;

// The output list a shader output belongs to: closures, colours and floats;
// other outputs (vectors, arrays, ...) are in none. Textures list colours and
// floats, materials closures.
std::optional<ShaderOutputKind> outputKindOf(const OSL::OSLQuery::Parameter& p);

// Rebuilds the tweak list and a newly generated tweak block from the shader.
// Compile and query errors are returned; after a query error the old tweaks,
// descriptor and blocks stay (apart from the blocks dropped before compiling).
ErrorCode rebuildTweaks(TweakRebuildTarget& target);

// Removes a generated descriptor from its class and gives its block id back.
void retireTweakDesc(std::unique_ptr<ParamBlockDesc2> desc);

// Version of the tweak storage written by this system: values live in the
// generated block. Older scenes (version below 2) kept them in the static pool.
constexpr int kTweakBlockVersion = 2;

// The post-load step of a shader object: an older scene's pool values move
// into a new block of the current descriptor (blockVersion becomes 2), the
// descriptor's dialog is refreshed and values are restored by name. The
// caller clears its loading flag afterwards.
void finishTweakLoad(TweakRebuildTarget& target, int& blockVersion);
