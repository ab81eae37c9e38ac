#pragma once
// Per-thread object pools of shading models. Each render thread owns one
// PoolSlot per model kind; acquire and release touch only that slot, so the
// hot path needs neither a lock nor the heap once the blocks exist.
#include "shading/sequence_block.h"

#include <cstdint>
#include <memory>

namespace ZephraUtils {

// A model with the link field that threads it on its slot's free list.
template <class T>
struct PoolElement final : T {
    PoolElement* poolNext = nullptr;
};

// Slots of different render threads sit side by side in one array; each gets
// cache lines of its own so that one thread's acquire does not stall another's.
template <class T>
struct alignas(64) PoolSlot {
    PoolElement<T>* freeHead = nullptr;
    std::int32_t live = 0;
    _SequenceBlock<PoolElement<T>> allocator;

    // The most recently released object first, else a fresh one.
    T* acquire() {
        PoolElement<T>* e = freeHead;
        if (e) freeHead = e->poolNext;
        else e = allocator.next();
        e->poolNext = nullptr;
        ++live;
        return e;
    }

    void release(T* object) {
        auto* e = static_cast<PoolElement<T>*>(object);
        e->poolNext = freeHead;
        freeHead = e;
        --live;
    }
};

// One slot per render thread.
template <class T>
class ModelPool {
public:
    void init(int threadCount) {
        clear();
        if (threadCount <= 0) return;
        slots_ = std::make_unique<PoolSlot<T>[]>(threadCount);
        threadCount_ = threadCount;
    }
    void clear() {
        slots_.reset();
        threadCount_ = 0;
    }
    // Null when the pool was not set up or the thread index is out of range.
    PoolSlot<T>* slot(int thread) {
        if (!slots_ || thread < 0 || thread >= threadCount_) return nullptr;
        return &slots_[thread];
    }
    int threadCount() const { return threadCount_; }

private:
    std::unique_ptr<PoolSlot<T>[]> slots_;
    int threadCount_ = 0;
};

} // namespace ZephraUtils
