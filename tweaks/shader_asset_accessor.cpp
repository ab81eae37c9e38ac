/*
 * Reads and writes the shader file asset through the manager's main parameter block at the given
 * parameter id; with no block, the asset is empty and a store returns false.
 */
#include "tweaks/shader_asset_accessor.h"

#include "platform/host/paramblock.h"

using MaxSDK::AssetManagement::AssetType;
using MaxSDK::AssetManagement::AssetUser;

AssetUser ShaderAssetAccessor::GetAsset() const {
    IParamBlock2* block = manager_.mainBlock();
    return block ? block->GetAssetUser(fileParamId_) : AssetUser();
}

bool ShaderAssetAccessor::SetAsset(const AssetUser& asset) {
    IParamBlock2* block = manager_.mainBlock();
    return block && block->SetValue(fileParamId_, 0, asset);
}

AssetType ShaderAssetAccessor::GetAssetType() const {
    return static_cast<AssetType>(TweakManager<OSLTweak>::kShaderAssetType);
}
