#pragma once
// Asset users: how an object names a file it depends on (a shader, an image), so
// the host can list, resolve and retarget the files of a scene.
#include "platform/host/strclass.h"

namespace MaxSDK::AssetManagement {

enum AssetType { kOtherAsset = 0, kBitmapAsset = 1, kXRefAsset = 2, kPhotometricAsset = 3, kAnimationAsset = 4 };

using AssetId = unsigned int;
inline constexpr AssetId kInvalidId = 0;

class AssetUser {
public:
    AssetUser() = default;
    AssetUser(const MCHAR* fileName, AssetType type);

    // kInvalidId for an empty file name.
    AssetId GetId() const { return id_; }
    const MSTR& GetFileName() const { return file_; }
    AssetType GetType() const { return type_; }
    // The file resolved against the scene folder and search folders; false when
    // it cannot be found.
    bool GetFullFilePath(MSTR& path) const;
    MSTR GetFullFilePath() const;

private:
    MSTR file_;
    AssetType type_ = kOtherAsset;
    AssetId id_ = kInvalidId;
};

} // namespace MaxSDK::AssetManagement
