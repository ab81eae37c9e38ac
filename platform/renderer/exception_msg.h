#pragma once
// ExceptionMsg: the renderer support library's exception with a text.
#include <exception>
#include <string>

namespace ZephraUtils {

class ExceptionMsg : public std::exception {
public:
    explicit ExceptionMsg(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace ZephraUtils
