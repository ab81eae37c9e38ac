#include "platform/host/path.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace MaxSDK::Util {

Path& Path::RemoveLeaf() {
    path_ = MSTR(fs::path(path_.str()).parent_path().wstring());
    return *this;
}

Path& Path::Append(const Path& leaf) {
    if (path_.isNull())
        path_ = leaf.path_;
    else
        path_ = MSTR((fs::path(path_.str()) / fs::path(leaf.path_.str())).wstring());
    return *this;
}

bool Path::Exists() const {
    std::error_code ec;
    return !path_.isNull() && fs::exists(fs::path(path_.str()), ec);
}

bool Path::IsAbsolute() const { return fs::path(path_.str()).is_absolute(); }

MSTR Path::StripToLeaf() const { return MSTR(fs::path(path_.str()).filename().wstring()); }

} // namespace MaxSDK::Util
