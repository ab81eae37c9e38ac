#pragma once
// IPathConfigMgr: the host's folders, and how an object records an input file
// with an asset enumeration.
#include "platform/host/assetenum.h"

enum : int { APP_MAX_SYS_ROOT_DIR = 0, APP_TEMP_DIR = 1, APP_SCENE_DIR = 2, APP_PLUGCFG_DIR = 3 };

class IPathConfigMgr {
public:
    static IPathConfigMgr* GetPathConfigMgr();

    // APP_MAX_SYS_ROOT_DIR: the folder of the running program; APP_TEMP_DIR: the
    // temporary folder; APP_SCENE_DIR: the current scene's folder.
    MSTR GetDir(int which) const;
    // Hands an input asset to the enumeration, unless it is empty.
    void RecordInputAsset(const MaxSDK::AssetManagement::AssetUser& asset, AssetEnumCallback& callback, DWORD flags);
};
