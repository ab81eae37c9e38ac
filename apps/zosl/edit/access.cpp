/*
 * Decides who may use the editor and which files it may touch. AccessToken draws its secret from
 * std::random_device and compares offered tokens without stopping at the first differing
 * character. FolderPolicy keeps lists of canonical read and write folders, which allow() fills.
 * resolve() makes each requested path canonical and accepts it only when isWithin places it under
 * a folder for the access asked.
 */
#include "apps/zosl/edit/access.h"

#include <random>

namespace zosl::edit {

namespace fs = std::filesystem;

AccessToken::AccessToken() {
    // std::random_device reads the kernel's random source on this platform.
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    value_.reserve(32);
    // Four draws each give eight hex digits, lowest nibble first, from their low 32 bits, which
    // makes the 32 characters.
    for (int word = 0; word < 4; ++word) {
        unsigned bits = source();
        for (int i = 0; i < 8; ++i, bits >>= 4)
            value_.push_back(digits[bits & 15u]);
    }
}

bool AccessToken::matches(std::string_view offered) const {
    // A length mismatch fails at once. An empty stored token matches nothing, so no offer gets
    // through it.
    if (offered.size() != value_.size() || value_.empty())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < value_.size(); ++i)
        diff |= static_cast<unsigned char>(value_[i] ^ offered[i]);
    return diff == 0;
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    // Walks the components of both paths in step. Folder /a/b against path /a/bc/x fails on 'b'
    // versus 'bc', so a shared prefix of a name does not count.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            break; // a folder given with a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

void FolderPolicy::allow(const fs::path& folder, Access access) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // A folder that cannot be made absolute or resolved is left out without notice.
    if (ec)
        return;
    read_.push_back(canonical);
    if (access == Access::Write)
        write_.push_back(canonical);
}

const std::vector<fs::path>& FolderPolicy::folders(Access access) const {
    return access == Access::Write ? write_ : read_;
}

std::optional<fs::path> FolderPolicy::resolve(const std::string& path, Access access, const fs::path& base,
                                              std::string& error) const {
    if (path.empty()) {
        error = "no path given";
        return std::nullopt;
    }
    if (path.find('\0') != std::string::npos) {
        error = "a path must not contain a NUL character";
        return std::nullopt;
    }
    fs::path p(path);
    if (p.is_relative())
        p = base / p;
    std::error_code ec;
    // Links are followed, so a link inside an allowed folder that points
    // outside it is judged by where it points.
    fs::path canonical = fs::weakly_canonical(p, ec);
    if (ec) {
        error = "cannot resolve '" + path + "': " + ec.message();
        return std::nullopt;
    }
    // A link that leads nowhere yet would send a write wherever it points.
    if (access == Access::Write && fs::is_symlink(fs::symlink_status(canonical, ec))) {
        error = "'" + path + "' is a link to a file that does not exist";
        return std::nullopt;
    }
    for (const fs::path& folder : folders(access))
        if (isWithin(canonical, folder))
            return canonical;
    error = "'" + path + "' is outside the folders this editor may " + (access == Access::Write ? "write" : "read");
    return std::nullopt;
}

} // namespace zosl::edit
