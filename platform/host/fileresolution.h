#pragma once
// IFileResolutionManager: finds the file an asset names. An existing absolute
// path is itself; otherwise the name is looked for in the scene's folder and then
// in each search folder, in order (an absolute path that does not exist is looked
// for there by its file name). An asset that cannot be found resolves to empty text.
#include <mutex>
#include <vector>

#include "platform/host/assetuser.h"

class IFileResolutionManager {
public:
    static IFileResolutionManager* GetInstance();

    MSTR GetFullFilePath(const MCHAR* file, MaxSDK::AssetManagement::AssetType type, bool = false);
    bool GetFullFilePath(MSTR& file, MaxSDK::AssetManagement::AssetType type, bool = false);

    // The folder of the current scene file (set by scene load and save).
    void SetSceneDirectory(const MCHAR* dir);
    MSTR GetSceneDirectory();
    void AddSearchDirectory(const MCHAR* dir);
    void ClearSearchDirectories();

private:
    std::mutex mutex_;
    MSTR sceneDir_;
    std::vector<MSTR> searchDirs_;
};
