#pragma once
// Results of a texture on one render thread, by the renderer's shading-point
// key and ray counters, so a point asked for twice runs the shader once. An
// entry answers only once written and only for its own key; the entry index
// is formed without overflow and the cache grows to a bounded size.
#include <cstdint>
#include <vector>

struct CachedColour {
    float r = 0, g = 0, b = 0, a = 0;
};

class RenderResultCache {
public:
    // Entries a cache may grow to; points past it are not cached.
    static constexpr std::uint64_t kMaxEntries = 1u << 16;

    // The entry index of a point: 2 * first counter, plus the second counter
    // unless the cache mode is 2.
    static std::uint64_t entryIndex(int cacheMode, std::uint32_t first, std::uint32_t second);

    // The colour stored at entry e for `key`, or null.
    const CachedColour* find(std::uint64_t e, std::uint32_t key) const;
    // Stores the colour at entry e (growing the cache when needed).
    void store(std::uint64_t e, std::uint32_t key, const CachedColour& colour);
    // Forgets every entry, keeping the memory.
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t key = 0;
        bool written = false;
        CachedColour colour;
    };
    std::vector<Entry> entries_;
};
