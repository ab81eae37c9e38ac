#include "ui/text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host/strclass.h"

std::optional<std::wstring> readShaderText(const std::wstring& path) {
    if (path.empty())
        return std::nullopt;
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    return FromUTF8(bytes);
}
