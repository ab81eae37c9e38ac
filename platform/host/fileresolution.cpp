/*
 * Resolves asset names to absolute, normalized paths using the scene folder and search folders
 * that the process-wide manager keeps behind a mutex.
 */
#include "platform/host/fileresolution.h"
#include "platform/host/widepath.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

} // namespace

IFileResolutionManager* IFileResolutionManager::GetInstance() {
    static IFileResolutionManager manager;
    return &manager;
}

MSTR IFileResolutionManager::GetFullFilePath(const MCHAR* file, MaxSDK::AssetManagement::AssetType, bool) {
    if (!file || !*file) return MSTR();
    const fs::path p = WideToPath(file);
    if (p.is_absolute() && isFile(p)) return MSTR(PathToWide(p.lexically_normal()));
    std::vector<MSTR> dirs;
    {
        // The folder list is copied under the lock and the file system probed after it is
        // released, so slow lookups do not block the setters.
        std::lock_guard lock(mutex_);
        if (!sceneDir_.isNull()) dirs.push_back(sceneDir_);
        dirs.insert(dirs.end(), searchDirs_.begin(), searchDirs_.end());
    }
    // A missing absolute path is retried by its file name alone, e.g. "/old/tex/a.png" with scene
    // folder "/proj" is tried as "/proj/a.png".
    const fs::path relative = p.is_absolute() ? p.filename() : p;
    for (const MSTR& dir : dirs) {
        const fs::path candidate = WideToPath(dir.str()) / relative;
        if (isFile(candidate)) return MSTR(PathToWide(fs::absolute(candidate).lexically_normal()));
    }
    // Last, a relative name is tried against the current working directory.
    if (!p.is_absolute() && isFile(p)) return MSTR(PathToWide(fs::absolute(p).lexically_normal()));
    return MSTR();
}

bool IFileResolutionManager::GetFullFilePath(MSTR& file, MaxSDK::AssetManagement::AssetType type, bool) {
    MSTR resolved = GetFullFilePath(file.data(), type);
    // The caller's string changes only when resolution succeeds.
    if (resolved.isNull()) return false;
    file = resolved;
    return true;
}

void IFileResolutionManager::SetSceneDirectory(const MCHAR* dir) {
    std::lock_guard lock(mutex_);
    sceneDir_ = dir;
}

MSTR IFileResolutionManager::GetSceneDirectory() {
    std::lock_guard lock(mutex_);
    return sceneDir_;
}

void IFileResolutionManager::AddSearchDirectory(const MCHAR* dir) {
    std::lock_guard lock(mutex_);
    // Null or empty folders are ignored; duplicates are kept and searched again.
    if (dir && *dir) searchDirs_.emplace_back(dir);
}

void IFileResolutionManager::ClearSearchDirectories() {
    std::lock_guard lock(mutex_);
    searchDirs_.clear();
}
