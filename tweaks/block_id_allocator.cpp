#include "tweaks/block_id_allocator.h"

#include <bitset>
#include <ctime>
#include <random>

namespace BlockIdAllocator {
namespace {

std::bitset<kIdCount>& usedIds() {
    static std::bitset<kIdCount> used;
    return used;
}

// Seeded once from the clock; a generator of its own leaves the process-wide
// rand() sequence to whoever else uses it.
std::minstd_rand& generator() {
    static std::minstd_rand engine(static_cast<unsigned>(std::time(nullptr)));
    return engine;
}

bool inRange(int id) { return id >= kFirstId && id < kFirstId + kIdCount; }

} // namespace

int allocate() {
    auto& used = usedIds();
    if (used.all())
        return -1;
    // Drawn at random, not counted up: blocks loaded from a scene keep the ids
    // they were saved with, and a fresh counter would hand those out first.
    int r = static_cast<int>(generator()() % kIdCount);
    while (used.test(static_cast<std::size_t>(r)))
        r = static_cast<int>(generator()() % kIdCount);
    used.set(static_cast<std::size_t>(r));
    return r + kFirstId;
}

void release(int id) {
    if (inRange(id))
        usedIds().reset(static_cast<std::size_t>(id - kFirstId));
}

bool isInUse(int id) { return inRange(id) && usedIds().test(static_cast<std::size_t>(id - kFirstId)); }

int liveCount() { return static_cast<int>(usedIds().count()); }

} // namespace BlockIdAllocator
