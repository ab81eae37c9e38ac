/*
 * Gives each asset user a process-wide id for its file and type, and resolves its file to a full
 * path through the file resolution manager.
 */
#include "platform/host/assetuser.h"

#include <map>
#include <mutex>

#include "platform/host/fileresolution.h"

namespace MaxSDK::AssetManagement {

namespace {

// Every distinct (file, type) gets one id for the life of the process.
AssetId idFor(const MSTR& file, AssetType type) {
    static std::mutex mutex;
    static std::map<std::pair<std::wstring, int>, AssetId> ids;
    std::lock_guard lock(mutex);
    // Ids count up from 1 in order of first sight, so none equals kInvalidId: the first pair gets
    // 1, the next distinct pair 2, and a pair seen before keeps its first id because try_emplace
    // leaves it untouched.
    auto [it, added] = ids.try_emplace({file.str(), int(type)}, AssetId(ids.size() + 1));
    return it->second;
}

} // namespace

AssetUser::AssetUser(const MCHAR* fileName, AssetType type) : file_(fileName), type_(type) {
    // An empty name keeps kInvalidId and never enters the id table.
    if (!file_.isNull()) id_ = idFor(file_, type_);
}

bool AssetUser::GetFullFilePath(MSTR& path) const {
    path = IFileResolutionManager::GetInstance()->GetFullFilePath(file_.data(), type_);
    // An empty resolved path counts as not found.
    return !path.isNull();
}

MSTR AssetUser::GetFullFilePath() const {
    MSTR path;
    GetFullFilePath(path);
    return path;
}

} // namespace MaxSDK::AssetManagement
