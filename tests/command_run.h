#pragma once
// Runs a command line through the shell, as a user would type it, and keeps
// its exit status and everything it printed (standard output and error
// together, in the order written).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

struct CommandRun {
    int status = -1; // the exit status, or -1 when the command could not run or was killed
    std::string output;
};

// `text` in single quotes for the shell, quotes inside it escaped.
inline std::string shellQuoted(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string shellQuoted(const std::filesystem::path& path) { return shellQuoted(path.string()); }

enum class StandardError { Kept, Discarded };

// With StandardError::Discarded only standard output is kept, for output that
// is parsed (JSON) where diagnostics would get in the way.
inline CommandRun runCommand(const std::string& commandLine, StandardError err = StandardError::Kept) {
    CommandRun r;
    FILE* pipe = ::popen((commandLine + (err == StandardError::Kept ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        r.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
