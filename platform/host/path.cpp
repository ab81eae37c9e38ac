/*
 * Carries out each Path edit or query by turning the stored wide string into a std::filesystem
 * path, running the filesystem operation and, for edits, storing the result back. Edits return the
 * object, so calls can be chained.
 */
#include "platform/host/path.h"
#include "platform/host/widepath.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace MaxSDK::Util {

Path& Path::RemoveLeaf() {
    path_ = MSTR(PathToWide(WideToPath(path_.str()).parent_path()));
    return *this;
}

Path& Path::Append(const Path& leaf) {
    if (path_.isNull())
        path_ = leaf.path_;
    else
        path_ = MSTR(PathToWide(WideToPath(path_.str()) / WideToPath(leaf.path_.str())));
    return *this;
}

bool Path::Exists() const {
    std::error_code ec;
    // The error-code overload never throws, so an unreachable location reads as missing.
    return !path_.isNull() && fs::exists(WideToPath(path_.str()), ec);
}

bool Path::IsAbsolute() const { return WideToPath(path_.str()).is_absolute(); }

MSTR Path::StripToLeaf() const { return MSTR(PathToWide(WideToPath(path_.str()).filename())); }

} // namespace MaxSDK::Util
