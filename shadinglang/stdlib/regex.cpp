#include "shadinglang/stdlib/strings.h"

#include <regex>

namespace zosl::stdlib {

int regexSearch(std::string_view subject, std::string_view pattern, bool wholeMatch, int* results, int nresults,
                std::string* error)
{
    std::regex re;
    try {
        re.assign(pattern.begin(), pattern.end());
    } catch (const std::regex_error& e) {
        if (error)
            *error = "invalid regular expression \"" + std::string(pattern) + "\": " + e.what();
        return 0;
    }
    std::match_results<std::string_view::const_iterator> m;
    bool found = wholeMatch ? std::regex_match(subject.begin(), subject.end(), m, re)
                            : std::regex_search(subject.begin(), subject.end(), m, re);
    if (!found)
        return 0;
    if (results) {
        for (int i = 0; i < nresults; i += 2) {
            size_t group = size_t(i / 2);
            bool matched = group < m.size() && m[group].matched;
            int start = matched ? int(m.position(group)) : -1;
            int end = matched ? start + int(m.length(group)) : -1;
            results[i] = start;
            if (i + 1 < nresults)
                results[i + 1] = end;
        }
    }
    return 1;
}

}  // namespace zosl::stdlib
