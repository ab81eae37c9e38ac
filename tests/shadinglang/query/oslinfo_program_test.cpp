/*
 * Runs the built oslinfo program through the shell inside a corpus test folder, checking its
 * output and exit status. The checks cover a verbose listing against the reference output, a
 * single-parameter lookup, and a search-path failure.
 */
#include "tests/corpus.h"

#include <gtest/gtest.h>

#include "tests/command_run.h"

namespace {

// Runs oslinfo in `dir` with `args`.
CommandRun oslinfo(const std::filesystem::path& dir, const std::string& args) {
    // Running inside `dir` lets bare shader names resolve there; both paths are shell-quoted.
    return runCommand("cd " + shellQuoted(dir) + " && " + shellQuoted(std::string(ZOSL_BINARY_DIR "/bin/oslinfo")) +
                      " " + args);
}

}  // namespace

TEST(OslinfoProgram, FindsShadersByNameAndReportsFailures) {
    ZOSL_REQUIRE_CORPUS();
    auto dir = corpus::root() / "testsuite/oslinfo-metadata";
    std::string expected = corpus::readText(dir / "ref/out.txt");
    // Drops the reference file's first line, which the program itself does not print.
    expected = expected.substr(expected.find('\n') + 1);
    CommandRun run = oslinfo(dir, "-v metadata");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, expected);

    run = oslinfo(dir, "--param myparam3 metadata.oso");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "3\n");

    // The shader that is found is still listed before the error is reported, and the run exits
    // with status 1.
    run = oslinfo(dir, "-p /nonexistent:. metadata nosuchshader");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.starts_with("surface \"metadata\"\n")) << run.output;
    EXPECT_NE(run.output.find("ERROR opening shader \"nosuchshader\" (Could not find shader \"nosuchshader\" in "
                              "\"/nonexistent:.\")\n"),
              std::string::npos)
        << run.output;
}
