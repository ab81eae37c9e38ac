#pragma once

#include "platform/host/assetenum.h"
#include "platform/host/maxtypes.h"
#include "tweaks/tweak_manager.h"

// The host's handle on a shader object's shader file, so asset tracking can
// list it and point it at another path.
class ShaderAssetAccessor : public IAssetAccessor {
public:
    ShaderAssetAccessor(TweakManager<OSLTweak>& manager, ParamID fileParamId)
        : manager_(manager), fileParamId_(fileParamId) {}

    MaxSDK::AssetManagement::AssetUser GetAsset() const override;
    // Stores the asset as the shader file; false when the block refuses it.
    bool SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) override;
    MaxSDK::AssetManagement::AssetType GetAssetType() const override;

private:
    TweakManager<OSLTweak>& manager_;
    ParamID fileParamId_;
};
