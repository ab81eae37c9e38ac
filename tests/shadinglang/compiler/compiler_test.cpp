// The compile API, diagnostics, and the object code of small shaders.
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oso.h"
#include "shadinglang/query/oslquery.h"

namespace fs = std::filesystem;

namespace {

// One reported diagnostic: its severity code, which the tests compare against 0x20000 and 0x30000,
// and its formatted text.
struct Message {
    int code;
    std::string text;
};

// Stores messages in the order they were reported, so tests can check the order and the severity
// of each.
class CollectingHandler : public OIIO::ErrorHandler {
public:
    void operator()(int code, const std::string& msg) override { messages.push_back({code, msg}); }
    std::vector<Message> messages;
};

// A fresh temporary folder for each instance, named from the process id and a counter shared by
// all instances, so two ScratchDirs in one run never share a path.
class ScratchDir {
public:
    ScratchDir() {
        path = fs::temp_directory_path() / ("zosl_compiler_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path);
    }
    // Removes the folder and everything written into it.
    ~ScratchDir() { fs::remove_all(path); }
    // Creates any parent folders first, so names like "inc/helpers.h" work. The temporary ofstream
    // is closed at the end of its statement, so the file is complete before its path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        fs::path p = path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p.string();
    }
    fs::path path;
    static inline int counter = 0;
};

// Compiles source text in memory and reads the object code back.
bool compileText(const std::string& src, OSL::oso::Shader& shader, CollectingHandler& eh,
                 std::vector<std::string> options = {}) {
    // On a failed compile this returns false and leaves shader untouched. On success a failed read
    // is only a non-fatal expectation that prints the object text, and true is still returned.
    OSL::OSLCompiler c(&eh);
    std::string oso;
    if (!c.compile_buffer(src, oso, options, "", "test.osl")) return false;
    std::string err;
    EXPECT_TRUE(OSL::oso::read(oso, shader, err)) << err << "\n" << oso;
    return true;
}

// A missing name fails the expectation and returns a shared empty Symbol, so later field checks
// compare against defaults instead of indexing out of range.
const OSL::oso::Symbol& sym(const OSL::oso::Shader& s, const std::string& name) {
    static OSL::oso::Symbol none;
    int i = s.findSymbol(name);
    EXPECT_GE(i, 0) << name;
    return i >= 0 ? s.symbols[i] : none;
}

}  // namespace

TEST(CompileApi, RequestLeavesObjectCodeInMemoryNamedAfterTheShader) {
    ScratchDir dir;
    std::string src = dir.write("checker.osl", "shader Checker(float scale = 2, output color Cout = 0) { Cout = scale; }\n");
    CollectingHandler eh;
    OSL::OSLCompileRequest req;
    req.source = src;
    req.stdoslpath = OSL::OSLCompiler::default_stdosl_path();
    req.options = {"-D__ZEPHRA_OSL__=110", "-O2", "-I" + dir.path.string()};
    req.errhandler = &eh;
    // Pairs create with destroy as the deleter, so the compiler is released through the API's own
    // function.
    std::unique_ptr<OSL::OSLCompiler, void (*)(OSL::OSLCompiler*)> c(OSL::OSLCompiler::create(), OSL::OSLCompiler::destroy);
    // Before any compile there is no in-memory output.
    EXPECT_EQ(c->output_size(), OSL::OSLCompiler::kNoOutput);
    ASSERT_TRUE(c->compile(req));
    EXPECT_TRUE(eh.messages.empty());
    uint32_t size = c->output_size();
    ASSERT_NE(size, OSL::OSLCompiler::kNoOutput);
    // The buffer is sized from output_size, and copy_output must report that it copied every byte.
    std::string buf(size, '\0');
    EXPECT_EQ(c->copy_output(buf.data(), buf.size()), size);
    // The output name comes from the shader's name "Checker", not the file name "checker", and is
    // placed in the source's folder.
    EXPECT_EQ((dir.path / "Checker.oso").string(), c->output_filename());
    EXPECT_FALSE(fs::exists(dir.path / "Checker.oso"));  // nothing written to disk

    OSL::OSLQuery q;
    ASSERT_TRUE(q.load(buf));
    EXPECT_EQ(q.shadername(), "Checker");
    ASSERT_EQ(q.nparams(), 2u);
    EXPECT_FLOAT_EQ(q.getparam(0)->fdefault[0], 2.0f);
    EXPECT_TRUE(q.getparam(1)->isoutput);
}

// Neither a failed compile nor a compile written to a file with -o leaves output in memory, and
// copying from an empty output yields zero bytes.
TEST(CompileApi, FailedOrFileCompilesHaveNoInMemoryOutput) {
    ScratchDir dir;
    CollectingHandler eh;
    OSL::OSLCompiler c(&eh);
    OSL::OSLCompileRequest req;
    req.source = dir.write("bad.osl", "shader bad() { undefined_thing = 1; }\n");
    req.errhandler = &eh;
    EXPECT_FALSE(c.compile(req));
    EXPECT_EQ(c.output_size(), 0xffffffffu);
    char byte = 'x';
    EXPECT_EQ(c.copy_output(&byte, 1), 0u);

    std::string good = dir.write("good.osl", "surface good() {}\n");
    std::string out = (dir.path / "out.oso").string();
    ASSERT_TRUE(c.compile(good, {"-o", out}));
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(c.output_size(), 0xffffffffu);
}

