// Every program given mistaken or hostile input: it must answer with a clear
// message and the conventional status (2 for a wrong command line, 1 for any
// other failure), never crash, hang or report success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/command_run.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The built programs live in bin under the build folder, whose path is compiled in as
// ZOSL_BINARY_DIR.
const fs::path bin = fs::path(ZOSL_BINARY_DIR) / "bin";

// Runs a shell command in `dir`; {oslc}, {oslinfo}, {testshade} and {zosl} name the built programs.
CommandRun run(const fs::path& dir, std::string command) {
    // Every occurrence of each placeholder is replaced, so a chained command such as "{oslc} -q
    // outs.osl && {testshade} ..." can name several tools, or one tool twice.
    for (const char* tool : {"oslc", "oslinfo", "testshade", "zosl"}) {
        const std::string key = std::string("{") + tool + "}";
        const std::string program = shellQuoted(bin / tool);
        for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), program);
    }
    // The cd makes the relative file names written by the test resolve in the scratch folder, and
    // the parentheses keep that folder in effect for every part of a chain or pipeline.
    return runCommand("cd " + shellQuoted(dir) + " && (" + command + ")");
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A sum (or product) of n ones: a syntax tree n levels deep.
std::string flat(const char* op, int n) {
    // For op "+" and n = 3, e grows from "1" to "1+1" to "1+1+1": n ones joined by n - 1
    // operators.
    std::string e = "1";
    for (int i = 1; i < n; ++i) (e += op) += "1";
    return "shader flat(output float o = 0) { o = " + e + "; }\n";
}

std::string elseChain(int n) {
    // The first branch tests 0 and each later else-if tests i and sets o = i, so the default x = 3
    // yields 3. With n = 400 there are 399 else branches, each nested in the one before.
    std::string body = "    if (x == 0) o = 0;\n";
    for (int i = 1; i < n; ++i) body += "    else if (x == " + std::to_string(i) + ") o = " + std::to_string(i) + ";\n";
    return "shader chain(int x = 3, output float o = 0) {\n" + body + "}\n";
}

std::string table(int n) {
    std::string values;
    // Each value is i.5, so index 255 of table(256) reads 255.5, which oslc_table_of_256 expects.
    // The ternary puts ", " before every value but the first.
    for (int i = 0; i < n; ++i) values += (i ? ", " : "") + std::to_string(i) + ".5";
    return "shader table(int x = 3, output float o = 0) {\n    float t[" + std::to_string(n) + "] = {" + values +
           "};\n    o = t[x];\n}\n";
}

// Each macro level doubles the text: 2^40 copies unless expansion is bounded.
std::string macroBomb() {
    // Example: M2 expands to M1 M1, then to M0 M0 M0 M0, then to four x's, so Mi yields 2^i
    // copies.
    std::string s = "#define M0 x\n";
    for (int i = 1; i <= 40; ++i)
        s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    return s + "shader bomb(output float o = 0) { M40; }\n";
}

// Invocations nested n deep in each other's arguments.
std::string nestedMacroArguments(int n) {
    // For n = 2 this gives "F(F(1))". The case passes 100000 and expects the report that names the
    // 200-deep bound and the macro F.
    return "#define F(x) (x)\nshader deep(output float o = 0) { o = " + repeat("F(", n) + "1" + repeat(")", n) +
           "; }\n";
}

// Each level repeats its argument ten times: 10^8 tokens from eight nested
// invocations, all made before a single one reaches the output.
std::string multiplyingMacroArguments() {
    // Only one macro is defined here, yet the case expects the same message as macroBomb's chain
    // of forty definitions.
    return "#define A(x) x x x x x x x x x x\nshader big(output float o = 0) { o = 0; " + repeat("A(", 8) + "1" +
           repeat(")", 8) + "; }\n";
}

// A texture whose one output is Cout, and a script that sets its selection.
std::string selectingScript(const std::string& assignment) {
    // The result is a Lua script. It creates t, points it at one.osl (written from kOneOutput),
    // runs the given assignment, then prints "selected" with both selection fields. Lua's print
    // separates these with tabs, hence messages such as "selected\t0\tNone".
    return "local t = zosl.create('ZephraOSLTex')\n"
           "t.shader_file = 'one.osl'\n" +
           assignment + "\nprint('selected', t.color_output, t.color_output_value)\n";
}

// The shader has exactly one output, so color_output 0 is a valid index and 2 is out of range.
const char* const kOneOutput = "shader one(output color Cout = 1) {}\n";

