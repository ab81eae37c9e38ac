/*
 * Keeps one thread's shaded colours in a vector indexed by the ray counters. It grows on demand up
 * to kMaxEntries.
 */
#include "plugin/render_result_cache.h"

// The counters are widened to 64 bits before doubling. With first 10 and second 1, the index is
// 21, or 20 in mode 2. With first 0xFFFFFFFF, the index is 8589934590 without wrapping.
std::uint64_t RenderResultCache::entryIndex(int cacheMode, std::uint32_t first, std::uint32_t second) {
    return 2 * std::uint64_t(first) + (cacheMode == 2 ? 0 : std::uint64_t(second));
}

const CachedColour* RenderResultCache::find(std::uint64_t e, std::uint32_t key) const {
    if (e >= entries_.size())
        return nullptr;
    const Entry& entry = entries_[std::size_t(e)];
    return entry.written && entry.key == key ? &entry.colour : nullptr;
}

void RenderResultCache::store(std::uint64_t e, std::uint32_t key, const CachedColour& colour) {
    // Indices past the bound are dropped silently, so they always miss in find.
    if (e >= kMaxEntries)
        return;
    if (e >= entries_.size())
        entries_.resize(std::size_t(e) + 1);
    entries_[std::size_t(e)] = {key, true, colour};
}

void RenderResultCache::clear() {
    for (Entry& entry : entries_)
        entry.written = false;
}
