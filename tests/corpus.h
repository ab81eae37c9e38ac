#pragma once
// The conformance corpus (reference shaders, object code, listings and
// renderings) lies beside the checkout, at ZOSL_CORPUS_DIR; the environment
// variable of that name points the tests at another copy. In a clone without
// it, every test that reads it skips with the same message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

inline std::filesystem::path root() {
    const char* chosen = std::getenv("ZOSL_CORPUS_DIR");
    return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(ZOSL_CORPUS_DIR);
}

inline bool present() {
    std::error_code ec;
    return std::filesystem::is_directory(root() / "realworld", ec) &&
           std::filesystem::is_directory(root() / "testsuite", ec);
}

// Every file with `extension` below `dir`, sorted for stable test output.
inline std::vector<std::filesystem::path> filesWithExtension(const std::filesystem::path& dir,
                                                             const std::string& extension) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace corpus

// First statement of a test that reads the corpus.
#define ZOSL_REQUIRE_CORPUS()                                                                                       \
    if (!::corpus::present())                                                                                       \
    GTEST_SKIP() << "conformance corpus not found at " << ::corpus::root().string() << ": test skipped"
