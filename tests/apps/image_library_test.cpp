// The image library (and the few hundred shared libraries it brings) is
// loaded only when an image or texture file is touched: the dynamic loader's
// own log shows which libraries a command opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/command_run.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The programs under test are found in the build tree's bin folder, whose location ZOSL_BINARY_DIR
// gives at compile time.
const fs::path bin = fs::path(ZOSL_BINARY_DIR) / "bin";
constexpr const char* kImageLibrary = "libOpenImageIO.so";

struct LoaderLog {
    CommandRun run;
    // Searches the whole output, so the library's file name counts wherever it appears, including
    // in text the command prints itself.
    bool openedImageLibrary() const { return run.output.find(kImageLibrary) != std::string::npos; }
};

LoaderLog runLogged(const fs::path& dir, const std::string& command) {
    // LD_DEBUG=files makes the dynamic loader report each shared object it opens on standard
    // error, which runCommand keeps with standard output. The variable is set for this one command
    // only, and the cd makes relative names such as small.osl and out.exr resolve inside the
    // scratch folder.
    return {runCommand("cd " + shellQuoted(dir) + " && LD_DEBUG=files " + command)};
}

class ImageLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testScratchDir();
        // The temporary stream flushes and closes at the end of the statement, so the source is
        // complete before oslc reads it.
        std::ofstream(dir_ / "small.osl") << "shader small(float k = 1, output color Cout = 0) { Cout = k; }\n";
        // Compiles to small.oso next to the source, so that testshade can find the shader by the
        // bare name "small" from the scratch folder; a failed compile stops the test here.
        ASSERT_EQ(runCommand(shellQuoted(bin / "oslc") + " -q -o " + shellQuoted(dir_ / "small.oso") + " " +
                             shellQuoted(dir_ / "small.osl"))
                      .status,
                  0);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ImageLibrary, SmallCommandsNeverLoadIt) {
    const std::string zosl = shellQuoted(bin / "zosl"), testshade = shellQuoted(bin / "testshade");
    // Help texts, an info query on the source, and a 1 by 1 shade of small with Cout sent to null.
    for (const std::string& command : {zosl + " --help", zosl + " info small.osl", testshade + " --help",
                                       testshade + " -g 1 1 -o Cout null small"}) {
        // Labels every failure below with the command that caused it.
        SCOPED_TRACE(command);
        const LoaderLog log = runLogged(dir_, command);
        EXPECT_EQ(log.run.status, 0) << log.run.output;
        EXPECT_FALSE(log.openedImageLibrary());
    }
}

TEST_F(ImageLibrary, WritingAnImageLoadsItAndWrites) {
    // A 2 by 2 shade written to an EXR file, which must bring the library in.
    const LoaderLog log = runLogged(dir_, shellQuoted(bin / "testshade") + " -g 2 2 -o Cout out.exr small");
    EXPECT_EQ(log.run.status, 0) << log.run.output;
    EXPECT_TRUE(log.openedImageLibrary());
    // A file with content shows the image was written, not merely that the library was opened.
    EXPECT_GT(fs::file_size(dir_ / "out.exr"), 0u);
}

} // namespace
