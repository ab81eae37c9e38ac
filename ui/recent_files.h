#pragma once
// The shader files used most recently, newest first, kept from one run of the
// host to the next in a small text file in the user's temporary folder.
#include <string>
#include <vector>

class RecentFiles {
public:
    static constexpr int kCapacity = 20;
    // Longest line the file may hold, in characters; longer lines are not paths
    // this list wrote and are skipped.
    static constexpr std::size_t kMaxLine = 2000;

    explicit RecentFiles(int capacity = kCapacity) : capacity_(capacity) {}

    // The one list of the module.
    static RecentFiles& instance();
    // "<temporary folder>osl3DSDUV2018x64.mru" ("C:\" when there is no temporary folder).
    static std::wstring defaultFile();

    // Makes path the newest entry unless it is empty or already listed (paths
    // compare without regard to case); a full list drops its oldest entry.
    void add(const std::wstring& path);
    void clear() { entries_.clear(); }
    int count() const { return int(entries_.size()); }
    // Entry i, newest first.
    const std::wstring& at(int i) const { return entries_[std::size_t(i)]; }

    // Adds the file's lines in order (so its last line becomes the newest);
    // a missing file adds nothing. Returns whether the file was read.
    bool load(const std::wstring& file);
    // Writes one path a line, oldest first, into a new file that then replaces
    // file (a link planted there is replaced, not followed). Returns whether
    // the file was written.
    bool save(const std::wstring& file) const;

private:
    int capacity_;
    std::vector<std::wstring> entries_; // newest first
};
