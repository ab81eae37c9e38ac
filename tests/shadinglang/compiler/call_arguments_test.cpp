// What a call's arguments become: the caller's own symbols where the callee
// only reads them, copies where it writes them, and which optional arguments
// of a built-in are written. Also how string literals spell their characters.
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>

#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oso.h"

namespace {

// Keeps every message as one newline-terminated block of text, so tests can search all diagnostics
// with a single find.
class CollectingHandler : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { text += msg + "\n"; }
    std::string text;
};

// The result of one compile: the shader is read back only when compilation succeeded, otherwise it
// stays default-constructed and only ok and the messages matter.
struct Compiled {
    bool ok = false;
    OSL::oso::Shader shader;
    CollectingHandler eh;

    // Linear search that returns the index of the first symbol with this exact name, or -1 when
    // there is none.
    int symbol(const std::string& name) const {
        for (size_t i = 0; i < shader.symbols.size(); ++i)
            if (shader.symbols[i].name == name) return int(i);
        return -1;
    }
    // Instructions that write the named symbol.
    int writesOf(const std::string& name) const {
        // Counts each (instruction, argument slot) pair that names the symbol and is marked
        // written, so one instruction writing it in two slots counts twice.
        int s = symbol(name), n = 0;
        for (auto& op : shader.ops)
            for (size_t k = 0; k < op.args.size(); ++k) n += op.args[k] == s && op.argWritten(k);
        return n;
    }
    // Returns a pointer into shader.ops, valid only while this Compiled object lives; the first
    // instruction with that opname wins.
    const OSL::oso::Instruction* firstOp(const std::string& opname) const {
        for (auto& op : shader.ops)
            if (op.opname == opname) return &op;
        return nullptr;
    }
    // The name must be strictly longer than the suffix. For example, "_x" matches "f_x" but not a
    // symbol called just "_x".
    bool hasLocalNamed(const std::string& suffix) const {
        for (auto& s : shader.symbols)
            if (s.name.size() > suffix.size() && s.name.compare(s.name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    }
};

// -O0 turns off optimization, so the writes and copies the tests count are the ones code
// generation produced; a failed read of the object text is a non-fatal expectation.
Compiled compile(const std::string& src) {
    Compiled c;
    OSL::OSLCompiler oslc(&c.eh);
    std::string oso;
    c.ok = oslc.compile_buffer(src, oso, {"-O0"}, "", "test.osl");
    if (c.ok) {
        std::string err;
        EXPECT_TRUE(OSL::oso::read(oso, c.shader, err)) << err;
    }
    return c;
}

TEST(FunctionArguments, AnUnsizedArrayIsTheCallersArrayItself) {
    // A copy would be laid out before the caller's length is known.
    Compiled r = compile("void show (string n, float f[]) { printf(\"%s %d %g\\n\", n, arraylength(f), f[0]); }\n"
                         "shader t (float a[] = {0}) { show(\"a\", a); }\n");
    ASSERT_TRUE(r.ok) << r.eh.text;
    // No arraycopy shows that the parameter f was never filled from a.
    EXPECT_EQ(r.firstOp("arraycopy"), nullptr);
    const OSL::oso::Instruction* len = r.firstOp("arraylength");
    ASSERT_NE(len, nullptr);
    // Argument 0 of arraylength is its result, so argument 1 is the array measured, and it must be
    // the caller's symbol.
    EXPECT_EQ(r.shader.symbols[len->args.at(1)].name, "a");
    EXPECT_FALSE(r.hasLocalNamed("_f"));
    EXPECT_FALSE(r.hasLocalNamed("_n"));
}

// A function may not write an argument that is not an output itself; a
// built-in may, but then into the function's own copy.
TEST(FunctionArguments, ACalleeReadsTheCallersSymbolAndBuiltInsWriteACopy) {
    // Refused bodies must fail with the non-output message, Copied ones compile with a local
    // ending in "_x", and Shared ones compile with no such local.
    enum Binding { Refused, Copied, Shared };
    struct Case {
        const char* body;  // of `void f (float x)`
        Binding binding;
    };
    const Case cases[] = {
        {"x = 2;", Refused},
        {"x += 1;", Refused},
        {"set(x);", Refused},
        {"float c; sincos(0.5, x, c);", Copied},
        {"float c = texture(\"t.tx\", u, v, \"alpha\", x);", Copied},
        {"float c = texture(\"t.tx\", u, v, \"blur\", x);", Shared},
        {"printf(\"%g\\n\", x);", Shared},
        {"float c = sin(x) + x;", Shared},
        {"float c = take(x);", Shared},
    };
    // Each body becomes the body of f, which is called with the shader's local a and then copied
    // to r.
    for (const Case& c : cases) {
        Compiled r = compile(std::string("void set (output float o) { o = 1; }\n"
                                         "float take (float i) { return i * 2; }\n"
                                         "void f (float x) { ") +
                             c.body + " }\nshader t (output float r = 0) { float a = u; f(a); r = a; }\n");
        if (c.binding == Refused) {
            EXPECT_FALSE(r.ok) << c.body;
            EXPECT_NE(r.eh.text.find("cannot write to non-output parameter \"x\""), std::string::npos)
                << c.body << "\n" << r.eh.text;
            continue;
        }
        ASSERT_TRUE(r.ok) << c.body << "\n" << r.eh.text;
        // A second write to a would mean the callee's write reached the caller's variable.
        EXPECT_EQ(r.writesOf("a"), 1) << c.body;  // only its declaration
        EXPECT_EQ(r.hasLocalNamed("_x"), c.binding == Copied) << c.body;
    }
}

// argrw holds one letter per argument, result first: 'w' written, 'r' read. For the first case, f
// is written, "t.tx", u, v and "alpha" are read, a is written, "errormessage" is read and msg is
// written.
TEST(BuiltinOutputs, OptionalArgumentsWrittenByLookupsAndQueries) {
    struct Case {
        const char* call;
        const char* argrw;
    };
    const Case cases[] = {
        {"f = texture(\"t.tx\", u, v, \"alpha\", a, \"errormessage\", msg);", "wrrrrwrw"},
        {"f = texture(\"t.tx\", u, v, \"blur\", 0.1, \"missingalpha\", 0.5, \"alpha\", a);", "wrrrrrrrrw"},
        {"f = texture(\"t.tx\", u, v, 0.1, 0, 0, 0.1, \"alpha\", a);", "wrrrrrrrrw"},
        {"f = texture3d(\"t.tx\", P, \"alpha\", a);", "wrrrw"},
        {"color c = environment(\"t.tx\", I, \"errormessage\", msg);", "wrrrw"},
        {"n = pointcloud_search(\"p.ptc\", P, 1, 4, \"index\", idx, \"distance\", d);", "wrrrrrwrw"},
        {"n = pointcloud_search(\"p.ptc\", P, 1, 4, 1, \"index\", idx);", "wrrrrrrw"},
        {"n = pointcloud_get(\"p.ptc\", idx, 4, \"distance\", d, \"index\", idx2);", "wrrrrwrw"},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string("shader t (output float f = 0) {\n"
                                         "  float a = 0; string msg = \"\"; int n = 0;\n"
                                         "  int idx[4], idx2[4]; float d[4];\n  ") +
                             c.call + "\n  printf(\"%g %s %d %d %d %g\\n\", a, msg, n, idx, idx2, d);\n}\n");
        ASSERT_TRUE(r.ok) << c.call << "\n" << r.eh.text;
        const OSL::oso::Instruction* op = nullptr;
        // The last matching instruction is kept; the printf after the call matches none of these
        // names.
        for (auto& o : r.shader.ops)
            if (o.opname.find("texture") == 0 || o.opname == "environment" || o.opname.find("pointcloud") == 0) op = &o;
        ASSERT_NE(op, nullptr) << c.call;
        EXPECT_EQ(op->argrw, c.argrw) << c.call;
    }
}

// Each literal is printed with %s and must appear as the string value of a constant symbol.
TEST(StringLiterals, EscapesSpellTheirCharacters) {
    struct Case {
        const char* literal;  // as written in the source
        std::string value;
    };
    const Case cases[] = {
        {R"("\124\105\101 time")", "TEA time"},
        {R"("\x41\x4a!")", "AJ!"},
        {R"("\0101")", "\b1"},  // at most three octal digits
        {R"("a\?b\'c\"d\\e")", "a?b'c\"d\\e"},
        {R"("tab\there\n")", "tab\there\n"},
        {R"("cut\0here")", "cut"},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string("shader t () { printf(\"%s\", ") + c.literal + "); }\n");
        ASSERT_TRUE(r.ok) << c.literal << "\n" << r.eh.text;
        bool found = false;
        for (auto& s : r.shader.symbols)
            found |= s.kind == OSL::oso::SymbolKind::Const && !s.sdefault.empty() && s.sdefault[0] == c.value;
        EXPECT_TRUE(found) << c.literal;
    }
}

}  // namespace
