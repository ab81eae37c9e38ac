// The compiler writes object code through the object-code model's writer:
// what it writes reads back into the same model and rewrites to the same text.
#include "tests/corpus.h"
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>

#include <filesystem>
#include <string>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oso.h"

namespace fs = std::filesystem;

namespace {

class Collect : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { text += msg + "\n"; }
    std::string text;
};

// Returns an empty string when the two texts are equal; otherwise it returns up to 120 characters
// of each, starting at the beginning of the line in `a` that holds the first differing character.
// If one text is a prefix of the other, `i` stops at the shorter length, so they still count as
// different.
std::string firstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "";
    // Searching back from i - 1 keeps a differing newline out of the search, so the line shown is
    // the one it ends. The i == 0 case avoids an underflow. Example: a = "x\nabc", b = "x\nabd"
    // stops at i = 4, finds the newline at 1, and shows "abc" against "abd".
    size_t line = a.rfind('\n', i == 0 ? 0 : i - 1);
    line = line == std::string::npos ? 0 : line + 1;
    // The same offset works in `b` because both texts agree on every character before `i`.
    return "at: " + a.substr(line, 120) + "\nvs: " + b.substr(line, 120);
}

// Each corpus shader is compiled, read into the oso model and written back out. The rewrite must
// equal the compiler's text byte for byte, so any field the model drops or reformats shows up
// here.
TEST(ObjectCodeWriting, EveryProductionShaderReadsBackAndRewritesUnchanged) {
    ZOSL_REQUIRE_CORPUS();
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus::root() / "realworld")) {
        if (entry.path().extension() != ".osl") continue;
        ++count;
        Collect errors;
        OSL::OSLCompiler compiler(&errors);
        OSL::OSLCompileRequest req;
        req.source = entry.path().string();
        // ASSERT stops the whole test at the first shader that fails to compile, with its
        // diagnostics attached.
        ASSERT_TRUE(compiler.compile(req)) << req.source << "\n" << errors.text;
        const std::string& text = compiler.output_buffer();
        OSL::oso::Shader shader;
        std::string err;
        ASSERT_TRUE(OSL::oso::read(text, shader, err)) << req.source << ": " << err;
        OSL::oso::WriteOptions opts;
        // The rewrite is made without position comments and must still match the compiler's output
        // exactly.
        opts.positionComments = false;
        EXPECT_EQ(firstDifference(OSL::oso::write(shader, opts), text), "") << req.source;
    }
    // The fixed count makes a missing or renamed corpus directory fail, instead of passing with no
    // shaders checked.
    EXPECT_EQ(count, 153);
}

// The shader is compiled at -O0, so the constant array, the computed default and the exit all
// reach the output unfolded.
TEST(ObjectCodeWriting, LayoutOfValuesHintsAndSections) {
    Collect errors;
    OSL::OSLCompiler compiler(&errors);
    std::string oso;
    ASSERT_TRUE(compiler.compile_buffer(
        "shader lay(float a = 1, float b = a * 2, output float r = 0) {\n"
        "  float k[3] = {1, 2, 3};\n"
        "  r = b + k[int(u)];\n"
        "  if (r > 5) exit();\n"
        "}\n",
        oso, {"-O0"}, "", "lay.osl"))
        << errors.text;
    // Constant arrays keep a blank after each value; parameters set by code list zeros.
    EXPECT_NE(oso.find("\tfloat[3]\t$const"), std::string::npos) << oso;
    // The space after the last array value is part of the layout being checked.
    EXPECT_NE(oso.find("\t1 2 3 \t\t"), std::string::npos) << oso;
    // b's default is the expression a * 2, so its listed value is 0 and its code section computes
    // it.
    EXPECT_NE(oso.find("param\tfloat\tb\t0\t\t"), std::string::npos) << oso;
    // Each code section names its file again; bare instructions end at their name.
    EXPECT_NE(oso.find("code b\n\tmul\t\tb a $const"), std::string::npos) << oso;
    // Later searches start from this offset, so the filename hint must appear again inside the
    // main section and not only in b's.
    size_t main = oso.find("code ___main___\n");
    ASSERT_NE(main, std::string::npos);
    EXPECT_NE(oso.find("%filename{\"lay.osl\"}", main), std::string::npos) << oso;
    // exit and end take no arguments, so each line ends right after the opcode.
    EXPECT_NE(oso.find("\texit\n"), std::string::npos) << oso;
    EXPECT_NE(oso.find("\tend\n"), std::string::npos) << oso;
}

// A compound assignment must compile to one instruction whose result is its own target. The output
// is also checked to hold no assign, which would show a temporary being copied back.
TEST(ObjectCodeWriting, CompoundAssignmentComputesIntoItsTarget) {
    struct Case {
        const char* stmt;
        const char* code;  // the instruction it becomes
    };
    // Each expected line reads opcode, result and operands, with the target in both the result and
    // first-operand slots; the shift amount of i <<= 2 is a constant.
    const Case cases[] = {
        {"x += y;", "\tadd\t\tx x y \t"},
        {"x *= y;", "\tmul\t\tx x y \t"},
        {"c /= y;", "\tdiv\t\tc c y \t"},
        {"i <<= 2;", "\tshl\t\ti i $const"},
    };
    for (const Case& c : cases) {
        Collect errors;
        OSL::OSLCompiler compiler(&errors);
        std::string oso;
        // The parameters give every statement operands of the needed types: float x and y, color c
        // divided by a float, and int i for the shift.
        ASSERT_TRUE(compiler.compile_buffer(std::string("shader t(float y = 2, output float x = 1, output color c = 1,\n"
                                                        "  output int i = 1) {\n  ") +
                                                c.stmt + "\n}\n",
                                            oso, {"-O0"}, "", "t.osl"))
            << errors.text;
        EXPECT_NE(oso.find(c.code), std::string::npos) << c.stmt << "\n" << oso;
        EXPECT_EQ(oso.find("\tassign\t"), std::string::npos) << c.stmt << "\n" << oso;
    }
}

}  // namespace
