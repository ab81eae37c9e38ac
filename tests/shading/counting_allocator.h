#pragma once
// Counts heap allocations made through the global operator new of this test
// program, and can make the next nothrow allocation fail.
#include <atomic>
#include <cstddef>

namespace counting_allocator {
extern std::atomic<long> allocations;
extern std::atomic<bool> failNextNothrow;
} // namespace counting_allocator
