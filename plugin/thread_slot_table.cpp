/*
 * Gives each thread that calls from outside the renderer a stable slot index in a table of thread
 * ids, without allocating during lookup. reset sizes the table and frees every entry, and must run
 * while no thread looks up. slotOf hashes an id to a start entry and probes linearly, claiming the
 * first free entry with one compare-and-swap. Entries are never released until the next reset, so
 * a thread keeps its slot.
 */
#include "plugin/thread_slot_table.h"

#include <cstring>

void ThreadSlotTable::reset(int size) {
    if (size > capacity_) {
        ids_ = std::make_unique<std::atomic<std::uint32_t>[]>(std::size_t(size));
        capacity_ = size;
    }
    // A negative size leaves an empty table, and slotOf then answers -1.
    size_ = size < 0 ? 0 : size;
    for (int i = 0; i < size_; ++i)
        ids_[std::size_t(i)].store(0, std::memory_order_relaxed);
}

std::uint32_t ThreadSlotTable::hash(std::uint32_t id) {
    unsigned char bytes[sizeof id];
    std::memcpy(bytes, &id, sizeof id);
    std::uint32_t h = 0x811C9DC5u;
    for (unsigned char b : bytes) {
        h *= 0x01000193u;
        h ^= b;
    }
    return h;
}

std::uint32_t ThreadSlotTable::currentThreadId() {
    // Numbered as threads first ask; 0 stays the mark of a free entry.
    static std::atomic<std::uint32_t> next{1};
    thread_local const std::uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

int ThreadSlotTable::slotOf(std::uint32_t id) {
    if (size_ <= 0 || id == 0)
        return -1;
    const std::uint32_t start = hash(id) % std::uint32_t(size_);
    // Probing wraps around the table: with size 4 and start 3, entries 3, 0, 1 and 2 are tried.
    for (int probe = 0; probe < size_; ++probe) {
        const int i = int((start + std::uint32_t(probe)) % std::uint32_t(size_));
        std::atomic<std::uint32_t>& entry = ids_[std::size_t(i)];
        std::uint32_t seen = entry.load(std::memory_order_acquire);
        if (seen == id)
            return i;
        // A failed exchange loads the entry's current owner into seen. The entry is this thread's
        // only if that owner is id; otherwise probing moves on.
        if (seen == 0 && (entry.compare_exchange_strong(seen, id, std::memory_order_acq_rel) || seen == id))
            return i;
    }
    return -1;
}

int ThreadSlotTable::slotOfCurrentThread() { return slotOf(currentThreadId()); }
