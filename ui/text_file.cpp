#include "ui/text_file.h"
#include "platform/host/widepath.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/strclass.h"

std::optional<std::wstring> readShaderText(const std::wstring& path) {
    if (path.empty())
        return std::nullopt;
    std::ifstream in(WideToPath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    return FromUTF8(bytes);
}

namespace {

// Writes all of bytes to an open descriptor; false on any short write.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A replaced regular file keeps its permissions; a new file (or one that
// replaces a link) is readable by everyone and writable by its owner.
mode_t modeFor(const std::string& target) {
    constexpr mode_t kNewFileMode = 0644;
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    return kNewFileMode;
}

} // namespace

bool replaceFile(const std::wstring& path, const std::string& bytes) {
    if (path.empty())
        return false;
    const std::string target = std::filesystem::path(path).string();
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively (never through an existing link),
    // readable and writable by its owner only.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    const bool written = ::fchmod(fd, modeFor(target)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(name.data(), target.c_str()) != 0) {
        ::unlink(name.data());
        return false;
    }
    return true;
}
