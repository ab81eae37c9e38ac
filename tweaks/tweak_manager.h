#pragma once

#include <string>

#include "platform/host/maxtypes.h"
#include "tweaks/growable_array.h"
#include "tweaks/shader_mtl_interface.h"
#include "tweaks/tweak.h"
#include "tweaks/tweak_enumerator.h"
#include "tweaks/tweak_filter.h"
#include "tweaks/tweak_name_table.h"

class AssetEnumCallback;
class IParamBlock2;
class ParamBlockDesc2;

// The part of a shader object that owns its tweak list: the one door through
// which the dialog, scripting and shader execution reach the tweaks. It also
// answers the shader-related interface operations that only need the main
// block. The shader object derives from it and implements the rest.
template <class T>
class TweakManager : public ShaderMtlInterface {
public:
    // Main-block parameters the manager reads besides the two it is given.
    static constexpr ParamID kSourceCodeParamId = 14;
    static constexpr ParamID kMessageLogParamId = 15;
    // Asset type code of shader files for the host's file resolution.
    static constexpr int kShaderAssetType = 1;

    TweakManager(ParamID fileParamId, ParamID quickShaderParamId)
        : fileParamId_(fileParamId), quickShaderParamId_(quickShaderParamId) {}
    virtual ~TweakManager() = default;

    TweakEnumerator* createTweakEnumerator() override { return new TweakEnumeratorImpl<T>(tweaks_); }
    int getTweakCount() override { return tweaks_.count(); }
    int isQuickShader() override;
    void setQuickShader(int on) override;
    const MCHAR* getSourceCode() override;
    void setSourceCode(const MCHAR* text) override;
    const MCHAR* getMessageLog() override;

    // The main block's shader file, as set and as resolved by the host.
    std::wstring getShaderFilePath() const;
    std::wstring getResolvedShaderFilePath() const;
    bool hasShaderFile() const;

    // Calls filter for every tweak in list order with the tweak block as source.
    void visitTweaks(TweakFilter& filter);

    // Lets the host's asset tracking list the shader file: through an accessor
    // that can retarget it (FILE_ENUM_ACCESSOR_INTERFACE), else as an input asset.
    void enumerateAuxFiles(AssetEnumCallback& callback, DWORD flags);

    // Carries values over a rebuild: every tweak whose name and type are in
    // the name table reads its value from oldBlock at its old parameter id.
    // Does nothing and clears the table when there are no tweaks, in Quick
    // Shader mode (unless the Quick Shader text is being recompiled), or when
    // the table was not made for the current shader file ("/QS" for Quick
    // Shader text). Returns whether values were read.
    bool readValuesByName(IParamBlock2* oldBlock);
    // Marks a recompile of the Quick Shader text, whose values carry over by
    // name like those of a reloaded file; a scene keyed "/QS" still restores
    // nothing by name.
    void setRecompilingQuickShader(bool on) { recompilingQuickShader_ = on; }
    // The name table's file key while Quick Shader is on.
    static constexpr const char* kQuickShaderKey = "/QS";

    // Writes every tweak's value into the parameter of its list index.
    void writeAllTweaks(IParamBlock2* block) const;

    // Refills the name table from the current shader file and tweaks, so the
    // values of the current block can be found again after a reload.
    void recordTweakNames();

    GrowableArray<T>& tweaks() { return tweaks_; }
    const GrowableArray<T>& tweaks() const { return tweaks_; }
    TweakNameTable& nameTable() { return nameTable_; }

    IParamBlock2* mainBlock() const { return mainBlock_; }
    IParamBlock2* tweakBlock() const { return tweakBlock_; }
    void setMainBlock(IParamBlock2* block) { mainBlock_ = block; }
    void setTweakBlock(IParamBlock2* block) { tweakBlock_ = block; }
    ParamID fileParamId() const { return fileParamId_; }
    ParamID quickShaderParamId() const { return quickShaderParamId_; }

private:
    IParamBlock2* mainBlock_ = nullptr;
    IParamBlock2* tweakBlock_ = nullptr;
    ParamID fileParamId_;
    ParamID quickShaderParamId_;
    GrowableArray<T> tweaks_;
    TweakNameTable nameTable_;
    bool recompilingQuickShader_ = false;
};

extern template class TweakManager<OSLTweak>;
