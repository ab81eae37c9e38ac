#pragma once
// A folder of the running test's own in the temporary folder, created empty:
// its name holds the test's suite, name and process, so tests that CTest runs
// at the same time (or two checkouts on one machine) never share files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path testScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("zosl-") + (info ? std::string(info->test_suite_name()) + "-" + info->name() : "test") +
                       "-" + std::to_string(getpid());
    for (char& c : name)
        if (c == '/') c = '-';
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
