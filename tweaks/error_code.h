#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Outcome of loading, compiling and querying a shader: empty for success,
// otherwise a code and a printf-formatted message. Shown messages are cut to
// 511 characters.
class ErrorCode {
public:
    static constexpr std::size_t kMaxMessage = 511;

    ErrorCode() = default;
    ErrorCode(std::int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    static ErrorCode withMessage(std::int32_t code, const std::string& message);

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    std::int32_t code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    void format(const char* format, std::va_list args);

    bool failed_ = false;
    std::int32_t code_ = 0;
    std::string message_;
};
