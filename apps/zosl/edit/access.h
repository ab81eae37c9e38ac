#pragma once
// Who may talk to the editor's server and which files it may touch: a random
// access token that every request must carry, and the folders the user named
// on the command line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zosl::edit {

// A secret made once per server from the system's random source.
class AccessToken {
public:
    AccessToken(); // 128 random bits as 32 hexadecimal digits
    explicit AccessToken(std::string value) : value_(std::move(value)) {}

    const std::string& value() const { return value_; }
    // Compares in time independent of where the texts differ.
    bool matches(std::string_view offered) const;

private:
    std::string value_;
};

// The folders the editor reads and writes in. Every path a request names is
// made absolute, its links and ".." resolved, and must then lie inside one of
// them; a file that does not exist yet is judged by its folder.
class FolderPolicy {
public:
    enum class Access { Read, Write };

    void allow(const std::filesystem::path& folder, Access access);
    const std::vector<std::filesystem::path>& folders(Access access) const;

    // The canonical path when `path` is inside an allowed folder for `access`,
    // nothing (with `error` set) otherwise. Relative paths start from `base`.
    std::optional<std::filesystem::path> resolve(const std::string& path, Access access,
                                                 const std::filesystem::path& base, std::string& error) const;

private:
    std::vector<std::filesystem::path> read_;  // write folders are readable too
    std::vector<std::filesystem::path> write_;
};

// Whether `path` is `folder` or lies below it (both canonical).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace zosl::edit
