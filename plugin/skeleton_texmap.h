#pragma once
// The shader object behind both plug-in classes: a texture map (Base = Texmap)
// or a material (Base = Mtl) that runs one OSL shader. It owns the main block,
// a UV generator and the tweak blocks, compiles and queries its shader, keeps
// the output selections and the message log, and saves what it needs to find
// its tweak values again after the shader changed.
#include <memory>
#include <string>
#include <vector>

#include "osl/osl_integrator.h"
#include "platform/host/chunkio.h"
#include "platform/host/classdesc.h"
#include "platform/host/paramblock.h"
#include "platform/host/submap.h"
#include "platform/host/window.h"
#include "plugin/main_block_desc.h"
#include "tweaks/parameter_iterator.h"
#include "tweaks/property_manager_interface.h"
#include "tweaks/tweak_manager.h"
#include "tweaks/tweak_rebuild.h"

class UVGen;

// The output lists a shader object keeps: names of one kind of shader output
// and the selected one (-1 for none).
struct ShaderOutputList {
    int index = -1;
    std::vector<std::string> names;
};

// Ids of the module's chunks inside a shader object's saved data.
namespace ShaderObjectChunk {
constexpr USHORT kBaseData = 0x4000;
constexpr USHORT kObjectData = 0x4001;
// Longest key of the saved name table, in bytes.
constexpr int kMaxKeyLength = 260;
} // namespace ShaderObjectChunk

// Messages the shader object sends to the windows of its parameter maps.
namespace ShaderObjectMessage {
constexpr UINT kQuickShaderToggled = 0x900;
constexpr UINT kOpenInQuickShader = 0x902;
constexpr UINT kShaderChanged = 0x903;
constexpr UINT kShowLog = 0x904;
constexpr UINT kSelectPreset = 0x905;
} // namespace ShaderObjectMessage

