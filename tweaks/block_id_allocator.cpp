#include "tweaks/block_id_allocator.h"

#include <bitset>
#include <cstdlib>
#include <ctime>

namespace BlockIdAllocator {
namespace {

std::bitset<kIdCount>& usedIds() {
    static std::bitset<kIdCount> used;
    return used;
}

bool inRange(int id) { return id >= kFirstId && id < kFirstId + kIdCount; }

} // namespace

int allocate() {
    auto& used = usedIds();
    if (used.all())
        return -1;
    // Drawn at random, not counted up: blocks loaded from a scene keep the ids
    // they were saved with, and a fresh counter would hand those out first.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int r = std::rand() % kIdCount;
    while (used.test(static_cast<std::size_t>(r)))
        r = std::rand() % kIdCount;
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
