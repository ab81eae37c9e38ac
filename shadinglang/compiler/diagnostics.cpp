/*
 * Formats compiler messages and routes them to the handler, counting errors and applying the
 * warning policy: nowarn lines, -Werror, -w and muting. lastSeverity_ records how the latest
 * message was handled, so notes either follow it or are dropped with it. Later errors are queued
 * and sent only when no error was counted first.
 */
#include "shadinglang/compiler/diagnostics.h"

#include <OpenImageIO/errorhandler.h>

#include <cstdlib>

namespace zosl::oslc {

const std::string& Diagnostics::fileName(int file) const {
    static const std::string unknown = "<unknown>";
    // A file index of -1 (no source position), or any index out of range, prints as "<unknown>".
    if (!files_ || file < 0 || file >= int(files_->size())) return unknown;
    return (*files_)[file];
}

void Diagnostics::send(int severity, const std::string& msg) {
    lastSeverity_ = severity;
    if (handler_) (*handler_)(severity, msg);
}

void Diagnostics::error(int file, int line, const std::string& text) {
    // A muted error returns before it is counted, so errorCount ignores it; setting
    // ZOSL_DEBUG_MUTE in the environment lets such errors through.
    if (mute > 0 && !getenv("ZOSL_DEBUG_MUTE")) {
        lastSeverity_ = 0;
        return;
    }
    ++errors_;
    send(OIIO::ErrorHandler::EH_ERROR, fileName(file) + ":" + std::to_string(line) + ": error: " + text);
}

void Diagnostics::warning(int file, int line, const std::string& text) {
    if (nowarn.count({file, line})) {
        lastSeverity_ = 0;
        return;
    }
    // nowarn is checked first, so a silenced line produces no error even under -Werror; otherwise
    // -Werror bypasses -w, and only error's own mute check applies.
    if (warningsAreErrors) {
        error(file, line, text);
        return;
    }
    if (quietWarnings || mute > 0) {
        lastSeverity_ = 0;
        return;
    }
    if (file < 0) {
        send(OIIO::ErrorHandler::EH_WARNING, "warning: " + text);
        return;
    }
    send(OIIO::ErrorHandler::EH_WARNING, fileName(file) + ":" + std::to_string(line) + ": warning: " + text);
}

void Diagnostics::error(const std::string& text) {
    ++errors_;
    send(OIIO::ErrorHandler::EH_ERROR, text);
}

void Diagnostics::laterError(int file, int line, const std::string& text) {
    if (mute > 0 && !getenv("ZOSL_DEBUG_MUTE")) return;
    later_.push_back({file, line, text});
}

void Diagnostics::sendLaterErrors() {
    std::vector<Held> held;
    held.swap(later_);
    // Swapping the queue out first means a second call sends nothing; if any error was counted,
    // the held ones are dropped.
    if (errors_ > 0) return;
    for (const Held& h : held) error(h.file, h.line, h.text);
}

void Diagnostics::note(const std::string& text) {
    // A note that follows a suppressed message is dropped along with it.
    if (lastSeverity_ == 0) return;
    send(lastSeverity_, text);
}

}  // namespace zosl::oslc