// The warning comes first and is reported, yet the compile still fails because of the two errors
// that follow in source order. Each message is formatted as "file:line: severity: text".
TEST(Diagnostics, SeveralErrorsAndWarningsWithSeverityAndPosition) {
    CollectingHandler eh;
    OSL::oso::Shader s;
    EXPECT_FALSE(compileText("shader t()\n{\n  int i = 1.5;\n  nothere = 1;\n  color c = \"x\";\n}\n", s, eh));
    ASSERT_EQ(eh.messages.size(), 3u);
    EXPECT_EQ(eh.messages[0].code, 0x20000);
    EXPECT_EQ(eh.messages[0].text, "test.osl:3: warning: Assignment may lose precision: int i = float");
    EXPECT_EQ(eh.messages[1].code, 0x30000);
    EXPECT_EQ(eh.messages[1].text, "test.osl:4: error: 'nothere' was not declared in this scope");
    EXPECT_EQ(eh.messages[2].text, "test.osl:5: error: Cannot assign color c = string");
}

TEST(Diagnostics, IncludedFilesAndDefinesKeepTheirPositions) {
    ScratchDir dir;
    dir.write("inc/helpers.h", "float twice(float x)\n{\n  return x * 2;\n}\nfloat broken() { return nope; }\n");
    std::string src = dir.write("main.osl", "#include \"helpers.h\"\n#if SCALE > 1\nshader s(float a = twice(SCALE)) {}\n#endif\n");
    CollectingHandler eh;
    OSL::OSLCompiler c(&eh);
    EXPECT_FALSE(c.compile(src, {"-I" + (dir.path / "inc").string(), "-DSCALE=3", "-o", (dir.path / "s.oso").string()}));
    ASSERT_FALSE(eh.messages.empty());
    EXPECT_EQ(eh.messages[0].text, (dir.path / "inc/helpers.h").string() + ":5: error: 'nope' was not declared in this scope");
}

// Each bad source must fail with at least one message, and every message must carry the error
// code, not the warning code.
TEST(Diagnostics, BadInputIsReportedNeverCrashes) {
    const char* sources[] = {
        "shader t( { ",
        "shader t() { \"unterminated }",
        "shader t() { float f = ((((((((((1)))))))))); int x = f[2][3]; }",
        "float r(float x) { return r(x); } shader t() { float y = r(1); }",
        "shader t() { for (;;) { break } }",
        "struct S { S s; }; shader t() {}",
        "shader t(float a[] = {}) { a[0] = 1; }",
        "shader t() { matrix m = 1; m[0] = 2; m[0][0][0] = 1; }",
        "shader t(output closure color c = 0) { c = c * c; }",
        "#include \"does_not_exist.h\"\nshader t() {}",
        "shader t() { return 1; } shader u() {}",
        "\x01\x02 shader",
    };
    for (const char* src : sources) {
        CollectingHandler eh;
        OSL::oso::Shader s;
        EXPECT_FALSE(compileText(src, s, eh)) << src;
        ASSERT_FALSE(eh.messages.empty()) << src;
        for (auto& m : eh.messages) EXPECT_EQ(m.code, 0x30000) << m.text;
    }
}

TEST(Diagnostics, DeepNestingIsAnErrorNotAStackOverflow) {
    // 100000 nested parentheses around a single constant.
    std::string src = "shader t() { float f = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; }";
    CollectingHandler eh;
    OSL::oso::Shader s;
    EXPECT_FALSE(compileText(src, s, eh));
    EXPECT_FALSE(eh.messages.empty());
}