std::string binaryNoise() {
    // A fixed seed and update make the 20000 bytes identical on every run, so a failure
    // reproduces. The high byte of each state becomes one character, which can be any byte value,
    // NUL included.
    std::string s;
    unsigned x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        s += char(x >> 24);
    }
    return s;
}

// The inputs are a float, a color and a string, and the outputs are a float, a color and a
// closure. Cases use them to select each kind of output or to pass a value of the wrong type. fo
// and Co copy f and C, so a printed output shows what --param set.
const char* const kOutputs = R"(shader outs(float f = 0, color C = 0, string name = "",
                                             output float fo = 0, output color Co = 0,
                                             output closure color Cl = 0) {
    fo = f; Co = C;
}
)";

// Describes one command line and what it must produce.
struct Case {
    const char* name;
    // Each entry pairs a file name with a generator. The generator is called only when its case
    // runs, so large sources such as flat("+", 50000) are built only for the case that needs them.
    std::vector<std::pair<std::string, std::function<std::string()>>> files = {};
    std::string command;
    // This is the expected exit status. The test treats -1 from runCommand as a crash and reports
    // it apart from a wrong status.
    int status;
    // An empty message matches any output, since find("") returns 0; cases that only check absent
    // or status use "".
    std::string message;  // must appear in the output
    std::string absent = {};  // must not
};

