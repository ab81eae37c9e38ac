/*
 * Loads a shader file or compiles Quick Shader text, rebuilds the tweaks, decides whether the
 * tweak blocks are kept, and writes the outcome to the message log. Output lists per kind (colour
 * and alpha for textures, closure for materials) are rebuilt by a load, then selected. Each
 * selection is mirrored into the main block as index + 1 and as a name. refreshUI pushes the file
 * name, combo contents and enable states to the general rollout. fillNameTable records tweak names
 * and ids before a reload so stored values can be matched again.
 */
#pragma once
// Loading, reloading and clearing the shader, the output lists and selections,
// the dialog refresh and the message log of the shader object.
#include <cwctype>
#include <filesystem>
#include <span>

#include "platform/host/controls.h"
#include "platform/host/widepath.h"
#include "platform/host/fileresolution.h"
#include "plugin/skeleton_texmap_core.h"
#include "ui/file_actions.h"
#include "ui/recent_files.h"
#include "ui/shader_menu.h"
#include "ui/text_file.h"

namespace SkeletonDetail {

// The comparison is case-insensitive, character by character through towlower; a suffix longer
// than the string never matches. For example, "a.OSL" ends with ".osl".
inline bool endsWithIgnoringCase(const std::wstring& s, const wchar_t* suffix) {
    const std::wstring_view end(suffix);
    if (s.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::towlower(wint_t(s[s.size() - end.size() + i])) != std::towlower(wint_t(end[i])))
            return false;
    return true;
}

inline bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // Requiring equal lengths turns the suffix test into a whole-string comparison.
    return a.size() == b.size() && endsWithIgnoringCase(a, b.c_str());
}

inline bool fileExists(const std::wstring& path) {
    std::error_code ec;
    // An empty path is never found, and an error from exists counts as missing.
    return !path.empty() && std::filesystem::exists(WideToPath(path), ec);
}

// The name shown when no output is selected; a material then reads Ci.
inline const char* noSelectionName(bool closure) { return closure ? OSLIntegrator::kGlobalClosure : "None"; }

// What compiler messages about the Quick Shader text call it.
constexpr const char* kQuickShaderFileName = "QuickShader.osl";

} // namespace SkeletonDetail

