#pragma once
// MaxSDK::Util::Path: a file-system path as the host passes it around.
#include "platform/host/strclass.h"

namespace MaxSDK::Util {

class Path {
public:
    Path() = default;
    Path(const MCHAR* path) : path_(path) {}
    Path(const MSTR& path) : path_(path) {}

    // Drops the last component ("/a/b/c.osl" -> "/a/b").
    Path& RemoveLeaf();
    Path& Append(const Path& leaf);
    Path& Append(const MCHAR* leaf) { return Append(Path(leaf)); }
    bool Exists() const;
    bool IsAbsolute() const;
    bool IsEmpty() const { return path_.isNull(); }
    MSTR StripToLeaf() const;
    const MCHAR* GetCStr() const { return path_.data(); }
    const MSTR& GetString() const { return path_; }

private:
    MSTR path_;
};

} // namespace MaxSDK::Util
