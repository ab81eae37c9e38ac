#pragma once
// The renderer's log, as plug-ins reach it: informational, warning and error
// lines with printf-style formats. Null when nothing listens.
#include <string>

namespace ZephraUtils {

class ZephraProgressCallback {
public:
    enum class Level { Info, Warning, Error };

    virtual ~ZephraProgressCallback() = default;
    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    // One formatted line (without a newline).
    virtual void message(Level level, const std::string& text) = 0;
};

// Writes "info: ...", "warning: ..." and "error: ..." lines to stderr.
class StderrProgressCallback final : public ZephraProgressCallback {
protected:
    void message(Level level, const std::string& text) override;
};

// The callback of the current render, or null.
ZephraProgressCallback* getZephraProgressCallback();
// Attaches (or, with null, detaches) the render's callback; returns the previous one.
ZephraProgressCallback* setZephraProgressCallback(ZephraProgressCallback* callback);

} // namespace ZephraUtils
