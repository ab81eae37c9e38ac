#include "corpus_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

struct ProgramRun {
    std::string output;
    int status = -1;
};

// Runs oslinfo in `dir` with `args`, capturing stdout and stderr together.
ProgramRun oslinfo(const std::filesystem::path& dir, const std::string& args) {
    std::string command = "cd '" + dir.string() + "' && '" ZOSL_BINARY_DIR "/bin/oslinfo' " + args + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        run.output.append(buf, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(OslinfoProgram, FindsShadersByNameAndReportsFailures) {
    auto dir = corpus::root() / "testsuite/oslinfo-metadata";
    std::string expected = corpus::readText(dir / "ref/out.txt");
    expected = expected.substr(expected.find('\n') + 1);
    ProgramRun run = oslinfo(dir, "-v metadata");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, expected);

    run = oslinfo(dir, "--param myparam3 metadata.oso");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "3\n");

    run = oslinfo(dir, "-p /nonexistent:. metadata nosuchshader");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.output.starts_with("surface \"metadata\"\n")) << run.output;
    EXPECT_NE(run.output.find("ERROR opening shader \"nosuchshader\" (Could not find shader \"nosuchshader\" in "
                              "\"/nonexistent:.\")\n"),
              std::string::npos)
        << run.output;
}
