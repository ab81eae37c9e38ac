#pragma once
// MAXException: the host's script-visible error. The script engine reports its
// message as the script's run-time error text.
#include <exception>
#include <string>

#include "platform/host/strclass.h"

class MAXException : public std::exception {
public:
    MSTR message;
    int error_code = 0;

    explicit MAXException(const MCHAR* msg = nullptr, int code = 0) : message(msg), error_code(code), utf8_(message.ToUTF8()) {}
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::string utf8_;
};

namespace MaxSDK::Util {

// Raised by Tab on an index outside the table.
class OutOfRangeException : public std::exception {
public:
    explicit OutOfRangeException(const char* text) : text_(text) {}
    const char* what() const noexcept override { return text_; }
    const MCHAR* GetMessage() const { return L"Invalid index passed into a Max SDK Tab::operator[]"; }

private:
    const char* text_;
};

} // namespace MaxSDK::Util
