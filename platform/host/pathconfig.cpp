/*
 * Answers the host's folder queries through one manager that lives for the whole process. The
 * program folder comes from the /proc/self/exe link and the temporary folder from the standard
 * library. The scene folder comes from the file-resolution manager. Any failure yields an empty
 * string.
 */
#include "platform/host/pathconfig.h"
#include "platform/host/widepath.h"

#include <filesystem>
#include <system_error>

#include "platform/host/fileresolution.h"

namespace fs = std::filesystem;

IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr() {
    static IPathConfigMgr manager;
    return &manager;
}

MSTR IPathConfigMgr::GetDir(int which) const {
    std::error_code ec;
    switch (which) {
    case APP_MAX_SYS_ROOT_DIR: {
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return ec ? MSTR() : MSTR(PathToWide(exe.parent_path()));
    }
    case APP_TEMP_DIR: {
        const fs::path tmp = fs::temp_directory_path(ec);
        return ec ? MSTR() : MSTR(PathToWide(tmp));
    }
    case APP_SCENE_DIR: return IFileResolutionManager::GetInstance()->GetSceneDirectory();
    // APP_PLUGCFG_DIR also lands here and so yields an empty string.
    default: return MSTR();
    }
}

void IPathConfigMgr::RecordInputAsset(const MaxSDK::AssetManagement::AssetUser& asset, AssetEnumCallback& callback,
                                      DWORD) {
    if (asset.GetId() != MaxSDK::AssetManagement::kInvalidId) callback.RecordAsset(asset);
}
