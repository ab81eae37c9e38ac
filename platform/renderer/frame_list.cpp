/*
 * Parses frame lists such as "1,5-9,10-20x5" into a sorted list with no repeats, writes such a
 * list back compactly, and checks and expands output file patterns. parseItem handles one
 * comma-separated item and stops the whole parse with a message on its first error.
 * formatFrameList turns evenly stepped runs back into ranges. framePath replaces the single run of
 * '#' in a pattern with the zero-padded frame number.
 */
#include "platform/renderer/frame_list.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace zosl::render {

namespace {

// Frames are numbered from 0; the limit keeps lists and names of sane size.
constexpr long long maxFrame = 9999999;

// On success, the text is advanced past the digits; on failure or overflow, it is left as it was.
// from_chars accepts a leading minus, so "-3" reads as -3.
bool readNumber(std::string_view& text, long long& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    if (ec != std::errc() || p == text.data())
        return false;
    text.remove_prefix(size_t(p - text.data()));
    return true;
}

// One item: "A", "A-B" or "A-BxS".
bool parseItem(std::string_view item, std::vector<int>& frames, std::string& error) {
    std::string quoted(1, '\'');
    quoted.append(item);
    quoted += '\'';
    // An empty item comes from ",,", a leading comma or a trailing comma.
    if (item.empty()) {
        error = "an empty entry in the frame list";
        return false;
    }
    long long first = 0, last = 0, step = 1;
    std::string_view rest = item;
    if (!readNumber(rest, first) || first < 0) {
        error = quoted + ": frames are whole numbers from 0";
        return false;
    }
    last = first;
    if (!rest.empty() && rest.front() == '-') {
        rest.remove_prefix(1);
        if (!readNumber(rest, last) || last < 0) {
            error = quoted + ": a range is FIRST-LAST, two whole numbers from 0";
            return false;
        }
        // A step is read only after a range, so "5x2" leaves "x2" and fails the check below.
        if (!rest.empty() && rest.front() == 'x') {
            rest.remove_prefix(1);
            if (!readNumber(rest, step) || step <= 0) {
                error = quoted + ": the step after 'x' must be a whole number above 0";
                return false;
            }
        }
    }
    if (!rest.empty()) {
        error = quoted + ": expected FIRST, FIRST-LAST or FIRST-LASTxSTEP";
        return false;
    }
    if (last < first) {
        error = quoted + ": the range is reversed (the first frame comes after the last)";
        return false;
    }
    // Checking the last frame is enough because the first is not above it.
    if (last > maxFrame) {
        error = quoted + ": frames go up to " + std::to_string(maxFrame);
        return false;
    }
    // The last frame need not be reached: "1-10x4" gives 1, 5 and 9.
    for (long long f = first; f <= last; f += step)
        frames.push_back(int(f));
    return true;
}

} // namespace

std::optional<std::vector<int>> parseFrameList(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "no frames given";
        return std::nullopt;
    }
    std::vector<int> frames;
    for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (!parseItem(item, frames, error))
            return std::nullopt;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // "5,1-3,2" becomes 1, 2, 3, 5.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::string formatFrameList(const std::vector<int>& frames) {
    std::string out;
    // 1,2,3,5,7,9,10 comes out as "1-3,5-9x2,10".
    for (size_t i = 0; i < frames.size();) {
        // The longest evenly stepped run from here.
        size_t j = i + 1;
        if (j < frames.size()) {
            const int step = frames[j] - frames[i];
            while (j + 1 < frames.size() && frames[j + 1] - frames[j] == step)
                ++j;
        }
        if (!out.empty())
            out += ',';
        // Three or more evenly stepped frames make a range, and so do two neighbours.
        if (j < frames.size() && (j - i >= 2 || frames[j] - frames[i] == 1)) {
            const int step = frames[i + 1] - frames[i];
            out += std::to_string(frames[i]) + "-" + std::to_string(frames[j]);
            if (step != 1) {
                out += 'x';
                out += std::to_string(step);
            }
            i = j + 1;
        } else {
            out += std::to_string(frames[i]);
            i += 1;
        }
    }
    return out;
}

std::string checkFramePattern(std::string_view pattern) {
    std::string named = "the output pattern '";
    named.append(pattern);
    named += '\'';
    size_t first = pattern.find('#');
    if (first == std::string_view::npos)
        return named + " has no '#' for the frame number (write out.####.exr, for example)";
    size_t end = pattern.find_first_not_of('#', first);
    // "a.##.b.##" is rejected.
    if (end != std::string_view::npos && pattern.find('#', end) != std::string_view::npos)
        return named + " has more than one run of '#'";
    // The empty string means the pattern is acceptable.
    return {};
}

std::string framePath(std::string_view pattern, int frame) {
    size_t first = pattern.find('#');
    // A pattern without '#' is used as it stands for every frame.
    if (first == std::string_view::npos)
        return std::string(pattern);
    size_t end = pattern.find_first_not_of('#', first);
    if (end == std::string_view::npos)
        end = pattern.size();
    char number[32];
    // The padding width is the run's length: "out.####.exr" with frame 12 gives "out.0012.exr",
    // and a longer number such as 123456 is written in full.
    std::snprintf(number, sizeof number, "%0*d", int(end - first), frame);
    return std::string(pattern.substr(0, first)) + number + std::string(pattern.substr(end));
}

} // namespace zosl::render
