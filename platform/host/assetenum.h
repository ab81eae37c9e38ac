#pragma once
// Asset enumeration: the host hands an AssetEnumCallback to EnumAuxFiles to list
// the files a scene uses, and an IAssetAccessor lets it read and retarget one.
#include "platform/host/assetuser.h"

// EnumAuxFiles flags.
enum : DWORD {
    FILE_ENUM_INACTIVE = 0x0001,
    FILE_ENUM_VP = 0x0002,
    FILE_ENUM_RENDER = 0x0004,
    FILE_ENUM_ALL = 0x0007,
    FILE_ENUM_ACCESSOR_INTERFACE = 0x4000,
};

class IAssetAccessor {
public:
    virtual ~IAssetAccessor() = default;
    virtual MaxSDK::AssetManagement::AssetUser GetAsset() const = 0;
    virtual bool SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) = 0;
    virtual MaxSDK::AssetManagement::AssetType GetAssetType() const = 0;
    virtual bool IsInputAsset() const { return true; }
};

class AssetEnumCallback {
public:
    virtual ~AssetEnumCallback() = default;
    virtual void RecordAsset(const MaxSDK::AssetManagement::AssetUser& asset) = 0;
    // Accessor-based enumeration (FILE_ENUM_ACCESSOR_INTERFACE).
    virtual void DeclareAsset(IAssetAccessor&) {}
};
