#include "tweaks/shader_asset_accessor.h"

#include "platform/host/paramblock.h"

using MaxSDK::AssetManagement::AssetType;
using MaxSDK::AssetManagement::AssetUser;

AssetUser ShaderAssetAccessor::GetAsset() const {
    return mainBlock_ ? mainBlock_->GetAssetUser(fileParamId_) : AssetUser();
}

bool ShaderAssetAccessor::SetAsset(const AssetUser& asset) {
    return mainBlock_ && mainBlock_->SetValue(fileParamId_, 0, asset);
}

AssetType ShaderAssetAccessor::GetAssetType() const { return static_cast<AssetType>(1); }
