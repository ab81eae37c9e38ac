/*
 * Splits a widget's options string at '|' into labelled choices, reads each value as an integer, a
 * float or three floats, and stores the resulting list in per-thread storage. The parse call
 * returns the number of choices, and calls that read one element by index use whatever the latest
 * parse on the same thread left. A successful parse, even of empty text, replaces the earlier
 * result; a failed mapper value clears it.
 */
#include "shadinglang/query/dropbox_metadata.h"

#include <charconv>
#include <vector>

namespace OSL {

namespace {

thread_local std::vector<DropboxMetadataElement> tLastParse;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// std::from_chars does not accept a leading '+', so one is removed here. The whole text must be
// used: for "2.5" the integer parse stops at '.', so the caller falls back to float.
template <class T>
bool parseWhole(std::string_view s, T& value) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Reads an integer, a float or three floats into `e`.
bool parseValue(std::string_view text, DropboxMetadataElement& e) {
    // Spaces, tabs and commas all separate words, and runs of separators produce no empty words,
    // so "1, 0.5 0" gives three words.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of(" \t,", i);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > i)
            words.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    if (words.size() == 1) {
        if (parseWhole(words[0], e.ivalue)) {
            e.type = DropboxMetadataElement::Integer;
            return true;
        }
        if (parseWhole(words[0], e.fvalue[0])) {
            e.type = DropboxMetadataElement::Float;
            return true;
        }
        return false;
    }
    if (words.size() == 3) {
        for (int k = 0; k < 3; ++k)
            if (!parseWhole(words[k], e.fvalue[k]))
                return false;
        e.type = DropboxMetadataElement::Float3;
        return true;
    }
    // Two words, or four or more, are not a value.
    return false;
}

}  // namespace

int parseDropboxMetadataString(std::string_view options, int mapperFlag) {
    std::vector<DropboxMetadataElement> elements;
    size_t start = 0;
    // Using <= lets the text after the last bar (or the whole text when there is no bar) be read.
    // Empty choices are skipped, so "a||b" gives two elements.
    while (start <= options.size()) {
        size_t bar = options.find('|', start);
        if (bar == std::string_view::npos)
            bar = options.size();
        std::string_view choice = trim(options.substr(start, bar - start));
        start = bar + 1;
        if (choice.empty())
            continue;
        DropboxMetadataElement e;
        // With mapperFlag set but no colon in a choice, that choice is read the popup way.
        // Searching from the end means "A:B:1" gets the label "A:B" and the value 1.
        size_t colon = mapperFlag ? choice.rfind(':') : std::string_view::npos;
        if (colon != std::string_view::npos) {
            e.label = trim(choice.substr(0, colon));
            if (!parseValue(trim(choice.substr(colon + 1)), e)) {
                tLastParse.clear();
                return 0;
            }
        } else {
            e.label = choice;
            if (!parseValue(choice, e)) {
                e.type = DropboxMetadataElement::Integer;
                // The index counts only the non-empty choices kept so far, so in "a||b", b gets 1.
                e.ivalue = int(elements.size());
            }
        }
        elements.push_back(std::move(e));
    }
    tLastParse = std::move(elements);
    return int(tLastParse.size());
}

DropboxMetadataElement getDropboxMetadataElementAtIndex(int index) {
    if (index < 0 || size_t(index) >= tLastParse.size())
        return {};
    return tLastParse[size_t(index)];
}

}  // namespace OSL
