#pragma once
// The shader object behind both plug-in classes: a texture map (Base = Texmap)
// or a material (Base = Mtl) that runs one OSL shader. It owns the main block,
// a UV generator and the tweak blocks, compiles and queries its shader, keeps
// the output selections and the message log, and saves what it needs to find
// its tweak values again after the shader changed.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "osl/osl_integrator.h"
#include "platform/host/chunkio.h"
#include "platform/host/classdesc.h"
#include "platform/host/paramblock.h"
#include "platform/host/submap.h"
#include "platform/host/window.h"
#include "plugin/main_block_desc.h"
#include "plugin/render_call.h"
#include "tweaks/parameter_iterator.h"
#include "tweaks/property_manager_interface.h"
#include "tweaks/tweak_accessor.h"
#include "tweaks/tweak_manager.h"
#include "tweaks/tweak_rebuild.h"
#include "uvw/max_uvw_generator.h"

class UVGen;
class Texmap;
class Mtl;
template <int IsTexture>
struct PluginTraits;

// The references a shader object holds, by slot.
enum ShaderObjectRef : int {
    kMainBlockRef = 0,
    kUVGenRef = 1,
    kTweakBlockRef = 2,
    kSecondTweakBlockRef = 3,
    kShaderObjectRefCount = 4,
};

// What getShaderFileType answers.
enum ShaderFileKind : int {
    kNoShaderFile = 0,
    kSourceFile = 2,       // ".osl", compiled in memory
    kObjectCodeFile = 3,   // ".oso"
};

// Flags of clearShader: what survives the clear.
enum ClearShaderFlags : int {
    kClearKeepsLog = 1,
    kClearKeepsShaderFile = 2,
    kClearKeepsTweaks = 4,
};

// Modes of reloadShader.
enum ReloadMode : int {
    kReloadResetsValues = 0,  // the new shader's defaults
    kReloadKeepsValues = 1,   // the old values, carried over by name
};

// Switches a block's notifications off for a scope and back to what they were.
class NotificationsOff {
public:
    explicit NotificationsOff(IParamBlock2* block) : block_(block), was_(block ? block->NotificationsEnabled() : FALSE) {
        if (block_)
            block_->EnableNotifications(FALSE);
    }
    ~NotificationsOff() {
        if (block_)
            block_->EnableNotifications(was_);
    }
    NotificationsOff(const NotificationsOff&) = delete;
    NotificationsOff& operator=(const NotificationsOff&) = delete;

private:
    IParamBlock2* block_;
    BOOL was_;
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
constexpr UINT kQuickShaderToggled = ShaderDialog::kQuickShaderToggled;
constexpr UINT kOpenInQuickShader = ShaderDialog::kOpenInQuickShaderFile;
constexpr UINT kShaderChanged = ShaderDialog::kShaderChanged;
constexpr UINT kShowLog = ShaderDialog::kShowLog;
constexpr UINT kSelectPreset = ShaderDialog::kSelectPreset;
} // namespace ShaderObjectMessage

template <class Base, int IsTexture>
class SkeletonTexmap : public Base,
                       public ISubMap,
                       public PostLoadCallback,
                       public OSLIntegrator,
                       public TweakManager<OSLTweak>,
                       public PropertyManagerInterface,
                       public MainBlock::OutputSelectionSource,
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
    int NumRefs() override { return kShaderObjectRefCount; }
    SClass_ID RefTargetSuperClassID(int i) override { return i == kUVGenRef ? UVGEN_CLASS_ID : PARAMETER_BLOCK2_CLASS_ID; }
    RefTargetHandle GetReference(int i) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    Interval Validity(TimeValue t) override;
    ParamDlg* CreateParamDlg(HWND editor, IMtlParams* ip) override;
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
    OSL::RendererServices* getRendererServices() override { return &MaxRendererService::instance(); }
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
    // Asks where to save the compiled object code and writes it there.
    void saveObjectCode() override;
    // Compiles the Quick Shader text as the object's shader; keepValues
    // carries tweak values over by name and type, otherwise the new shader's
    // defaults apply. A text that does not compile leaves the shader as it was.
    void compileSourceCode(bool keepValues) override;
    void showShaderMenu(HWND window, int x, int y) override;
    void reloadShader(int mode) override;
    void openInQuickShader(const MCHAR* path) override;
    // Puts a file's text into the Quick Shader editor (or, with no editor
    // open, straight into the source parameter); false when it cannot be read.
    bool openFileInQuickShader(const MCHAR* path);
    void selectPresetInRollout(IParamBlock2* block, int controlId, int index) override;

    // Loads the shader named by shader_file; the outcome goes to the message log.
    void loadShader(bool keepBlocks);
    // The block's output selection (its position in the list) or output name
    // changed: the object uses the output it names.
    void applyOutputSelection(int kind);
    void applyOutputName(int kind);

    // Message log.
    void setLog(const std::string& text);
    void reportMessage(const std::string& message) override;

    // State that scripts, dialogs and tests read.
    const ShaderOutputList& colourOutputs() const { return outputs(ShaderOutputKind::Colour); }
    const ShaderOutputList& alphaOutputs() const { return outputs(ShaderOutputKind::Alpha); }
    const ShaderOutputList& closureOutputs() const { return outputs(ShaderOutputKind::Closure); }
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
    // The shader file kind sampled at RenderBegin (0: no shader).
    int renderShaderFileType() const { return shaderFileType_; }

    // --- rendering, shared by the texture and the material ---

    // Prepares the object for the current render once, on whichever thread
    // calls first (the flag is read again under the object's lock and set
    // only when everything is ready): thread storage for the call's thread
    // count, tweak values read at the render time, the shader group built
    // with them and the texture inputs bound.
    void ensureRenderPrepared(const RenderCall& call);
    bool renderPrepared() const { return renderInitDone_.load(std::memory_order_acquire) != 0; }
    // Render threads the object is prepared for (its slots for calls inside
    // the renderer); slots of calls from outside the renderer follow them.
    int renderThreadCount() const { return renderThreadCount_; }
    // The coordinates of the current call of each thread slot; the renderer
    // reads them as the object's "EXT_UVWGEN" extension.
    MaxUVWGenerator& uvwGenerator() { return uvwGenerator_; }
    // Build messages of the last preparation that happened during a render;
    // they reach the message log when the render ends.
    const std::vector<std::string>& pendingRenderMessages() const { return pendingMessages_; }

