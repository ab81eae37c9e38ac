/*
 * Builds failure codes by formatting a printf-style message into a fixed buffer, so longer
 * messages are cut to kMaxMessage characters.
 */
#include "tweaks/error_code.h"

#include <cstdio>

ErrorCode::ErrorCode(std::int32_t code, const char* format, ...) : failed_(true), code_(code) {
    std::va_list args;
    va_start(args, format);
    this->format(format, args);
    va_end(args);
}

ErrorCode ErrorCode::withMessage(std::int32_t code, const std::string& message) {
    return ErrorCode(code, "%s", message.c_str());
}

void ErrorCode::format(const char* format, std::va_list args) {
    char buffer[kMaxMessage + 1];
    // A null format gives an empty message.
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    message_ = buffer;
}
