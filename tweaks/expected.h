#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "tweaks/error_code.h"

// Raised when the value of a failed parameter read is taken anyway.
class BadIteratorResult : public std::runtime_error {
public:
    explicit BadIteratorResult(const ErrorCode& error)
        : std::runtime_error(error.message()), error_(error) {}
    const ErrorCode& error() const { return error_; }

private:
    ErrorCode error_;
};

// A parameter read: the value, or the reason it could not be read.
template <class T>
class Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(ErrorCode error) : error_(std::move(error)) {}

    static Expected failure(const char* message) { return Expected(ErrorCode(-1, "%s", message)); }

    bool ok() const { return !error_.failed(); }
    explicit operator bool() const { return ok(); }
    const ErrorCode& error() const { return error_; }

    const T& value() const {
        if (!ok())
            throw BadIteratorResult(error_);
        return value_;
    }
    const T& operator*() const { return value(); }

private:
    T value_{};
    ErrorCode error_;
};
