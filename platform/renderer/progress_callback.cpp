/*
 * Formats printf-style log lines and routes them to one process-wide callback. info, warning and
 * error each format their arguments into a string and hand it, with their level, to the derived
 * class's message. The current callback sits in a single atomic pointer, so threads read and swap
 * it without a lock.
 */
#include "platform/renderer/progress_callback.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ZephraUtils {

namespace {

std::atomic<ZephraProgressCallback*> current{nullptr};

std::string format(const char* fmt, va_list args) {
    va_list copy;
    // The first pass works on a copy because it consumes the list, and args is still needed for a
    // second pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // n excludes the terminator: a 600-character line gives n = 600, which does not fit in 512
    // bytes, so it is formatted again into 601.
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), size_t(n));
}

} // namespace

// Declares locals, so it can be used once per variadic function, and that function's last named
// parameter must be fmt.
#define ZEPHRA_LOG(level)                                                                                              \
    va_list args;                                                                                                      \
    va_start(args, fmt);                                                                                               \
    std::string text = format(fmt, args);                                                                              \
    va_end(args);                                                                                                      \
    message(level, text)

void ZephraProgressCallback::info(const char* fmt, ...) { ZEPHRA_LOG(Level::Info); }
void ZephraProgressCallback::warning(const char* fmt, ...) { ZEPHRA_LOG(Level::Warning); }
void ZephraProgressCallback::error(const char* fmt, ...) { ZEPHRA_LOG(Level::Error); }

#undef ZEPHRA_LOG

void StderrProgressCallback::message(Level level, const std::string& text) {
    const char* prefix = level == Level::Info ? "info" : level == Level::Warning ? "warning" : "error";
    std::fprintf(stderr, "%s: %s\n", prefix, text.c_str());
}

ZephraProgressCallback* getZephraProgressCallback() { return current.load(); }

ZephraProgressCallback* setZephraProgressCallback(ZephraProgressCallback* callback) {
    return current.exchange(callback);
}

} // namespace ZephraUtils
