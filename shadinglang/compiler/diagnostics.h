#pragma once
// Compiler messages as "file:line: error: text", routed to an error handler.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <OpenImageIO/oiioversion.h>
OIIO_NAMESPACE_BEGIN
class ErrorHandler;
OIIO_NAMESPACE_END

namespace zosl::oslc {

class Diagnostics {
public:
    Diagnostics(OIIO::ErrorHandler* handler, const std::vector<std::string>* files)
        : handler_(handler), files_(files) {}

    void error(int file, int line, const std::string& text);
    void warning(int file, int line, const std::string& text);
    // Messages without a position, e.g. a missing source file.
    void error(const std::string& text);
    // Continuation lines of a message (candidate lists), sent with the last severity.
    void note(const std::string& text);
    // Errors of the checks that follow type checking (writes to values that
    // are read-only): held back, in order, and sent by sendLaterErrors only
    // when type checking found no error.
    void laterError(int file, int line, const std::string& text);
    void sendLaterErrors();

    int errorCount() const { return errors_; }
    bool warningsAreErrors = false;
    bool quietWarnings = false;
    // While positive, messages are counted but not sent (inlined bodies were checked already).
    int mute = 0;
    // Lines whose warnings a `#pragma osl nowarn` silenced: (file, line).
    std::set<std::pair<int, int>> nowarn;
    const std::string& fileName(int file) const;

private:
    void send(int severity, const std::string& msg);
    OIIO::ErrorHandler* handler_;
    const std::vector<std::string>* files_;
    int errors_ = 0;
    int lastSeverity_ = 0;
    struct Held {
        int file, line;
        std::string text;
    };
    std::vector<Held> later_;
};

}  // namespace zosl::oslc