template <class Base, int IsTexture>
class SkeletonTexmap : public Base,
                       public ISubMap,
                       public PostLoadCallback,
                       public OSLMaterialBase,
                       public TweakManager<OSLTweak>,
                       public PropertyManagerInterface,
                       private TweakRebuildTarget {
public:
    enum OutputKind { kColour = 1, kAlpha = 2, kClosure = 3 };

    SkeletonTexmap();
    ~SkeletonTexmap() override;

    // The class's descriptor and name, provided by each class.
    static ClassDesc2* classDescriptor();
    static const MCHAR* className();

    // Host operations.
    BaseInterface* GetInterface(Interface_ID id) override;
    void GetClassName(MSTR& s) override { s = className(); }
    SClass_ID SuperClassID() override { return Base::SuperClassID(); }
    Class_ID ClassID() override { return classDescriptor()->ClassID(); }
    void* GetInterface(ULONG id) override;
    int NumSubs() override { return 4; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    MSTR SubAnimName(int i) override;
    int RenderBegin(TimeValue t, ULONG flags = 0) override;
    int RenderEnd(TimeValue t) override;
    int NumParamBlocks() override { return 3; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    void EnumAuxFiles(AssetEnumCallback& callback, DWORD flags = 0) override;
    bool ownsBlockDesc(const ParamBlockDesc2* desc) const;
    int NumRefs() override { return 4; }
    SClass_ID RefTargetSuperClassID(int i) override { return i == 1 ? UVGEN_CLASS_ID : PARAMETER_BLOCK2_CLASS_ID; }
    RefTargetHandle GetReference(int i) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue t) override;
    virtual void selectShaderOutputs();

    // ISubMap.
    int NumSubTexmaps() override { return getTweakCount(); }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    int SubTexmapOn(int) override { return 1; }
    MSTR GetSubTexmapSlotName(int i) override;
    ReferenceTarget* GetRefTarget() override { return this; }

    // Post-load step after the whole scene is read.
    void proc(ILoad* iload) override;
    int Priority() override { return 5; }

    // The integrator's callbacks.
    OSL::RendererServices* getRendererServices() override { return nullptr; }
    std::string getName() override;
    ParameterIterator* getParameterIterator() override { return parameterIterator_.get(); }
    void reportError(const char* message) override;
    void reportWarning(const char* message) override;
    void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    std::string getPluginIncludeDir() override;

    // PropertyManagerInterface.
    const char* getProperty(int id) override;

    // ShaderMtlInterface operations answered here.
    int getShaderFileType() override;
    void clearShader(int flags) override;
    void refreshUI() override;
    bool copyShaderFile(const MCHAR* destPath) override;
    void saveObjectCode() override {}
    void compileSourceCode(bool) override {}
    void showShaderMenu(HWND, int, int) override {}
    void reloadShader(int mode) override;
    void openInQuickShader(const MCHAR* path) override;
    void selectPresetInRollout(IParamBlock2* block, int controlId, int index) override;

    // Loads the shader named by shader_file; the outcome goes to the message log.
    void loadShader(bool keepBlocks);
    void applyOutputSelection(int kind);

    // Message log.
    void setLog(const std::string& text);
    void reportMessage(const std::string& message) override;

    // State that scripts, dialogs and tests read.
    const ShaderOutputList& colourOutputs() const { return colourOutput_; }
    const ShaderOutputList& alphaOutputs() const { return alphaOutput_; }
    const ShaderOutputList& closureOutputs() const { return closureOutput_; }
    const std::wstring& lastLoadedPath() const { return lastLoadedPath_; }
    bool keepsBlocksOnNextLoad() const { return keepTweakBlocks_; }
    // Whether the last load compiled and queried its shader.
    bool lastLoadSucceeded() const { return lastLoadSucceeded_; }
    int blockVersion() const { return blockVersion_; }
    bool loadingScene() const { return loadingScene_; }
    const Interval& validity() const { return validity_; }
    ParamBlockDesc2* currentTweakDesc() const { return tweakDesc_.get(); }
    IParamBlock2* secondTweakBlock() const { return secondTweakBlock_; }
    UVGen* uvGen() const { return uvGen_; }
    void setMessagesEnabled(bool on) { messagesEnabled_ = on; }
    // The render settings sampled at RenderBegin.
    bool previewOff() const { return previewOff_; }
    bool clampResult() const { return clampResult_; }
    float clampLimit() const { return clampLimit_; }
    bool wrapCoordinates() const { return wrapCoordinates_; }
    bool inMaterialEditor() const { return inMaterialEditor_; }

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    // TweakRebuildTarget.
    TweakManager<OSLTweak>& tweakManager() override { return *this; }
    bool isTexture() const override { return IsTexture != 0; }
    bool keepsTweakBlocks() const override { return keepTweakBlocks_; }
    bool isLoadingScene() const override { return loadingScene_; }
    ErrorCode compileShaderIfNeeded() override { return checkShaderSource(); }
    std::string compiledObjectCode() const override { return OSLIntegrator::compiledObjectCode(); }
    std::string shaderSourcePath() const override { return OSLIntegrator::shaderSourcePath(); }
    void clearOutputLists() override;
    void addOutputName(OutputList list, const std::string& name) override;
    void deleteTweakBlocks() override;
    void installTweakBlock(IParamBlock2* block) override { this->ReplaceReference(2, block); }
    ReferenceMaker* tweakBlockOwner() override { return this; }
    ClassDesc2* classDesc() override { return classDescriptor(); }
    const MCHAR* tweakBlockName() const override;
    ParamBlockDesc2* tweakDesc() const override { return tweakDesc_.get(); }
    std::unique_ptr<ParamBlockDesc2> takeTweakDesc() override { return std::move(tweakDesc_); }
    void setTweakDesc(std::unique_ptr<ParamBlockDesc2> desc) override { tweakDesc_ = std::move(desc); }
    void prepareTweakDesc(ParamBlockDesc2* desc) override;
    // The rebuild ends here: outputs are chosen for the new shader.
    void tweaksChanged() override { selectShaderOutputs(); }

    ShaderOutputList& outputList(int kind);
    void setOutputName(int kind, const std::string& name);
    void writeOutputValue(int kind, const std::string& name);
    void refreshOutputCombo(IParamMap2* map, int kind);
    void refreshTexmapLabel(IParamBlock2* block, ParamID id);
    void fillNameTable();
    IOResult loadObjectChunk(ILoad* iload);
    void notifyChanged();
    LRESULT sendToMap(MapID map, UINT msg, WPARAM wParam, LPARAM lParam);

    Interval validity_;
    int renderInitDone_ = 0;
    bool loadingScene_ = false;
    bool previewOff_ = false;
    bool inMaterialEditor_ = false;
    int shaderFileType_ = 0;
    int blockVersion_ = kTweakBlockVersion;
    ShaderOutputList colourOutput_;
    ShaderOutputList alphaOutput_;
    ShaderOutputList closureOutput_;
    std::wstring lastLoadedPath_;
    bool keepTweakBlocks_ = false;
    bool lastLoadSucceeded_ = false;
    std::unique_ptr<ParamBlockDesc2> tweakDesc_;
    bool clampResult_ = false;
    float clampLimit_ = 1.0f;
    bool messagesEnabled_ = true;
    bool wrapCoordinates_ = true;
    int renderThreadCount_ = -1;
    std::unique_ptr<MaxParameterIterator> parameterIterator_;
    DWORD assetFlags_ = 0;
    UVGen* uvGen_ = nullptr;
    IParamBlock2* secondTweakBlock_ = nullptr;
    std::string includeDirProperty_;
    // Layouts of loaded tweak blocks, kept until the shader's own descriptor
    // takes over (or for the object's life when the shader cannot be loaded).
    std::vector<std::unique_ptr<ParamBlockDesc2>> loadedDescs_;

    void ownLoadedLayout(IParamBlock2* block);
};

// Asset flag set while the host's asset tracking enumerates the shader file;
// a path it changes then reloads with the tweak blocks kept.
constexpr DWORD kRetargetingAssets = 1;
