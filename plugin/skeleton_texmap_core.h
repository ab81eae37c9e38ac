/*
 * Covers the shader object's lifetime, host reference slots, interface lookup, message reporting,
 * change handling and render preparation for both class kinds chosen by IsTexture. The constructor
 * creates the automatic blocks and a default UVGen. GetReference and SetReference route four
 * slots: the main block, the UVGen and two tweak blocks. Messages normally go straight to the
 * message log. While ensureRenderPrepared runs buildShaderGroup they are queued in
 * pendingMessages_, and RenderEnd appends them through flushRenderMessages. loadingScene_ is set
 * by Load and cleared by the post-load step; while it is set, a shader-file change does not
 * reload, and loaded tweak blocks get private layouts.
 */
#pragma once
// Construction, references, host operations and change handling of the shader
// object. Included by the two class files that instantiate the template.
#include <filesystem>

#include "platform/host/parammap.h"
#include "platform/host/widepath.h"
#include "platform/host/system.h"
#include "platform/host/texmap.h"
#include "platform/host/uvgen.h"
#include "platform/renderer/dialog_template.h"
#include "platform/renderer/progress_callback.h"
#include "plugin/skeleton_texmap.h"
#include "tweaks/block_id_allocator.h"
#include "tweaks/static_tweak_pool.h"
#include "ui/param_dialog.h"

namespace SkeletonDetail {

// Whether the renderer has prepared the class's main block descriptor yet.
template <int IsTexture>
bool& mainDescPrepared() {
    // This is a function-local static, so there is one flag per IsTexture instantiation, shared by
    // every object of that class; it starts false.
    static bool prepared = false;
    return prepared;
}

} // namespace SkeletonDetail

template <class Base, int IsTexture>
SkeletonTexmap<Base, IsTexture>::SkeletonTexmap()
    : TweakManager<OSLTweak>(MainBlock::shader_file, MainBlock::use_quick_shader) {
    // Only the first object of each class runs initPBlockDesc on the main descriptor; every later
    // constructor skips it, so the descriptor is set up once.
    if (!SkeletonDetail::mainDescPrepared<IsTexture>()) {
        SkeletonDetail::mainDescPrepared<IsTexture>() = true;
        if (ParamBlockDesc2* desc = classDescriptor()->GetParamBlockDescByID(MainBlock::kBlockId))
            ZephraUtils::initPBlockDesc(desc);
    }
    // MakeAutoParamBlocks creates the blocks the descriptor marks as automatic, and they arrive
    // through SetReference; the default UVGen then fills kUVGenRef.
    classDescriptor()->MakeAutoParamBlocks(this);
    this->ReplaceReference(kUVGenRef, GetNewDefaultUVGen());
}

template <class Base, int IsTexture>
SkeletonTexmap<Base, IsTexture>::~SkeletonTexmap() {
    // Every reference, including the tweak blocks laid out by tweakDesc_, is dropped before that
    // descriptor is handed to retireTweakDesc.
    this->DeleteAllRefsFromMe();
    retireTweakDesc(std::move(tweakDesc_));
}

// A tweak block read from a scene takes the class's descriptor of the same
// block id when there is one: that is another object's generated layout, which
// may go away before this object's post-load step. The block gets a private
// copy of that layout instead.
template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::ownLoadedLayout(IParamBlock2* block) {
    ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
    // The method returns early when no scene is loading, when the block has no descriptor or
    // already uses this object's tweak descriptor, when the descriptor belongs to another class,
    // and for the static tweak pool and main block ids, which keep the class layout.
    if (!loadingScene_ || !desc || desc == tweakDesc_.get() || desc->cd != classDescriptor() ||
        desc->ID == StaticTweakPool::kBlockId || desc->ID == MainBlock::kBlockId)
        return;
    // The copy takes the same id, internal name and flags. Each ParamDef is added and then
    // overwritten by assignment from the original, so the copy carries every field of that
    // definition.
    auto copy = std::make_unique<ParamBlockDesc2>(desc->ID, desc->int_name.c_str(), 0, nullptr, desc->flags);
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& def = desc->GetParamDefByIndex(i);
        copy->AddParam(def.ID, def.int_name.c_str(), def.type, def.tab_size, def.flags, 0) = def;
    }
    // loadedDescs_ owns each copy for the object's lifetime, so the block's new descriptor stays
    // valid after the class's layout goes away.
    block->SetDesc(copy.get());
    loadedDescs_.push_back(std::move(copy));
}

