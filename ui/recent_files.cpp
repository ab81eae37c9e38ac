/*
 * Keeps a most-recent-first list of paths that holds no duplicates (paths compare without regard
 * to case) and stores it as UTF-8 lines. save writes the entries oldest first. load feeds the
 * lines to add in file order, and add puts each at the front, so saving and then loading gives
 * back the same order. Saving goes through replaceFile, so a failed save leaves the earlier file
 * as it was.
 */
#include "ui/recent_files.h"
#include "platform/host/widepath.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <filesystem>

#include "platform/host/strclass.h"
#include "platform/host/system.h"
#include "ui/text_file.h"

namespace {

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // Compares the sizes first, then compares character by character after towlower. Paths of
    // different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(wint_t(x)) == std::towlower(wint_t(y));
           });
}

} // namespace

RecentFiles& RecentFiles::instance() {
    static RecentFiles list;
    return list;
}

std::wstring RecentFiles::defaultFile() {
    MCHAR buffer[1024];
    const DWORD n = GetTempPath(DWORD(std::size(buffer)), buffer);
    const std::wstring dir = n ? std::wstring(buffer, n) : std::wstring(L"C:\\");
    return dir + L"osl" + L"3DSDUV2018x64.mru";
}

void RecentFiles::add(const std::wstring& path) {
    if (path.empty())
        return;
    for (const std::wstring& entry : entries_)
        if (sameIgnoringCase(entry, path))
            return;
    // The full list grows to capacity_ + 1 for a moment. The resize then cuts off the last, oldest
    // entry.
    entries_.insert(entries_.begin(), path);
    if (int(entries_.size()) > capacity_)
        entries_.resize(std::size_t(capacity_));
}

bool RecentFiles::load(const std::wstring& file) {
    std::ifstream in{WideToPath(file)};
    if (!in)
        return false;
    std::string line;
    // At most kCapacity lines are read, whatever capacity_ is. add drops empty lines and
    // duplicates, so fewer entries may result.
    for (int read = 0; read < kCapacity && std::getline(in, line); ++read) {
        const std::wstring path = FromUTF8(line);
        if (path.size() <= kMaxLine)
            add(path);
    }
    return true;
}

bool RecentFiles::save(const std::wstring& file) const {
    std::string text;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        text += ToUTF8(*it) + '\n';
    return replaceFile(file, text);
}
