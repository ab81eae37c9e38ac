#pragma once
// Slots for threads that evaluate a texture outside the renderer, which gives
// them no thread index of its own: each thread claims a free entry of a table
// of thread ids once, with one compare-and-swap, and finds it again by hashing
// its id. The table is sized before such calls and never allocates on lookup.
#include <atomic>
#include <cstdint>
#include <memory>

class ThreadSlotTable {
public:
    // Room for `size` threads, all free. Reallocates only to grow; call only
    // while no thread looks slots up.
    void reset(int size);
    int size() const { return size_; }
    // The slot of thread `id` (not 0), claimed on first use; -1 when every
    // entry belongs to another thread or the table is empty.
    int slotOf(std::uint32_t id);
    // The slot of the calling thread.
    int slotOfCurrentThread();

    // 32-bit FNV-1 of the id's four bytes in memory order.
    static std::uint32_t hash(std::uint32_t id);
    // A non-zero 32-bit id of the calling thread, unique among live threads.
    static std::uint32_t currentThreadId();

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> ids_;
    int capacity_ = 0;
    int size_ = 0;
};