protected:
    void SetReference(int i, RefTargetHandle target) override;
    // Sizes the storage one class keeps per thread (the texture's slot table
    // and result caches); runs under the object's lock during preparation.
    virtual void prepareThreadStorage(const RenderCall&) {}
    // Outside-renderer slots the object keeps beside its render-thread slots.
    virtual int outsideSlotCount() const { return 0; }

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
    void installTweakBlock(IParamBlock2* block) override { this->ReplaceReference(kTweakBlockRef, block); }
    ReferenceMaker* tweakBlockOwner() override { return this; }
    ClassDesc2* classDesc() override { return classDescriptor(); }
    const MCHAR* tweakBlockName() const override;
    ParamBlockDesc2* tweakDesc() const override { return tweakDesc_.get(); }
    std::unique_ptr<ParamBlockDesc2> takeTweakDesc() override { return std::move(tweakDesc_); }
    void setTweakDesc(std::unique_ptr<ParamBlockDesc2> desc) override { tweakDesc_ = std::move(desc); }
    void prepareTweakDesc(ParamBlockDesc2* desc) override;
    // The rebuild ends here: outputs are chosen for the new shader.
    void tweaksChanged() override { selectShaderOutputs(); }

    // OutputSelectionSource.
    const ShaderOutputList& selectableOutputs(ParamID selection) const override {
        return outputs(outputKind(selection >= MainBlock::color_output_value ? selection - MainBlock::color_output_value + kColour
                                                                             : selection));
    }
    static ShaderOutputKind outputKind(int kind);
    // The block parameter holding the selected output's name.
    static ParamID outputValueParam(int kind) { return ParamID(int(MainBlock::color_output_value) + kind - kColour); }
    using OSLIntegrator::outputList;
    ShaderOutputList& outputList(int kind) { return outputList(outputKind(kind)); }
    // Writes the selection to the main block (its position and its name)
    // without notifying: the block always shows what the object uses.
    void storeOutputSelection(int kind);
    void refreshOutputCombo(IParamMap2* map, int kind);
    void refreshTexmapLabel(IParamBlock2* block, ParamID id);
    void fillNameTable();
    IOResult loadObjectChunk(ILoad* iload);
    void notifyChanged();
    LRESULT sendToMap(MapID map, UINT msg, WPARAM wParam, LPARAM lParam);

    void flushRenderMessages();

    Interval validity_;
    std::atomic<int> renderInitDone_{0};
    std::mutex renderLock_;
    MaxUVWGenerator uvwGenerator_;
    std::vector<std::string> pendingMessages_;
    bool loadingScene_ = false;
    bool previewOff_ = false;
    bool inMaterialEditor_ = false;
    int shaderFileType_ = 0;
    int blockVersion_ = kTweakBlockVersion;
    std::wstring lastLoadedPath_;
    bool keepTweakBlocks_ = false;
    bool lastLoadSucceeded_ = false;
    // Whether the shader is compiled Quick Shader text (until a clear or a file load).
    bool quickShaderCompiled_ = false;
    std::unique_ptr<ParamBlockDesc2> tweakDesc_;
    bool clampResult_ = false;
    float clampLimit_ = 1.0f;
    bool messagesEnabled_ = true;
    bool wrapCoordinates_ = true;
    int renderThreadCount_ = 0;
    std::unique_ptr<MaxParameterIterator> parameterIterator_;
    DWORD assetFlags_ = 0;
    UVGen* uvGen_ = nullptr;
    IParamBlock2* secondTweakBlock_ = nullptr;
    std::string includeDirProperty_;
    TweakAccessor<PluginTraits<IsTexture>> tweakAccessor_{*this};
    // Layouts of loaded tweak blocks, kept until the shader's own descriptor
    // takes over (or for the object's life when the shader cannot be loaded).
    std::vector<std::unique_ptr<ParamBlockDesc2>> loadedDescs_;

    void ownLoadedLayout(IParamBlock2* block);
};

// What the scripting interface of each class needs to know of it.
template <int IsTexture>
struct PluginTraits {
    using Object = SkeletonTexmap<std::conditional_t<IsTexture != 0, Texmap, Mtl>, IsTexture>;
    // The class's published "TweakAccessor" description.
    static FPInterfaceDesc* accessorDesc();
};

// Asset flag set while the host's asset tracking enumerates the shader file;
// a path it changes then reloads with the tweak blocks kept.
constexpr DWORD kRetargetingAssets = 1;
