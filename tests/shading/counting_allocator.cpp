/*
 * Replaces the program's global new and delete so tests can count heap allocations and make one
 * nothrow allocation fail on demand. Each replaced new form goes through one helper that bumps the
 * shared counter and calls aligned_alloc. The throwing forms turn a null result into bad_alloc,
 * and the nothrow forms first consume the fail flag. Every delete form hands the pointer to free.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <new>

namespace counting_allocator {
// Relaxed ordering is enough because only the total is read. A forced nothrow failure returns
// before the helper runs, so it is not counted.
std::atomic<long> allocations{0};
// The nothrow forms exchange this back to false, so setting it once fails exactly one nothrow
// call.
std::atomic<bool> failNextNothrow{false};
} // namespace counting_allocator

namespace {
void* allocate(std::size_t size, std::size_t alignment) {
    counting_allocator::allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment: 20 bytes at alignment 16
    // becomes (20 + 15) / 16 * 16 = 32. A zero request first becomes 1, then 16.
    size = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, size);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting_allocator::failNextNothrow.exchange(false)) return nullptr;
    return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    if (counting_allocator::failNextNothrow.exchange(false)) return nullptr;
    return allocate(size, std::size_t(a));
}
// Memory from aligned_alloc is released with free, so the size and alignment arguments of the
// other delete forms are ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
