/*
 * Searches or whole-matches a subject against a regular expression compiled through a per-thread
 * cache of eight patterns. On a match it writes each capture group's start and end offsets into
 * the caller's array; no match or a malformed pattern returns 0.
 */
#include "shadinglang/stdlib/strings.h"

#include <array>
#include <optional>
#include <regex>

namespace zosl::stdlib {

namespace {

// A small per-thread cache of compiled patterns, replaced round-robin. Hits
// compare the pattern text in place and allocate nothing.
class RegexCache {
public:
    // The compiled pattern, or null (with the message in error) if malformed.
    const std::regex* get(std::string_view pattern, std::string* error)
    {
        for (Entry& e : entries_)
            if (e.re && e.pattern == pattern)
                return &*e.re;
        Entry& slot = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        // Emptying the slot first means a pattern that fails to compile leaves it with no regex,
        // so the lookup above, which requires re, never returns it.
        slot.re.reset();
        try {
            slot.re.emplace(pattern.begin(), pattern.end());
        } catch (const std::regex_error& ex) {
            if (error)
                *error = "invalid regular expression \"" + std::string(pattern) + "\": " + ex.what();
            return nullptr;
        }
        // The text is recorded only after compiling succeeds.
        slot.pattern.assign(pattern);
        return &*slot.re;
    }

private:
    struct Entry {
        std::string pattern;
        std::optional<std::regex> re;
    };
    std::array<Entry, 8> entries_;
    size_t next_ = 0;
};

}  // namespace

int regexSearch(std::string_view subject, std::string_view pattern, bool wholeMatch, int* results, int nresults,
                std::string* error)
{
    // One cache per thread, so threads never share entries.
    thread_local RegexCache cache;
    const std::regex* re = cache.get(pattern, error);
    if (!re)
        return 0;
    std::match_results<std::string_view::const_iterator> m;
    bool found = wholeMatch ? std::regex_match(subject.begin(), subject.end(), m, *re)
                            : std::regex_search(subject.begin(), subject.end(), m, *re);
    if (!found)
        return 0;
    // Slots pair up per group: nresults 5 gives groups 0 and 1 in full and only group 2's start;
    // absent or unmatched groups get -1.
    for (int i = 0; results && i < nresults; i += 2) {
        size_t group = size_t(i / 2);
        bool matched = group < m.size() && m[group].matched;
        int start = matched ? int(m.position(group)) : -1;
        results[i] = start;
        if (i + 1 < nresults)
            results[i + 1] = matched ? start + int(m.length(group)) : -1;
    }
    return 1;
}

}  // namespace zosl::stdlib