template <class Base, int IsTexture>
int SkeletonTexmap<Base, IsTexture>::getShaderFileType() {
    // The file type is decided by the extension alone.
    const std::wstring path = getShaderFilePath();
    if (SkeletonDetail::endsWithIgnoringCase(path, L".osl"))
        return kSourceFile;
    if (SkeletonDetail::endsWithIgnoringCase(path, L".oso"))
        return kObjectCodeFile;
    return kNoShaderFile;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::setLog(const std::string& text) {
    IParamBlock2* main = mainBlock();
    if (!main)
        return;
    const std::wstring wide = FromUTF8(text);
    main->SetValue(MainBlock::message_log, 0, L"");
    main->SetValue(MainBlock::message_log, 0, wide.c_str());
    // The rollout gets a pointer into wide, which stays valid because SendMessage returns only
    // after the message is handled.
    sendToMap(MainBlock::kGeneralMap, ShaderObjectMessage::kShowLog, 0, LPARAM(wide.c_str()));
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::reportMessage(const std::string& message) {
    const std::string log = ToUTF8(getMessageLog());
    // The message is added on a new line after the existing log and also goes to the renderer's
    // log.
    setLog(log.empty() ? message : log + "\r\n" + message);
    if (ZephraUtils::ZephraProgressCallback* progress = ZephraUtils::getZephraProgressCallback())
        progress->error("%s  --  %s", getName().c_str(), message.c_str());
}

template <class Base, int IsTexture>
ShaderOutputKind SkeletonTexmap<Base, IsTexture>::outputKind(int kind) {
    // Any kind other than colour or alpha maps to Closure.
    return kind == kColour ? ShaderOutputKind::Colour : kind == kAlpha ? ShaderOutputKind::Alpha : ShaderOutputKind::Closure;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::storeOutputSelection(int kind) {
    IParamBlock2* main = mainBlock();
    if (!main)
        return;
    const ShaderOutputList& list = outputList(kind);
    // The shown name is the selected output, or "None", or the global closure name for materials.
    // The index is stored plus one, so index 2 stores 3 and no selection (-1) stores 0.
    // Notifications are off so these writes do not reach NotifyRefChanged.
    const std::string name = list.selected() ? *list.selected() : SkeletonDetail::noSelectionName(kind == kClosure);
    NotificationsOff quiet(main);
    main->SetValue(ParamID(kind), 0, list.index + 1);
    main->SetValue(outputValueParam(kind), 0, FromUTF8(name).c_str());
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::clearOutputLists() {
    // The lists are rebuilt; the selections stay until the rebuild ends
    // (selectShaderOutputs), so a loaded scene keeps its choice.
    for (ShaderOutputKind kind : {ShaderOutputKind::Colour, ShaderOutputKind::Alpha, ShaderOutputKind::Closure})
        outputList(kind).names.clear();
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::addOutputName(OutputList list, const std::string& name) {
    listOutput(list, name);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::deleteTweakBlocks() {
    this->DeleteReference(kTweakBlockRef);
    this->DeleteReference(kSecondTweakBlockRef);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::selectShaderOutputs() {
    static constexpr int kTextureKinds[] = {kColour, kAlpha};
    static constexpr int kMaterialKinds[] = {kClosure};
    // Textures select colour and alpha; materials select closure.
    const std::span<const int> kinds = IsTexture ? std::span<const int>(kTextureKinds) : std::span<const int>(kMaterialKinds);
    for (int kind : kinds) {
        // A new shader starts on its first output; a loaded scene keeps its choice.
        selectOutput(outputKind(kind), loadingScene_ ? outputList(kind).index : 0);
        storeOutputSelection(kind);
    }
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::applyOutputSelection(int kind) {
    IParamBlock2* main = mainBlock();
    if (!main)
        return;
    // The block holds the position in the drop-down list: 0 is "None", then
    // the outputs in order. Its validator has refused any other value.
    selectOutput(outputKind(kind), main->GetInt(ParamID(kind)) - 1);
    storeOutputSelection(kind);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::applyOutputName(int kind) {
    IParamBlock2* main = mainBlock();
    if (!main)
        return;
    // The output is chosen by the name stored in the block; a null string selects by an empty
    // name.
    const MCHAR* value = main->GetStr(outputValueParam(kind));
    selectOutput(outputKind(kind), value ? ToUTF8(value) : std::string());
    storeOutputSelection(kind);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::refreshOutputCombo(IParamMap2* map, int kind) {
    HWND combo = GetDlgItem(map->GetHWnd(), MainBlock::kColorOutputCombo + kind - 1);
    if (!combo)
        return;
    const ShaderOutputList& list = outputList(kind);
    // The combo mirrors the block's numbering, with entry 0 as "None" followed by the outputs, so
    // the cursor goes to list.index + 1.
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    SendMessage(combo, CB_ADDSTRING, 0, LPARAM(L"None"));
    for (const std::string& name : list.names)
        SendMessage(combo, CB_ADDSTRING, 0, LPARAM(FromUTF8(name).c_str()));
    SendMessage(combo, CB_SETCURSEL, WPARAM(list.index + 1), 0);
    storeOutputSelection(kind);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::refreshUI() {
    IParamBlock2* main = mainBlock();
    if (!main)
        return;
    if (ParamBlockDesc2* desc = main->GetDesc())
        desc->SetInitFile(MainBlock::shader_file, lastLoadedPath_.c_str());
    IParamMap2* map = main->GetMap(MainBlock::kGeneralMap);
    if (!map || !map->GetHWnd())
        return;
    const std::wstring file = getShaderFilePath();
    // Only the file name is shown, or "None" when no path is set.
    const std::wstring shown = file.empty() ? L"None" : PathToWide(WideToPath(file).filename());
    map->SetText(MainBlock::shader_file, shown.c_str());
    map->Enable(MainBlock::shader_file, isQuickShader() == 0);
    if (IsTexture) {
        refreshOutputCombo(map, kColour);
        refreshOutputCombo(map, kAlpha);
    } else {
        refreshOutputCombo(map, kClosure);
    }
    map->Enable(MainBlock::clamping_limit, main->GetInt(MainBlock::clamp_shader_result) != 0);
    // Saving object code is enabled only for source files after a compile has produced code.
    if (HWND save = GetDlgItem(map->GetHWnd(), MainBlock::kSaveObjectCodeButton))
        EnableWindow(save, getShaderFileType() == kSourceFile && !OSLIntegrator::compiledObjectCode().empty());
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::clearShader(int flags) {
    // Without kClearKeepsTweaks, the outputs are cleared, the rollout is told, both tweak blocks
    // are deleted and the path is emptied unless kClearKeepsShaderFile is set. The tweak list and
    // the Quick Shader flag are cleared every time, and the log is cleared unless kClearKeepsLog
    // is set.
    if (IParamBlock2* main = mainBlock()) {
        NotificationsOff quiet(main);
        if (!(flags & kClearKeepsTweaks)) {
            clearOutputs();
            sendToMap(MainBlock::kGeneralMap, ShaderObjectMessage::kShaderChanged, 1, 0);
            deleteTweakBlocks();
            if (!(flags & kClearKeepsShaderFile))
                main->SetValue(MainBlock::shader_file, 0, L"");
            keepTweakBlocks_ = false;
        }
        refreshUI();
    }
    tweaks().clear();
    quickShaderCompiled_ = false;
    if (!(flags & kClearKeepsLog))
        setLog("");
    notifyChanged();
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::loadShader(bool keepBlocks) {
    if (!mainBlock())
        return;
    const std::wstring path = getShaderFilePath();
    // The status starts as "file not found" and stays so when the resolved path does not exist.
    ErrorCode status(-1, "file not found: %s", ToUTF8(path).c_str());
    const bool retarget = (assetFlags_ & kRetargetingAssets) != 0;
    keepTweakBlocks_ = keepBlocks || retarget;
    const std::wstring resolved = path.empty() ? path : getResolvedShaderFilePath();

    if (SkeletonDetail::fileExists(resolved)) {
        const bool otherFile = !lastLoadedPath_.empty() &&
                               !SkeletonDetail::sameIgnoringCase(lastLoadedPath_, resolved) && !retarget;
        // Kept blocks are dropped when there is no tweak block, or when the path differs, ignoring
        // case, from the last one loaded. For example, going from a.osl to b.osl drops them unless
        // assets are being retargeted.
        if (keepTweakBlocks_ && (otherFile || !tweakBlock()))
            keepTweakBlocks_ = false;
        setShaderSourcePath(ToUTF8(resolved));
        quickShaderCompiled_ = false;
        lastLoadedPath_ = resolved;
        // Files loaded with a scene are not added to the recent list.
        if (!loadingScene_)
            RecentFiles::instance().add(resolved);
        status = compileOSLShaderToOSO();
        // The tweaks are rebuilt only after a successful compile.
        if (status.ok())
            status = rebuildTweaks(*this);
    }

    lastLoadSucceeded_ = status.ok();
    if (status.failed()) {
        // The message is cut to 4999 characters. Kept blocks keep their tweak blocks; otherwise
        // the blocks are deleted and the path stays.
        reportMessage(status.message().substr(0, 4999));
        clearShader(keepTweakBlocks_ ? kClearKeepsLog | kClearKeepsTweaks : kClearKeepsLog | kClearKeepsShaderFile);
    } else {
        refreshUI();
        sendToMap(MainBlock::kGeneralMap, ShaderObjectMessage::kShaderChanged, 0, 0);
        const std::filesystem::path file = WideToPath(resolved);
        setLog(file.stem().string() + file.extension().string() + " loaded successfully");
        // keepTweakBlocks_ is reset after success so a later change of the file does not keep the
        // blocks.
        keepTweakBlocks_ = false;
    }
    notifyChanged();
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::reloadShader(int mode) {
    // After a failed load the tweak list is empty but the kept block still
    // holds the values the current table describes; refilling it from the
    // empty list would lose them at the next successful reload.
    if (getTweakCount() > 0 || !tweakBlock())
        fillNameTable();
    // Nothing is reloaded when the path ends in neither .osl nor .oso.
    if (getShaderFileType() == kNoShaderFile)
        return;
    forgetLoadedShader();
    // Only kReloadKeepsValues asks loadShader to keep the tweak blocks.
    loadShader(mode == kReloadKeepsValues);
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::compileSourceCode(bool keepValues) {
    if (!mainBlock())
        return;
    const MCHAR* source = getSourceCode();
    // Compiling needs the Quick Shader on and non-empty text; otherwise only the log explains why.
    if (!isQuickShader() || !source || !*source) {
        setLog(isQuickShader() ? "Quick Shader: there is no text to compile"
                               : "Quick Shader is off: switch it on to compile its text");
        return;
    }
    setLog("");
    // The name table is refreshed under the same rule as in reloadShader.
    if (getTweakCount() > 0 || !tweakBlock())
        fillNameTable();
    ErrorCode status = compileShaderText(SkeletonDetail::kQuickShaderFileName, ToUTF8(source));
    if (status.ok()) {
        forgetLoadedShader();
        // Blocks are kept only when asked and when one exists. setRecompilingQuickShader brackets
        // the rebuild and is reset afterwards.
        keepTweakBlocks_ = keepValues && tweakBlock();
        setRecompilingQuickShader(keepTweakBlocks_);
        status = rebuildTweaks(*this);
        setRecompilingQuickShader(false);
        keepTweakBlocks_ = false;
    }
    lastLoadSucceeded_ = status.ok();
    // Once any compile succeeds the flag stays true; a failed compile does not clear it, and only
    // clearShader does.
    quickShaderCompiled_ = quickShaderCompiled_ || status.ok();
    const std::string log = ToUTF8(getMessageLog());
    const std::string outcome = status.ok() ? "Quick Shader compiled successfully" : status.message().substr(0, 4999);
    // Messages logged during the compile stay ahead of the outcome line.
    setLog(log.empty() ? outcome : log + "\r\n" + outcome);
    if (status.ok()) {
        refreshUI();
        sendToMap(MainBlock::kGeneralMap, ShaderObjectMessage::kShaderChanged, 0, 0);
    }
    notifyChanged();
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::fillNameTable() {
    TweakNameTable& table = nameTable();
    table.clear();
    // The first entry marks the source, either the Quick Shader key or the resolved path. A
    // repeated name keeps its first index, so tweaks "a", "b", "a" give a→0 and b→1.
    table.insertFileMarker(isQuickShader() ? kQuickShaderKey : ToUTF8(getResolvedShaderFilePath()));
    for (int i = 0; i < getTweakCount(); ++i)
        if (!table.find(tweaks()[i].getName().str()))
            table.insert(tweaks()[i].getName().str(),
                         {std::uint16_t(i), std::int32_t(tweaks()[i].getType())});
}

template <class Base, int IsTexture>
bool SkeletonTexmap<Base, IsTexture>::copyShaderFile(const MCHAR* destPath) {
    if (getShaderFileType() != kSourceFile || !destPath || !*destPath)
        return false;
    // The integrator's path names the object code after a compile; copy the source.
    const std::wstring source = getResolvedShaderFilePath();
    // FALSE lets CopyFile overwrite an existing destination.
    return CopyFile(source.c_str(), destPath, FALSE) != 0;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::saveObjectCode() {
    IParamMap2* map = mainBlock() ? mainBlock()->GetMap(MainBlock::kGeneralMap) : nullptr;
    saveObjectCodeAs(map ? map->GetHWnd() : nullptr, OSLIntegrator::compiledObjectCode());
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::showShaderMenu(HWND window, int x, int y) {
    ::showShaderMenu(*this, window, x, y, [this] {
        forgetLoadedShader();
        releaseGroup();
    });
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::openInQuickShader(const MCHAR* path) {
    openFileInQuickShader(path);
}

template <class Base, int IsTexture>
bool SkeletonTexmap<Base, IsTexture>::openFileInQuickShader(const MCHAR* path) {
    int opened = 0;
    IParamMap2* editor = mainBlock() ? mainBlock()->GetMap(MainBlock::kQuickShaderMap) : nullptr;
    // With the Quick Shader rollout open, the rollout opens the file and reports success through
    // the opened pointer; otherwise the text is read here. A failure is written to the log.
    if (editor && editor->GetHWnd()) {
        SendMessage(editor->GetHWnd(), ShaderObjectMessage::kOpenInQuickShader, WPARAM(&opened), LPARAM(path));
    } else if (std::optional<std::wstring> text = readShaderText(path ? path : L"")) {
        setSourceCode(text->c_str());
        opened = 1;
    }
    if (!opened)
        setLog(std::string("cannot open file: ") + ToUTF8(path ? path : L""));
    return opened != 0;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::selectPresetInRollout(IParamBlock2* block, int controlId, int index) {
    // The preset selection goes to map 0 of the given block, and only when that rollout has a
    // window.
    IParamMap2* map = block ? block->GetMap(0) : nullptr;
    if (map && map->GetHWnd())
        SendMessage(map->GetHWnd(), ShaderObjectMessage::kSelectPreset, WPARAM(controlId), LPARAM(index));
}