template <class Base, int IsTexture>
BaseInterface* SkeletonTexmap<Base, IsTexture>::GetInterface(Interface_ID id) {
    // The tweak accessor is a member object and is returned by address; every other id falls
    // through to Base.
    if (id == TweakAccessorInterface::kInterfaceId)
        return &tweakAccessor_;
    return Base::GetInterface(id);
}

template <class Base, int IsTexture>
void* SkeletonTexmap<Base, IsTexture>::GetInterface(ULONG id) {
    // This overload hands out this object cast to the requested interface, so the pointer matches
    // that base's layout.
    if (id == ShaderMtlInterface::kInterfaceId)
        return static_cast<ShaderMtlInterface*>(this);
    if (id == PropertyManagerInterface::kInterfaceId)
        return static_cast<PropertyManagerInterface*>(this);
    return Base::GetInterface(id);
}

template <class Base, int IsTexture>
MSTR SkeletonTexmap<Base, IsTexture>::SubAnimName(int i) {
    // Both tweak blocks share one label, and an unknown index gives an empty name.
    switch (i) {
    case kMainBlockRef:
        return MSTR(L"ZephraOSL Parameters");
    case kUVGenRef:
        return MSTR(L"UVGen");
    case kTweakBlockRef:
    case kSecondTweakBlockRef:
        return MSTR(L"ZephraOSL Tweaks");
    default:
        return MSTR();
    }
}

