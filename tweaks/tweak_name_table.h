#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Where a value was stored before a rebuild: the parameter id in the old tweak
// block and the tweak type it had. Values are carried over by name only when
// the type still matches.
struct TweakNameEntry {
    std::uint16_t paramId = 0;
    std::int32_t type = -1;
};

// Name -> (old parameter id, tweak type). Besides one entry per tweak name it
// holds one entry for the shader file's resolved path, the file marker, which
// says which shader the other entries belong to.
class TweakNameTable {
public:
    static constexpr std::uint16_t kFileMarkerId = 65535;

    void insert(std::string_view name, TweakNameEntry entry) { entries_[std::string(name)] = entry; }
    void insertFileMarker(std::string_view resolvedPath) { insert(resolvedPath, {kFileMarkerId, -1}); }

    std::optional<TweakNameEntry> find(std::string_view name) const {
        auto it = entries_.find(std::string(name));
        if (it == entries_.end())
            return std::nullopt;
        return it->second;
    }

    // True when resolvedPath is recorded as the file marker.
    bool hasFileMarker(std::string_view resolvedPath) const {
        auto entry = find(resolvedPath);
        return entry && entry->paramId == kFileMarkerId && entry->type == -1;
    }

    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::unordered_map<std::string, TweakNameEntry> entries_;
};
