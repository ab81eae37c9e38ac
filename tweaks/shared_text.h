#pragma once

#include <memory>
#include <string>
#include <string_view>

// Narrow (UTF-8) text shared between copies: a copy takes a reference and the
// last holder frees the text. Tweaks are copied whenever the list grows, so
// their names, labels and help texts are not duplicated each time.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string_view text) { assign(text); }
    SharedText(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
    SharedText(const std::string& text) { assign(text); }

    const std::string& str() const { return text_ ? *text_ : emptyText(); }
    const char* c_str() const { return str().c_str(); }
    bool empty() const { return !text_ || text_->empty(); }
    std::size_t size() const { return str().size(); }
    operator std::string_view() const { return str(); }

    void clear() { text_.reset(); }

    // Number of holders of the text (0 for the empty text); for diagnostics.
    long useCount() const { return text_.use_count(); }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == std::string_view(b ? b : ""); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }

private:
    void assign(std::string_view text) {
        if (text.empty())
            text_.reset();
        else
            text_ = std::make_shared<const std::string>(text);
    }
    static const std::string& emptyText() {
        static const std::string kEmpty;
        return kEmpty;
    }

    std::shared_ptr<const std::string> text_;
};
