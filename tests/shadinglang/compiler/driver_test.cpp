// The command-line side of the compiler: dependency rules for build systems.
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"

namespace fs = std::filesystem;

namespace {

// Joins every message into one text block, one per line, ignoring the severity code.
class Messages : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { text += msg + "\n"; }
    std::string text;
};

// A source that includes one header from an -I folder and one beside itself.
class DependencyFixture : public ::testing::Test {
protected:
    // The folder name carries the test's name, so each test gets its own tree. shade.osl includes
    // local.h beside it, and local.h includes lib.h, which can be found only through the -I
    // folder.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zosl_driver_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "inc");
        write("inc/lib.h", "#pragma once\nfloat twice(float x) { return 2 * x; }\n");
        write("local.h", "#include \"lib.h\"\n");
        write("shade.osl", "#include \"local.h\"\nshader shade(output float f = 0) { f = twice(u); }\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Does not create parent folders, so any subfolder must already exist.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream f(dir / name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Always adds the -I for inc after the caller's options and uses a fresh compiler. Messages
    // still accumulate across calls within one test.
    bool compile(std::vector<std::string> options) {
        options.push_back("-I" + (dir / "inc").string());
        OSL::OSLCompiler c(&messages);
        return c.compile((dir / "shade.osl").string(), options);
    }
    std::string path(const std::string& name) { return (dir / name).string(); }

    fs::path dir;
    Messages messages;
};

TEST_F(DependencyFixture, RuleAlongsideTheObjectNamesEveryUserHeader) {
    // The first compile fails only because out/ does not exist yet.
    EXPECT_FALSE(compile({"-MMD", "-o", path("out/shade.oso")}));  // no such folder yet
    EXPECT_NE(messages.text.find("could not write"), std::string::npos) << messages.text;
    fs::create_directories(dir / "out");
    ASSERT_TRUE(compile({"-MMD", "-o", path("out/shade.oso")})) << messages.text;
    EXPECT_TRUE(fs::exists(dir / "out/shade.oso"));
    // The rule names the object, then the source and each user header on continuation lines, in
    // include order.
    EXPECT_EQ(read("out/shade.d"), path("out/shade.oso") + ": " + path("shade.osl") + " \\\n  " + path("local.h") +
                                       " \\\n  " + path("inc/lib.h") + "\n");
}

TEST_F(DependencyFixture, TargetsAndFileAsRequested) {
    struct Case {
        std::vector<std::string> options;
        std::string target;
    } cases[] = {
        {{"-MT", "one two"}, "one two"},
        {{"-MQ", "one two$"}, "one\\ two$$"},
        {{"-MTfirst", "-MQ", "#second"}, "first \\#second"},
    };
    // Each case rewrites rule.d, and only the text before the first colon is compared. -MT is
    // taken as written, while -MQ escapes a space with a backslash, $ as $$ and # with a
    // backslash. Two targets are joined by a space.
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-MMD", "-MF", path("rule.d"), "-o", path("shade.oso")});
        ASSERT_TRUE(compile(options)) << messages.text;
        std::string rule = read("rule.d");
        EXPECT_EQ(rule.substr(0, rule.find(':')), c.target);
    }
}

TEST_F(DependencyFixture, ListingOnlyCompilesNothingAndKeepsTheStandardHeaderUnlessAsked) {
    // -M lists every header, including stdosl.h, while -MM lists only user headers; neither writes
    // shade.oso. Without -o, the target defaults to shade.oso.
    ASSERT_TRUE(compile({"-M", "-MF", path("all.d"), "-o", path("shade.oso")})) << messages.text;
    ASSERT_TRUE(compile({"-MM", "-MF", path("user.d")})) << messages.text;
    EXPECT_FALSE(fs::exists(dir / "shade.oso"));
    std::string all = read("all.d"), user = read("user.d");
    EXPECT_NE(all.find("stdosl.h"), std::string::npos) << all;
    EXPECT_EQ(user.find("stdosl.h"), std::string::npos) << user;
    EXPECT_EQ(user.substr(0, user.find(':')), "shade.oso");
    EXPECT_NE(user.find(path("inc/lib.h")), std::string::npos) << user;
}

TEST_F(DependencyFixture, MissingHeaderFailsWithoutARule) {
    // Replaces the fixture's source with one that includes a missing header, so no rule file may
    // be written.
    write("shade.osl", "#include \"absent.h\"\nshader shade() {}\n");
    EXPECT_FALSE(compile({"-MMD", "-MF", path("rule.d"), "-o", path("shade.oso")}));
    EXPECT_NE(messages.text.find("absent.h"), std::string::npos) << messages.text;
    EXPECT_FALSE(fs::exists(dir / "rule.d"));
}

TEST_F(DependencyFixture, HeadersBesideTheStandardOneNeedNoIncludeFolder) {
    fs::create_directories(dir / "std");
    // The standard header and extra.h are placed together in std/; without any -I, extra.h must be
    // found beside the standard header given to compile_buffer.
    fs::copy_file(OSL::OSLCompiler::default_stdosl_path(), dir / "std/stdosl.h");
    write("std/extra.h", "float thrice(float x) { return 3 * x; }\n");
    write("inc/extra.h", "float thrice(float x) { return x; }\n");
    write("shade.osl", "#include \"extra.h\"\nshader shade(output float f = 0) { f = thrice(u); }\n");
    OSL::OSLCompiler c(&messages);
    std::string oso;
    std::ifstream src(dir / "shade.osl");
    std::string text((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(c.compile_buffer(text, oso, {}, path("std/stdosl.h"), path("shade.osl"))) << messages.text;
    EXPECT_NE(oso.find(path("std/extra.h")), std::string::npos) << oso;
    // A folder named with -I comes first.
    ASSERT_TRUE(c.compile_buffer(text, oso, {"-I" + path("inc")}, path("std/stdosl.h"), path("shade.osl")));
    EXPECT_NE(oso.find(path("inc/extra.h")), std::string::npos) << oso;
}

}  // namespace