template <class Base, int IsTexture>
RefTargetHandle SkeletonTexmap<Base, IsTexture>::GetReference(int i) {
    // The reference slots map to the same members that SetReference fills; an unknown slot gives
    // null.
    switch (i) {
    case kMainBlockRef:
        return mainBlock();
    case kUVGenRef:
        return uvGen_;
    case kTweakBlockRef:
        return tweakBlock();
    case kSecondTweakBlockRef:
        return secondTweakBlock_;
    default:
        return nullptr;
    }
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::SetReference(int i, RefTargetHandle target) {
    switch (i) {
    case kMainBlockRef:
        setMainBlock(static_cast<IParamBlock2*>(target));
        break;
    case kUVGenRef:
        uvGen_ = static_cast<UVGen*>(target);
        break;
    case kTweakBlockRef:
        setTweakBlock(static_cast<IParamBlock2*>(target));
        // Only the two tweak slots pass through ownLoadedLayout after being stored; the main block
        // and the UVGen are stored as they are.
        ownLoadedLayout(tweakBlock());
        break;
    case kSecondTweakBlockRef:
        secondTweakBlock_ = static_cast<IParamBlock2*>(target);
        ownLoadedLayout(secondTweakBlock_);
        break;
    default:
        break;
    }
}

template <class Base, int IsTexture>
IParamBlock2* SkeletonTexmap<Base, IsTexture>::GetParamBlock(int i) {
    // Block indices 0, 1 and 2 are the main block, the first tweak block and the second tweak
    // block. GetParamBlockByID scans the indices below NumParamBlocks() in that order and returns
    // the first non-null block with the id, or null.
    switch (i) {
    case 0:
        return mainBlock();
    case 1:
        return tweakBlock();
    case 2:
        return secondTweakBlock_;
    default:
        return nullptr;
    }
}

template <class Base, int IsTexture>
IParamBlock2* SkeletonTexmap<Base, IsTexture>::GetParamBlockByID(BlockID id) {
    for (int i = 0; i < NumParamBlocks(); ++i)
        if (IParamBlock2* block = GetParamBlock(i); block && block->ID() == id)
            return block;
    return nullptr;
}

template <class Base, int IsTexture>
bool SkeletonTexmap<Base, IsTexture>::ownsBlockDesc(const ParamBlockDesc2* desc) const {
    if (!desc)
        return false;
    // The main descriptor is matched by pointer. Any descriptor whose ID equals the current tweak
    // descriptor's ID also counts, so a private copy made by ownLoadedLayout for that id is owned
    // too.
    if (desc == classDescriptor()->GetParamBlockDescByID(MainBlock::kBlockId))
        return true;
    return tweakDesc_ && desc->ID == tweakDesc_->ID;
}

template <class Base, int IsTexture>
const MCHAR* SkeletonTexmap<Base, IsTexture>::tweakBlockName() const {
    // The static is built once per instantiation from className() at the first call, so the
    // returned pointer stays valid for the program's life.
    static const std::wstring name = std::wstring(className()) + L" tweaks";
    return name.c_str();
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::prepareTweakDesc(ParamBlockDesc2* desc) {
    ZephraUtils::initPBlockDesc(desc);
}

template <class Base, int IsTexture>
std::string SkeletonTexmap<Base, IsTexture>::getName() {
    // The full name, converted to UTF-8, prefixes the renderer log lines written by reportError
    // and log.
    return ToUTF8(this->GetFullName().data());
}

template <class Base, int IsTexture>
std::string SkeletonTexmap<Base, IsTexture>::getPluginIncludeDir() {
    MCHAR exe[4096];
    // With a null module, GetModuleFileName gives the running executable's path and its length, or
    // 0 on failure. The result is the "zephraosl" folder beside the executable (an executable in
    // folder D gives D/zephraosl), or an empty string when that folder is missing or cannot be
    // checked.
    const DWORD n = GetModuleFileName(nullptr, exe, DWORD(std::size(exe)));
    if (!n)
        return {};
    const std::filesystem::path dir = WideToPath(std::wstring_view(exe, n)).parent_path() / "zephraosl";
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

template <class Base, int IsTexture>
const char* SkeletonTexmap<Base, IsTexture>::getProperty(int id) {
    // Only the plugin include folder is answered. The string is kept in includeDirProperty_ so the
    // returned pointer stays valid until the next call.
    if (id != PropertyManagerInterface::kPluginIncludeDir)
        return nullptr;
    includeDirProperty_ = getPluginIncludeDir();
    return includeDirProperty_.c_str();
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::reportError(const char* message) {
    if (!message)
        return;
    // messagesEnabled_ is false only while ensureRenderPrepared runs buildShaderGroup.
    if (messagesEnabled_) {
        reportMessage(message);
        return;
    }
    // During a render's preparation the message log (a parameter of the main
    // block, with the notifications that come with it) is left alone: the
    // message goes to the renderer's log now and to the message log at the
    // end of the render.
    pendingMessages_.emplace_back(message);
    if (ZephraUtils::ZephraProgressCallback* progress = ZephraUtils::getZephraProgressCallback())
        progress->error("%s  --  %s", getName().c_str(), message);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::reportWarning(const char* message) {
    // Warnings take the same path as errors.
    reportError(message);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::log(const char* format, ...) {
    ZephraUtils::ZephraProgressCallback* progress = ZephraUtils::getZephraProgressCallback();
    if (!progress)
        return;
    // Formatted text longer than 4095 characters is cut by vsnprintf. Nothing is formatted when
    // there is no progress callback.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    progress->info("%s::%s", getName().c_str(), text);
}

template <class Base, int IsTexture>
LRESULT SkeletonTexmap<Base, IsTexture>::sendToMap(MapID map, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The method returns 0 when there is no main block, no such map or no window, so callers can
    // send while the rollout is closed.
    IParamMap2* pmap = mainBlock() ? mainBlock()->GetMap(map) : nullptr;
    return pmap && pmap->GetHWnd() ? SendMessage(pmap->GetHWnd(), msg, wParam, lParam) : 0;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::notifyChanged() {
    // Dependents are told that every part changed, for all time.
    this->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

template <class Base, int IsTexture>
RefResult SkeletonTexmap<Base, IsTexture>::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&,
                                                            RefMessage message, BOOL) {
    // Only change messages are handled. Any change empties validity_, so the next Update or
    // Validity call recomputes it.
    if (message != REFMSG_CHANGE)
        return REF_SUCCEED;
    validity_.SetEmpty();
    IParamBlock2* main = mainBlock();
    if (target && target == main) {
        // LastNotifyParamID tells which main-block parameter changed.
        const ParamID id = main->LastNotifyParamID();
        IParamMap2* map = main->GetMap(MainBlock::kGeneralMap);
        switch (id) {
        case MainBlock::shader_file:
            // During a scene load the new path is only stored; the post-load step proc loads the
            // shader once every reference is in place.
            if (!loadingScene_)
                loadShader(keepTweakBlocks_);
            break;
        case MainBlock::clamp_shader_result:
            if (map)
                map->Enable(MainBlock::clamping_limit, main->GetInt(MainBlock::clamp_shader_result) != 0);
            break;
        case MainBlock::use_quick_shader: {
            // When the Quick Shader is on, the shader file control is disabled and the Quick
            // Shader rollout is told the new state. The loaded shader is then cleared, but the
            // file path is kept.
            const int quick = isQuickShader();
            if (map)
                map->Enable(MainBlock::shader_file, quick == 0);
            sendToMap(MainBlock::kQuickShaderMap, ShaderObjectMessage::kQuickShaderToggled, WPARAM(quick), 0);
            clearShader(kClearKeepsShaderFile);
            break;
        }
        case MainBlock::color_output:
        case MainBlock::alpha_output:
            // applyOutputSelection reads ParamID(kind), so the colour and alpha parameter ids pass
            // straight through as kinds. A class ignores the other kind's outputs.
            if (IsTexture)
                applyOutputSelection(id);
            break;
        case MainBlock::closure_output:
            if (!IsTexture)
                applyOutputSelection(kClosure);
            break;
        case MainBlock::color_output_value:
        case MainBlock::alpha_output_value:
            if (IsTexture)
                applyOutputName(id == MainBlock::color_output_value ? kColour : kAlpha);
            break;
        case MainBlock::closure_output_value:
            if (!IsTexture)
                applyOutputName(kClosure);
            break;
        default:
            break;
        }
        // The dialog is redrawn for whichever main-block parameter changed.
        classDescriptor()->InvalidateUI(main->GetDesc(), id);
    } else if (target && target == tweakBlock()) {
        const ParamID id = tweakBlock()->LastNotifyParamID();
        // Texmap changes in a tweak block update that button's label. Only the first block's UI is
        // invalidated, through tweakDesc_.
        refreshTexmapLabel(tweakBlock(), id);
        if (tweakDesc_)
            classDescriptor()->InvalidateUI(tweakDesc_.get(), id);
    } else if (target && target == secondTweakBlock_) {
        refreshTexmapLabel(secondTweakBlock_, secondTweakBlock_->LastNotifyParamID());
    }
    return REF_SUCCEED;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::refreshTexmapLabel(IParamBlock2* block, ParamID id) {
    // Only map 0 and texmap-typed parameters are handled; an empty slot is shown as "None".
    IParamMap2* map = block->GetMap(0);
    const ParamDef* def = block->FindParamDef(id);
    if (!map || !def || def->type != TYPE_TEXMAP)
        return;
    Texmap* tex = block->GetTexmap(id);
    map->SetText(id, tex ? tex->GetFullName().data() : L"None");
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::Update(TimeValue t, Interval& valid) {
    // The object is valid for one tick, [t, t+1], and that interval is intersected into the
    // caller's. renderInitDone_ is cleared so the next render call prepares again. The UVGen can
    // narrow validity_ further.
    validity_ = Interval(t, t + 1);
    valid = valid & validity_;
    renderInitDone_ = 0;
    if (uvGen_)
        uvGen_->Update(t, validity_);
}

template <class Base, int IsTexture>
Interval SkeletonTexmap<Base, IsTexture>::Validity(TimeValue t) {
    Interval valid = FOREVER;
    // Validity starts from FOREVER, so the result is just the object's own interval after Update.
    Update(t, valid);
    return validity_;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::Reset() {
    validity_.SetEmpty();
    // The descriptor puts every automatic block back to its defaults; the UVGen is reset
    // separately.
    classDescriptor()->Reset(this, TRUE, TRUE);
    if (uvGen_)
        uvGen_->Reset();
}

template <class Base, int IsTexture>
ParamDlg* SkeletonTexmap<Base, IsTexture>::CreateParamDlg(HWND editor, IMtlParams* ip) {
    // The UVGen's dialog is created alongside this one, and its return value is not kept.
    if (uvGen_)
        uvGen_->CreateParamDlg(editor, ip);
    return new SkelTexParamDlg(this, ip);
}

template <class Base, int IsTexture>
int SkeletonTexmap<Base, IsTexture>::RenderBegin(TimeValue, ULONG flags) {
    renderInitDone_ = 0;
    // Bit 0 of the render flags sets inMaterialEditor_.
    inMaterialEditor_ = (flags & 1) != 0;
    shaderFileType_ = getShaderFileType();
    // Compiled Quick Shader text renders like a shader file's source.
    if (shaderFileType_ == kNoShaderFile && quickShaderCompiled_ && isQuickShader())
        shaderFileType_ = kSourceFile;
    // Without a main block, the render uses these values: preview off, no clamping, limit 1 and
    // wrapping on.
    if (IParamBlock2* main = mainBlock()) {
        previewOff_ = main->GetInt(MainBlock::show_preview) == 0;
        clampResult_ = main->GetInt(MainBlock::clamp_shader_result) != 0;
        clampLimit_ = main->GetFloat(MainBlock::clamping_limit);
        wrapCoordinates_ = main->GetInt(MainBlock::wrap_texture_coordinates) != 0;
    } else {
        previewOff_ = true;
        clampResult_ = false;
        clampLimit_ = 1.0f;
        wrapCoordinates_ = true;
    }
    return 1;
}

template <class Base, int IsTexture>
int SkeletonTexmap<Base, IsTexture>::RenderEnd(TimeValue) {
    renderInitDone_ = 0;
    flushRenderMessages();
    return 1;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::flushRenderMessages() {
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> lock(renderLock_);
        // The queue is swapped out under the lock so other threads can keep queuing while the log
        // is rewritten. Each message goes on its own line after the existing log: a log "a" with
        // queued "b" and "c" gives "a\r\nb\r\nc". setLog is skipped when nothing was queued.
        messages.swap(pendingMessages_);
    }
    std::string text = ToUTF8(getMessageLog());
    for (const std::string& message : messages)
        text += (text.empty() ? "" : "\r\n") + message;
    if (!messages.empty())
        setLog(text);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::ensureRenderPrepared(const RenderCall& call) {
    // This is double-checked preparation. The acquire load is the fast path, the recheck under the
    // lock lets only one thread prepare, and the release store at the end publishes the prepared
    // state.
    if (renderInitDone_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(renderLock_);
    if (renderInitDone_.load(std::memory_order_relaxed))
        return;
    // initialize runs only when a call asks for more threads than were prepared, so the prepared
    // count never shrinks.
    if (renderThreadCount_ < call.threads) {
        initialize(call.frame);
        renderThreadCount_ = call.threads;
    }
    // The slot count is the render threads plus the outside slots, for example 8 + 2 = 10, and the
    // thread storage and UVW generators are both sized to it.
    const int slots = renderThreadCount_ + outsideSlotCount();
    ensureThreadSlots(slots);
    uvwGenerator_.resize(slots);

    const TimeValue t = call.timeTicks();
    // Tweak i takes its value from parameter id i of the tweak block at the call's time.
    if (IParamBlock2* block = tweakBlock())
        for (int i = 0; i < getTweakCount(); ++i)
            tweaks()[i].readFromParamBlock(block, ParamID(i), t);
    parameterIterator_ = std::make_unique<MaxParameterIterator>(std::unique_ptr<TweakEnumerator>(createTweakEnumerator()));
    setUVProvider(&uvwGenerator_);
    // Messages raised while the shader group is built are queued for RenderEnd instead of touching
    // the main block.
    messagesEnabled_ = false;
    buildShaderGroup(call.frame);
    messagesEnabled_ = true;

    prepareThreadStorage(call);
    renderInitDone_.store(1, std::memory_order_release);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    const DWORD saved = assetFlags_;
    // While kRetargetingAssets is set, a loadShader reached from the callback keeps the tweak
    // blocks and does not treat the new path as a different file. The previous flags are restored
    // afterwards.
    assetFlags_ |= kRetargetingAssets;
    enumerateAuxFiles(callback, flags);
    Base::EnumAuxFiles(callback, flags);
    assetFlags_ = saved;
}

template <class Base, int IsTexture>
Texmap* SkeletonTexmap<Base, IsTexture>::GetSubTexmap(int i) {
    IParamBlock2* block = tweakBlock();
    // Sub-texmap i is tweak parameter id i when that parameter is a texmap; otherwise the result
    // is null.
    const ParamDef* def = block ? block->FindParamDef(ParamID(i)) : nullptr;
    return def && def->type == TYPE_TEXMAP ? block->GetTexmap(ParamID(i)) : nullptr;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::SetSubTexmap(int i, Texmap* map) {
    IParamBlock2* block = tweakBlock();
    const ParamDef* def = block ? block->FindParamDef(ParamID(i)) : nullptr;
    // Otherwise the map goes to the second block at id 3 * i; for example, i = 2 writes id 6.
    if (def && def->type == TYPE_TEXMAP)
        block->SetValue(ParamID(i), 0, map);
    else if (secondTweakBlock_)
        secondTweakBlock_->SetValue(ParamID(3 * i), 0, map);
}

template <class Base, int IsTexture>
MSTR SkeletonTexmap<Base, IsTexture>::GetSubTexmapSlotName(int i) {
    // Only texmap tweaks without presets get a slot name; every other index, including one out of
    // range, gets an empty name.
    if (i < 0 || i >= getTweakCount())
        return MSTR();
    const OSLTweak& tweak = tweaks()[i];
    const TweakPresetArray* presets = tweak.getPresets();
    if (tweak.getType() != TweakType::Texmap || (presets && presets->count() > 0))
        return MSTR();
    return MSTR::FromUTF8(tweak.getName().str());
}