// googletest calls this to print a parameter in its messages; printing the name alone keeps them
// short instead of dumping the file generators.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each name becomes the suffix of its test's name, so the names must be unique and made only of
// letters, digits and underscores, as googletest requires.
std::vector<Case> cases() {
    // Cases with status 0 guard against over-eager limits. A 400-branch else-if chain and a
    // 256-entry table must compile. An overflowing literal and a missing bitmap must only warn,
    // while the run still succeeds.
    return {
        // Compiler: deep input is an error, never a stack overflow; ordinary long code compiles.
        {.name = "oslc_flat_sum", .files = {{"flat.osl", [] { return flat("+", 50000); }}},
         .command = "{oslc} flat.osl", .status = 1, .message = "nesting too deep"},
        {.name = "oslc_flat_product", .files = {{"flat.osl", [] { return flat("*", 50000); }}},
         .command = "{oslc} flat.osl", .status = 1, .message = "nesting too deep"},
        {.name = "oslc_deep_parentheses",
         .files = {{"deep.osl", [] { return "shader deep(output float o = 0) { o = " + repeat("(", 5000) + "1" +
                                            repeat(")", 5000) + "; }\n"; }}},
         .command = "{oslc} deep.osl", .status = 1, .message = "nesting too deep"},
        {.name = "oslc_deep_initialisers",
         .files = {{"deep.osl", [] { return "shader deep(output float o = 0) { float a[1] = " + repeat("{", 5000) +
                                            "1" + repeat("}", 5000) + "; }\n"; }}},
         .command = "{oslc} deep.osl", .status = 1, .message = "nesting too deep"},
        {.name = "oslc_long_else_if_chain", .files = {{"chain.osl", [] { return elseChain(400); }}},
         .command = "{oslc} chain.osl", .status = 0, .message = "Compiled chain.osl -> chain.oso"},
        {.name = "oslc_table_of_256", .files = {{"table.osl", [] { return table(256); }}},
         .command = "{oslc} table.osl && {testshade} -g 1 1 --param x 255 -o o null --print table", .status = 0,
         .message = "o : 255.5"},
        {.name = "oslc_macro_without_end", .files = {{"bomb.osl", macroBomb}}, .command = "{oslc} bomb.osl",
         .status = 1, .message = "a macro that expands without end"},
        {.name = "oslc_macro_arguments_nested_deep",
         .files = {{"deep.osl", [] { return nestedMacroArguments(100000); }}}, .command = "{oslc} deep.osl",
         .status = 1, .message = "macro invocations nested more than 200 deep in 'F'"},
        {.name = "oslc_macro_arguments_multiplying", .files = {{"big.osl", multiplyingMacroArguments}},
         .command = "{oslc} big.osl", .status = 1, .message = "a macro that expands without end"},
        {.name = "oslc_binary_file", .files = {{"noise.osl", binaryNoise}}, .command = "{oslc} noise.osl",
         .status = 1, .message = "too many errors"},
        {.name = "oslc_overflowing_literal",
         .files = {{"big.osl", [] { return std::string("shader big(output float o = 0) { o = 1e999; }\n"); }}},
         .command = "{oslc} big.osl", .status = 0, .message = "too large for a float"},
        {.name = "oslc_unknown_option", .command = "{oslc} --frobnicate x.osl", .status = 2,
         .message = "unknown option \"--frobnicate\""},
        {.name = "oslc_no_file", .command = "{oslc} -q", .status = 2, .message = "no source file given"},
        {.name = "oslc_failure_goes_to_stderr",
         .files = {{"bad.osl", [] { return std::string("shader bad() { x = ; }\n"); }}},
         .command = "{oslc} -q bad.osl 2>/dev/null", .status = 1, .message = "", .absent = "FAILED"},
        {.name = "oslc_usage_error_on_stderr", .command = "{oslc} -q 2>/dev/null", .status = 2, .message = "",
         .absent = "Usage"},
        {.name = "oslc_help", .command = "{oslc} --help", .status = 0, .message = "Usage:"},
        {.name = "oslc_version", .command = "{oslc} --version", .status = 0, .message = "oslc 1."},
        {.name = "oslinfo_no_file", .command = "{oslinfo}", .status = 2, .message = "required"},
        {.name = "oslinfo_missing_file", .command = "{oslinfo} nosuch", .status = 1, .message = "nosuch"},
        {.name = "oslinfo_help", .command = "{oslinfo} --help", .status = 0, .message = "Usage"},

        // testshade: sizes checked before allocating, every error a failure.
        {.name = "testshade_negative_grid", .command = "{testshade} -g -5 5 x", .status = 2,
         .message = "needs a width and a height"},
        {.name = "testshade_huge_grid", .command = "{testshade} -g 100000 100000 x", .status = 2,
         .message = "needs a width and a height"},
        {.name = "testshade_grid_of_one_number", .command = "{testshade} -g 5", .status = 2,
         .message = "needs 2 arguments"},
        {.name = "testshade_grid_not_a_number", .command = "{testshade} -g 5 x y", .status = 2,
         .message = "needs a width and a height"},
        {.name = "testshade_threads_not_a_number", .command = "{testshade} -t many x", .status = 2,
         .message = "needs a positive whole number"},
        {.name = "testshade_missing_shader", .command = "{testshade} -g 2 2 -o Cout out.exr nosuch", .status = 1,
         .message = "Could not find shader \"nosuch\""},
        {.name = "testshade_unreadable_shader",
         .files = {{"junk.oso", [] { return std::string("OpenShadingLanguage 1.00\nshader junk\nblahblah\n"); }}},
         .command = "{testshade} junk", .status = 1, .message = "Could not find shader \"junk\""},
        {.name = "testshade_unknown_output", .files = {{"outs.osl", [] { return std::string(kOutputs); }}},
         .command = "{oslc} -q outs.osl && {testshade} -o nothing out.exr outs; s=$?; test ! -e out.exr && exit $s",
         .status = 1, .message = "no output named nothing"},
        {.name = "testshade_closure_output", .files = {{"outs.osl", [] { return std::string(kOutputs); }}},
         .command = "{oslc} -q outs.osl && {testshade} -o Cl out.exr outs", .status = 1,
         .message = "cannot be written"},
        {.name = "testshade_string_for_a_float", .files = {{"outs.osl", [] { return std::string(kOutputs); }}},
         .command = "{oslc} -q outs.osl && {testshade} --param f abc -o fo null outs", .status = 1,
         .message = "parameter \"f\" of shader \"outs\" is float; a string value cannot be converted"},
        {.name = "testshade_bad_typed_value", .command = "{testshade} --param:type=float f abc x", .status = 2,
         .message = "\"abc\" is not a number"},
        {.name = "testshade_triple_from_a_list", .files = {{"outs.osl", [] { return std::string(kOutputs); }}},
         .command = "{oslc} -q outs.osl && {testshade} --param C 1,0,0.5 --print -o Co null outs", .status = 0,
         .message = "Co : 1 0 0.5"},
        {.name = "testshade_int_for_a_float", .files = {{"outs.osl", [] { return std::string(kOutputs); }}},
         .command = "{oslc} -q outs.osl && {testshade} --param f 3 --print -o fo null outs", .status = 0,
         .message = "fo : 3"},
        {.name = "testshade_huge_array",
         .files = {{"huge.osl",
                    [] { return std::string("shader huge(output float o = 0) { float a[2000000000]; a[7] = 1; o = a[7]; }\n"); }}},
         .command = "{oslc} -q huge.osl && {testshade} -o o null huge", .status = 1, .message = "does not fit"},
        {.name = "testshade_help", .command = "{testshade} --help", .status = 0, .message = "Usage:"},
        {.name = "testshade_uv_scale_not_numbers", .command = "{testshade} --scaleuv two 2 x", .status = 2,
         .message = "--scaleuv needs two numbers"},
        {.name = "testshade_option_without_value", .command = "{testshade} --options lazyglobals x", .status = 2,
         .message = "takes name=value pairs"},
        {.name = "testshade_unknown_option", .command = "{testshade} --frobnicate x", .status = 2,
         .message = "unknown option \"--frobnicate\""},
        {.name = "testshade_unknown_param_type", .command = "{testshade} --param:type=colour C 1 x", .status = 2,
         .message = "unknown type \"colour\""},
        // Printing on several threads prints every point once.
        {.name = "testshade_print_on_threads", .files = {{"outs.osl", [] { return std::string(kOutputs); }}},
         .command = "{oslc} -q outs.osl && {testshade} -g 1 3 -t 3 --param f 3 --print -o fo null outs"
                    " | grep -c 'fo : 3' | grep -x 3",
         .status = 0, .message = "3"},

        // zosl.
        {.name = "zosl_info_of_deep_input", .files = {{"flat.osl", [] { return flat("+", 50000); }}},
         .command = "{zosl} info flat.osl >/dev/null", .status = 1, .message = "nesting too deep"},
        {.name = "zosl_render_number_out_of_range",
         .files = {{"scene.json", [] { return std::string(R"({"objects":[],"x":1e999})"); }}},
         .command = "{zosl} render scene.json -o out.png", .status = 2, .message = "number overflow"},
        {.name = "zosl_render_into_a_missing_folder",
         .files = {{"scene.json", [] { return std::string(R"({"camera":{"resolution":[4,4]},"objects":[]})"); }}},
         .command = "{zosl} render scene.json -o nowhere/out.png", .status = 1,
         .message = "cannot write 'nowhere/out.png': the folder 'nowhere' does not exist"},
        {.name = "zosl_render_missing_bitmap",
         .files = {{"scene.json", [] { return std::string(R"({"camera":{"resolution":[4,4]},"objects":[
             {"shape":"sphere","material":{"class":"diffuse","color":{"map":"Bitmap","filename":"missing.png"}}}]})"); }}},
         .command = "{zosl} render scene.json -o out.png && test -s out.png", .status = 0,
         .message = "warning: scene.json: objects[0].material.color (Bitmap): image file not found:"},
        // zosl edit refuses before it serves anything (a server would never
        // return: the time limit turns that into a failure).
        {.name = "zosl_edit_bad_json", .files = {{"scene.json", [] { return std::string(R"({"objects": [,]})"); }}},
         .command = "timeout 30 {zosl} edit scene.json", .status = 2, .message = "scene.json:1:14: invalid JSON",
         .absent = "http://"},
        {.name = "zosl_edit_scene_without_osl",
         .files = {{"scene.json",
                    [] { return std::string(R"({"objects": [{"shape": "sphere", "material": {"class": "diffuse"}}]})"); }}},
         .command = "timeout 30 {zosl} edit scene.json", .status = 2,
         .message = "the scene has no OSL material or texture map", .absent = "http://"},
        {.name = "zosl_edit_object_of_a_shader", .files = {{"flat.osl", [] { return flat("+", 2); }}},
         .command = "timeout 30 {zosl} edit flat.osl --object flat", .status = 2,
         .message = "--object names an object of a scene file", .absent = "http://"},
        {.name = "zosl_script_help", .command = "{zosl} script --help", .status = 0, .message = "--time-limit"},
        {.name = "zosl_script_without_end",
         .files = {{"loop.lua", [] { return std::string("while true do end\n"); }}},
         .command = "{zosl} script --time-limit 0.3 loop.lua", .status = 1, .message = "time limit reached"},
        {.name = "zosl_script_out_of_memory",
         .files = {{"hog.lua", [] { return std::string("t = {}\nwhile true do t[#t + 1] = {} end\n"); }}},
         .command = "{zosl} script --memory-limit 32 hog.lua", .status = 1, .message = "more than its 32 MB"},
        {.name = "zosl_script_nan_colour",
         .files = {{"nan.lua", [] { return std::string("local c = zosl.create('Checker')\nc.color1 = zosl.Color(0/0, 0, 0)\n"); }}},
         .command = "{zosl} script nan.lua", .status = 1, .message = "finite number"},
        {.name = "zosl_script_infinite_float",
         .files = {{"inf.lua", [] { return std::string("local t = zosl.create('ZephraOSLTex')\nt.clamping_limit = 1/0\n"); }}},
         .command = "{zosl} script inf.lua", .status = 1, .message = "is not a value it can take"},
        {.name = "zosl_script_output_index_out_of_range",
         .files = {{"one.osl", [] { return std::string(kOneOutput); }},
                   {"select.lua", [] { return selectingScript("t.color_output = 2"); }}},
         .command = "{zosl} script select.lua", .status = 1,
         .message = "parameter 'color_output': not a value it can take"},
        {.name = "zosl_script_unknown_output_name",
         .files = {{"one.osl", [] { return std::string(kOneOutput); }},
                   {"select.lua", [] { return selectingScript("t.alpha_output_value = 'Cout'"); }}},
         .command = "{zosl} script select.lua", .status = 1,
         .message = "parameter 'alpha_output_value': not a value it can take"},
        {.name = "zosl_script_tweak_numbered_at_the_int_limit",
         .files = {{"one.osl", [] { return std::string(kOneOutput); }},
                   {"select.lua", [] { return selectingScript("t:getTweak(-2147483648)"); }}},
         .command = "{zosl} script select.lua", .status = 1, .message = "'tweak': tweak not found"},
        {.name = "zosl_script_output_selected_by_index",
         .files = {{"one.osl", [] { return std::string(kOneOutput); }},
                   {"select.lua", [] { return selectingScript("t.color_output = 0"); }}},
         .command = "{zosl} script select.lua", .status = 0, .message = "selected\t0\tNone"},
        {.name = "zosl_script_output_selected_by_name",
         .files = {{"one.osl", [] { return std::string(kOneOutput); }},
                   {"select.lua", [] { return selectingScript("t.color_output = 0\nt.color_output_value = 'Cout'"); }}},
         .command = "{zosl} script select.lua", .status = 0, .message = "selected\t1\tCout"},
        {.name = "zosl_unknown_command", .command = "{zosl} frobnicate", .status = 2, .message = "unknown command"},
        {.name = "zosl_help", .command = "{zosl} --help", .status = 0, .message = "usage: zosl"},
        {.name = "zosl_version", .command = "{zosl} --version", .status = 0, .message = "zosl 0."},
    };
}

// The fixture adds nothing; each test takes its Case from GetParam.
class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, ClearMessageAndStatus) {
    const Case& c = GetParam();
    // Each case gets its own folder, so a file left by one case cannot satisfy another.
    const fs::path dir = testScratchDir();
    // The files are written in binary mode so binaryNoise's bytes are not altered. The temporary
    // stream is flushed and closed at the end of the statement, before the command runs.
    for (const auto& [name, text] : c.files) std::ofstream(dir / name, std::ios::binary) << text();
    const CommandRun r = run(dir, c.command);
    // The crash check is separate from the status check, so a crash is named as such and shown
    // with the program's output.
    EXPECT_NE(r.status, -1) << "crashed:\n" << r.output;
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in:\n" << r.output;
    // An empty absent skips the check; otherwise find("") would always match and the check would
    // always fail.
    if (!c.absent.empty()) {
        EXPECT_EQ(r.output.find(c.absent), std::string::npos) << "unexpected \"" << c.absent << "\" in:\n" << r.output;
    }
    // The checks are EXPECTs, which do not return, so the folder is removed even when a check
    // fails.
    fs::remove_all(dir);
}

// ValuesIn runs each Case from cases() as its own test. The lambda names it after Case::name, for
// example Programs/BadInput.ClearMessageAndStatus/oslc_flat_sum.
INSTANTIATE_TEST_SUITE_P(Programs, BadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Compiler errors stop after a bounded number, whatever the input.
TEST(BadInputLimits, ABinaryFileGivesABoundedNumberOfErrors) {
    const fs::path dir = testScratchDir();
    std::ofstream(dir / "noise.osl", std::ios::binary) << binaryNoise();
    const CommandRun r = run(dir, "{oslc} noise.osl");
    size_t lines = 0;
    // This counts occurrences of "error" anywhere in the output, not lines, so a line that holds
    // the word twice counts twice and the bound is only tighter.
    for (size_t at = 0; (at = r.output.find("error", at)) != std::string::npos; ++at) ++lines;
    // Together with the oslc_binary_file case, which expects "too many errors", this shows the
    // compiler gives up long before reporting on all 20000 random bytes.
    EXPECT_LE(lines, 25u) << r.output;
    fs::remove_all(dir);
}

} // namespace
