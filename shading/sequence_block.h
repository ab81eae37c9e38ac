#pragma once
// Block allocator behind the shading-model pools: a chain of blocks of ten
// objects, all constructed when the block is made. Objects are handed out in
// order and never given back to the blocks; the pools recycle them through
// free lists instead, so once the chain is long enough for a thread's peak
// use, shading allocates nothing.
#include "platform/renderer/exception_msg.h"

#include <cstddef>
#include <new>
#include <utility>

namespace ZephraUtils {

template <class T>
class _SequenceBlock {
public:
    static constexpr int kBlockSize = 10;
    // Bookkeeping charged per block besides its objects.
    static constexpr std::size_t kBlockOverhead = 32;

    _SequenceBlock() = default;
    _SequenceBlock(const _SequenceBlock&) = delete;
    _SequenceBlock& operator=(const _SequenceBlock&) = delete;
    ~_SequenceBlock() { freeAll(); }

    // The next object not yet handed out; appends a block when the chain ends.
    T* next() {
        while (current_ && used_ == kBlockSize) {
            if (!current_->next) break;
            current_ = current_->next;
            used_ = 0;
        }
        if (!current_ || used_ == kBlockSize) appendBlock();
        return &current_->objects()[used_++];
    }

    // Starts handing out from the first block again (objects stay constructed).
    void rewind() {
        current_ = first_;
        used_ = 0;
    }

    void freeAll() {
        while (first_) {
            Block* b = first_;
            first_ = b->next;
            // Qualified: each object is exactly a T, so no virtual destructor is needed.
            for (int i = 0; i < kBlockSize; ++i) b->objects()[i].T::~T();
            ::operator delete(static_cast<void*>(b), std::align_val_t(alignof(Block)));
        }
        current_ = last_ = nullptr;
        used_ = 0;
        bytes_ = 0;
    }

    std::size_t bytes() const { return bytes_; }
    int blockCount() const { return int(bytes_ / (kBlockSize * sizeof(T) + kBlockOverhead)); }

private:
    struct Block {
        Block* next = nullptr;
        alignas(T) unsigned char storage[kBlockSize * sizeof(T)];
        T* objects() { return std::launder(reinterpret_cast<T*>(storage)); }
    };

    void appendBlock() {
        void* raw = ::operator new(sizeof(Block), std::align_val_t(alignof(Block)), std::nothrow);
        if (!raw) throw ExceptionMsg("[_SequenceBlock] Could not allocate memory");
        Block* b = new (raw) Block;
        for (int i = 0; i < kBlockSize; ++i) new (b->storage + i * sizeof(T)) T();
        if (last_) last_->next = b;
        else first_ = b;
        last_ = current_ = b;
        used_ = 0;
        bytes_ += kBlockSize * sizeof(T) + kBlockOverhead;
    }

    Block* first_ = nullptr;
    Block* last_ = nullptr;
    Block* current_ = nullptr;
    int used_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace ZephraUtils
