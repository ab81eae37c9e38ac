/*
 * Keeps a process-wide maximum render thread count that starts at the processor count and only
 * rises.
 */
#include "platform/renderer/render_threads.h"

#include <atomic>
#include <algorithm>
#include <thread>

namespace ZephraUtils {

namespace {

std::atomic<int>& maxThreads() {
    // Initialised on first use; hardware_concurrency may report 0, hence the floor of 1.
    static std::atomic<int> count{std::max(1, int(std::thread::hardware_concurrency()))};
    return count;
}

} // namespace

int getMaxRenderThreads() { return maxThreads().load(std::memory_order_relaxed); }

void raiseMaxRenderThreads(int threads) {
    std::atomic<int>& count = maxThreads();
    int current = count.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop stops on success or once the stored value is
    // at least threads: 16 over 8 stores 16, 4 over 8 keeps 8.
    while (threads > current && !count.compare_exchange_weak(current, threads, std::memory_order_relaxed)) {
    }
}

} // namespace ZephraUtils
