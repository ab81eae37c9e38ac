/*
 * Keeps a shader object's tweak list in step with its two parameter blocks. The main block holds
 * the file path, source code, message log and Quick Shader flag, and the tweak block holds one
 * parameter per tweak whose id is its list index. The main-block accessors return 0, null or empty
 * text when that block is missing. Before a rebuild, recordTweakNames stores each tweak's name,
 * index and type with a marker for the resolved file. Afterwards, readValuesByName uses that table
 * to carry values from the old block into the new tweaks.
 */
#include "tweaks/tweak_manager.h"

#include "tweaks/shader_asset_accessor.h"

#include "platform/host/fileresolution.h"
#include "platform/host/paramblock.h"
#include "platform/host/pathconfig.h"
#include "platform/host/strclass.h"

namespace {

constexpr TimeValue kNow = 0;
const MCHAR kEmptyText[] = L"";

} // namespace

template <class T>
int TweakManager<T>::isQuickShader() {
    return mainBlock_ ? mainBlock_->GetInt(quickShaderParamId_, kNow) : 0;
}

template <class T>
void TweakManager<T>::setQuickShader(int on) {
    if (mainBlock_)
        mainBlock_->SetValue(quickShaderParamId_, kNow, on);
}

template <class T>
const MCHAR* TweakManager<T>::getSourceCode() {
    return mainBlock_ ? mainBlock_->GetStr(kSourceCodeParamId, kNow) : nullptr;
}

template <class T>
void TweakManager<T>::setSourceCode(const MCHAR* text) {
    if (mainBlock_ && text)
        mainBlock_->SetValue(kSourceCodeParamId, kNow, text);
}

template <class T>
const MCHAR* TweakManager<T>::getMessageLog() {
    const MCHAR* log = mainBlock_ ? mainBlock_->GetStr(kMessageLogParamId, kNow) : nullptr;
    // The log is never returned as null, unlike getSourceCode.
    return log ? log : kEmptyText;
}

template <class T>
std::wstring TweakManager<T>::getShaderFilePath() const {
    const MCHAR* path = mainBlock_ ? mainBlock_->GetStr(fileParamId_, kNow) : nullptr;
    return path ? path : L"";
}

template <class T>
std::wstring TweakManager<T>::getResolvedShaderFilePath() const {
    const std::wstring path = getShaderFilePath();
    // An empty path is returned as is, without asking the file resolution manager.
    if (path.empty())
        return path;
    const MSTR resolved = IFileResolutionManager::GetInstance()->GetFullFilePath(
        path.c_str(), static_cast<MaxSDK::AssetManagement::AssetType>(kShaderAssetType));
    return resolved.data();
}

template <class T>
bool TweakManager<T>::hasShaderFile() const {
    return !getShaderFilePath().empty();
}

template <class T>
void TweakManager<T>::visitTweaks(TweakFilter& filter) {
    if (!tweakBlock_)
        return;
    // The cursor starts before the first tweak, so the first next() lands on index 0.
    TweakEnumeratorImpl<T> cursor(tweaks_);
    while (cursor.next())
        filter.filter(tweakBlock_, cursor.current(), cursor.index());
}

template <class T>
void TweakManager<T>::enumerateAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    if (!mainBlock_)
        return;
    const MaxSDK::AssetManagement::AssetUser asset = mainBlock_->GetAssetUser(fileParamId_);
    // With FILE_ENUM_ACCESSOR_INTERFACE, the file is declared through an accessor only when its
    // asset has a valid id. Otherwise the asset is recorded through the path configuration
    // manager.
    if (flags & FILE_ENUM_ACCESSOR_INTERFACE) {
        if (asset.GetId() != MaxSDK::AssetManagement::kInvalidId) {
            ShaderAssetAccessor accessor(*this, fileParamId_);
            callback.DeclareAsset(accessor);
        }
        return;
    }
    IPathConfigMgr::GetPathConfigMgr()->RecordInputAsset(asset, callback, flags);
}

template <class T>
void TweakManager<T>::writeAllTweaks(IParamBlock2* block) const {
    for (int i = 0; i < tweaks_.count(); ++i)
        tweaks_[i].writeToParamBlock(block, static_cast<ParamID>(i));
}

template <class T>
bool TweakManager<T>::readValuesByName(IParamBlock2* oldBlock) {
    const bool quick = isQuickShader() != 0;
    // No values carry over when the list is empty, or in Quick Shader mode unless a recompile is
    // under way; in both cases the table is cleared.
    if (tweaks_.empty() || (quick && !recompilingQuickShader_)) {
        nameTable_.clear();
        return false;
    }
    // The table applies only to the file it was recorded for, keyed by a fixed marker in Quick
    // Shader mode and by the resolved path otherwise; a mismatch discards it.
    if (!nameTable_.hasFileMarker(quick ? std::string(kQuickShaderKey) : ToUTF8(getResolvedShaderFilePath()))) {
        nameTable_.clear();
        return false;
    }
    for (int i = 0; i < tweaks_.count(); ++i) {
        T& tweak = tweaks_[i];
        const auto entry = nameTable_.find(tweak.getName().str());
        // A tweak takes an old value only if a tweak of the same name and type was recorded;
        // others keep their current values.
        if (entry && entry->type == static_cast<int>(tweak.getType()))
            tweak.readFromParamBlock(oldBlock, static_cast<ParamID>(entry->paramId), kNow);
    }
    return true;
}

template <class T>
void TweakManager<T>::recordTweakNames() {
    // Indices are stored as 16-bit values and are read back as parameter ids of the old block.
    nameTable_.clear();
    nameTable_.insertFileMarker(ToUTF8(getResolvedShaderFilePath()));
    for (int i = 0; i < tweaks_.count(); ++i)
        nameTable_.insert(tweaks_[i].getName().str(),
                          {static_cast<std::uint16_t>(i), static_cast<std::int32_t>(tweaks_[i].getType())});
}

// Explicit instantiation for OSLTweak, the tweak type the accessor's manager uses.
template class TweakManager<OSLTweak>;