// Parameter defaults: constants are folded into the symbol table; anything
// needing the shading point becomes init code flagged %initexpr.
TEST(ObjectCode, ParameterDefaults) {
    CollectingHandler eh;
    OSL::oso::Shader s;
    ASSERT_TRUE(compileText(R"(
shader defaults(
    float q = 1.0 / 4,
    int neg = -2147483648,
    color c = color(1, 2, 3) * 0.5,
    point uv = point(u, v, 0),
    float arr[3] = { 1, 2, 3 },
    string name = "a" "b",
    matrix m = 2,
    output vector out = 1
        [[ string label = "Out", float range[2] = { 0, 1 } ]])
{ out = uv; })", s, eh)) << (eh.messages.empty() ? "" : eh.messages[0].text);
    // 1.0 / 4 is folded to the constant 0.25.
    EXPECT_EQ(sym(s, "q").fdefault, std::vector<float>{0.25f});
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in a C++ int.
    EXPECT_EQ(sym(s, "neg").idefault, std::vector<int>{-2147483647 - 1});
    EXPECT_EQ(sym(s, "c").fdefault, (std::vector<float>{0.5f, 1.0f, 1.5f}));
    // uv reads u and v, so it has no constant default and gets an init section under its own name.
    EXPECT_TRUE(sym(s, "uv").initexpr);
    ASSERT_NE(s.findSection("uv"), nullptr);
    EXPECT_EQ(sym(s, "arr").fdefault, (std::vector<float>{1, 2, 3}));
    // Adjacent string literals are joined into "ab".
    EXPECT_EQ(sym(s, "name").sdefault, std::vector<std::string>{"ab"});
    // A matrix built from 2 lists 2 as its first element and 0 as the next.
    EXPECT_EQ(sym(s, "m").fdefault[0], 2.0f);
    EXPECT_EQ(sym(s, "m").fdefault[1], 0.0f);
    const auto& out = sym(s, "out");
    ASSERT_EQ(out.metadata.size(), 2u);
    // The metadata keeps its declared order, so "range" is at index 1 after "label".
    EXPECT_EQ(out.metadata[1].name, "range");
    EXPECT_EQ(out.metadata[1].fvalues, (std::vector<float>{0, 1}));
}

TEST(ObjectCode, StructParametersAreFlattened) {
    CollectingHandler eh;
    OSL::oso::Shader s;
    ASSERT_TRUE(compileText("struct pair { float a; color b; };\n"
                            "shader t(pair p = { 1, color(2) }, output pair o = { 0, 0 }) { o = p; }\n", s, eh));
    // The struct parameter keeps its struct name, and each field becomes a separate symbol named
    // "p.a", "p.b" and so on.
    EXPECT_EQ(sym(s, "p").structname, "pair");
    EXPECT_EQ(sym(s, "p.a").fdefault, std::vector<float>{1});
    // A field symbol records its owner's name and its field index, so b, the second field, has
    // index 1.
    EXPECT_EQ(sym(s, "p.b").mystruct, "p");
    EXPECT_EQ(sym(s, "p.b").mystructfield, 1);
    EXPECT_EQ(sym(s, "o.b").kind, OSL::oso::SymbolKind::OutputParam);
}

// User functions are expanded in place: `functioncall` names the function and
// points past its body; an early return jumps there with `return`.
TEST(ObjectCode, FunctionsAreInlinedWithReturnJumps) {
    CollectingHandler eh;
    OSL::oso::Shader s;
    ASSERT_TRUE(compileText("float f(float x) { if (x > 0) return 1; return 2; }\n"
                            "shader t(float a = 0, output float r = 0) { r = f(a); }\n", s, eh));
    // The last functioncall and the last return are kept.
    int call = -1, ret = -1;
    for (size_t i = 0; i < s.ops.size(); ++i) {
        if (s.ops[i].opname == "functioncall") call = int(i);
        if (s.ops[i].opname == "return") ret = int(i);
    }
    ASSERT_GE(call, 0);
    ASSERT_GT(ret, call);
    // jumps[0] of functioncall is where the inlined body ends, and the early return must lie
    // before it.
    int end = s.ops[call].jumps.at(0);
    EXPECT_GT(end, ret);
    EXPECT_EQ(s.ops.back().opname, "end");
}

TEST(ObjectCode, ClosuresCarryNameAndKeywordArguments) {
    CollectingHandler eh;
    OSL::oso::Shader s;
    // The closure instruction's arguments are the result, the closure name, N, then the keyword
    // pairs "label"/"base" and "roughness"/r, seven in all.
    ASSERT_TRUE(compileText("surface t(float r = 0.2) { Ci = 0.5 * diffuse(N, \"label\", \"base\", \"roughness\", r); }\n", s, eh));
    const OSL::oso::Instruction* clo = nullptr;
    for (auto& op : s.ops)
        if (op.opname == "closure") clo = &op;
    ASSERT_NE(clo, nullptr);
    ASSERT_EQ(clo->args.size(), 7u);
    EXPECT_EQ(s.symbols[clo->args[1]].sdefault, std::vector<std::string>{"diffuse"});
    EXPECT_EQ(s.symbols[clo->args[2]].name, "N");
    EXPECT_EQ(s.symbols[clo->args[3]].sdefault, std::vector<std::string>{"label"});
    EXPECT_EQ(s.symbols[clo->args[6]].name, "r");
}

TEST(ObjectCode, LoopsRecordTheirSections) {
    CollectingHandler eh;
    OSL::oso::Shader s;
    ASSERT_TRUE(compileText("shader t(output float r = 0) { for (int i = 0; i < 4; ++i) r += i; }\n", s, eh));
    // The last "for" instruction is kept together with its index.
    const OSL::oso::Instruction* loop = nullptr;
    size_t at = 0;
    for (size_t i = 0; i < s.ops.size(); ++i)
        if (s.ops[i].opname == "for") loop = &s.ops[i], at = i;
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(loop->jumps.size(), 4u);
    // init, condition, body, step, end in that order
    EXPECT_GT(loop->jumps[0], int(at));
    EXPECT_LE(loop->jumps[0], loop->jumps[1]);
    EXPECT_LT(loop->jumps[1], loop->jumps[2]);
    EXPECT_LT(loop->jumps[2], loop->jumps[3]);
    // The final jump target must be an existing instruction index.
    EXPECT_LE(loop->jumps[3], int(s.ops.size()) - 1);
}
