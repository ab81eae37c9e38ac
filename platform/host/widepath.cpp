/*
 * Converts between wide host strings and file paths by way of UTF-8 bytes.
 */
#include "platform/host/widepath.h"

#include "platform/host/strclass.h"

std::filesystem::path WideToPath(std::wstring_view file) { return std::filesystem::path(ToUTF8(file)); }

std::wstring PathToWide(const std::filesystem::path& path) { return FromUTF8(path.native()); }
