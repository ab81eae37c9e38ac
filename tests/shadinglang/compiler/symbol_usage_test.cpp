// What the object code records about symbol use: derivative hints and the
// read/write ranges, widened over loops.
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>

#include <set>
#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oso.h"

namespace {

class Quiet : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { text += msg + "\n"; }
    std::string text;
};

OSL::oso::Shader compileShader(const std::string& src, const std::vector<std::string>& options = {}) {
    Quiet eh;
    OSL::OSLCompiler c(&eh);
    std::string oso;
    OSL::oso::Shader shader;
    EXPECT_TRUE(c.compile_buffer(src, oso, options, "", "test.osl")) << eh.text;
    std::string err;
    EXPECT_TRUE(OSL::oso::read(oso, shader, err)) << err;
    return shader;
}

std::set<std::string> namedWithDerivs(const OSL::oso::Shader& s) {
    std::set<std::string> out;
    for (const auto& sym : s.symbols)
        if (sym.derivs && sym.kind != OSL::oso::SymbolKind::Temp) out.insert(sym.name);
    return out;
}

std::string argDerivs(const OSL::oso::Shader& s, const std::string& op) {
    for (const auto& in : s.ops) {
        if (in.opname != op) continue;
        std::string out;
        for (int a : in.argderivs) {
            if (!out.empty()) out += ',';
            out += std::to_string(a);
        }
        return out;
    }
    return "missing";
}

TEST(Derivatives, FollowDataBackFromWhereTheyAreTaken) {
    struct Case {
        const char* body;
        const char* op;
        const char* args;
        std::set<std::string> named;
    } cases[] = {
        // The texture filters over u, v; the name needs none of its own.
        {"string f = \"a.tx\", output color C = 0) { C = texture(f, u, v);", "texture", "2,3", {"u", "v"}},
        // A derivative of the result reaches back through the lookup, name included.
        {"string f = \"a.tx\", output color C = 0) { C = texture(f, u * 2, v); color d = Dx(C);", "Dx", "1",
         {"f", "C", "u", "v"}},
        // Explicit footprints take the place of the coordinates' derivatives.
        {"string f = \"a.tx\", output color C = 0) { C = texture(f, u, v, 0.1, 0, 0, 0.1);", "texture", "", {}},
        {"float s = 1, output float r = 0) { float x = s * P[0]; r = filterwidth(x);", "filterwidth", "1",
         {"s", "P", "x"}},
        // Only gabor noise filters; a name chosen at run time might be gabor.
        {"output float r = 0) { r = noise(\"perlin\", P);", "noise", "", {}},
        {"output float r = 0) { r = noise(\"gabor\", P, \"bandwidth\", 2.0);", "noise", "2", {"P"}},
        {"string n = \"gabor\", float per = 4, output float r = 0) { r = pnoise(n, u, v, per, per);", "pnoise",
         "2,3,4,5", {"u", "v", "per"}},
        {"output float r = 0) { float a = u; float b = v; r = a + b;", "add", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        OSL::oso::Shader s = compileShader(std::string("shader test(") + c.body + " }\n", {"-O0"});
        EXPECT_EQ(argDerivs(s, c.op), c.args);
        EXPECT_EQ(namedWithDerivs(s), c.named);
    }
}

TEST(Derivatives, ConstantsOnlyWhenTakenDirectly) {
    OSL::oso::Shader s = compileShader("shader test(output float r = 0) { r = Dx(2.0) + Dx(u * 3.0); }\n", {"-O0"});
    for (const auto& sym : s.symbols) {
        if (sym.kind != OSL::oso::SymbolKind::Const) continue;
        bool taken = !sym.fdefault.empty() && sym.fdefault[0] == 2.0f;
        EXPECT_EQ(sym.derivs, taken) << sym.name;
    }
}

// Ranges as [first, last] of reads and writes; loops are found in the code.
struct Loop {
    int op, begin, end;
};

Loop onlyLoop(const OSL::oso::Shader& s) {
    for (int i = 0; i < int(s.ops.size()); ++i) {
        const auto& in = s.ops[i];
        if (in.opname == "for" || in.opname == "while" || in.opname == "dowhile")
            return {i, in.jumps.front(), *std::max_element(in.jumps.begin(), in.jumps.end()) - 1};
    }
    ADD_FAILURE() << "no loop";
    return {0, 0, 0};
}

TEST(Ranges, ValuesCarriedAcrossIterationsLiveForTheWholeLoop) {
    const char* loops[] = {
        "for (int i = 0; i < 4; i++) { if (i > 1) acc += k; k = i * 2; }",
        "int i = 0; while (i < 4) { if (i > 1) acc += k; k = i * 2; i++; }",
        "int i = 0; do { if (i > 1) acc += k; k = i * 2; i++; } while (i < 4);",
    };
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        OSL::oso::Shader s = compileShader(
            std::string("shader test(output float r = 0) { float acc = 0; float k = 0; ") + loop + " r = acc; }\n",
            {"-O0"});
        Loop l = onlyLoop(s);
        const auto& k = s.symbols[s.findSymbol("k")];
        const auto& acc = s.symbols[s.findSymbol("acc")];
        // k is read before it is written in each iteration: it must survive the whole loop.
        EXPECT_EQ(k.read.first, l.begin);
        EXPECT_EQ(k.read.last, l.end);
        EXPECT_LT(k.write.first, l.op);
        EXPECT_EQ(k.write.last, l.end);
        EXPECT_GT(acc.read.last, l.end);  // read once more after the loop
        EXPECT_EQ(acc.write.last, l.end);
        // The loop's condition lives from its first test to the loop's end.
        const auto& cond = s.symbols[s.ops[l.op].args[0]];
        EXPECT_EQ(cond.read.first, l.op);
        EXPECT_EQ(cond.write.first, l.op + 1);
        EXPECT_EQ(cond.write.last, l.end);
    }
}

TEST(Ranges, ConstantsAndCodeOutsideLoopsKeepTheirOwnPositions) {
    OSL::oso::Shader s = compileShader(
        "shader test(output float r = 0) { float a = u; for (int i = 0; i < 3; i++) r += 7.5; float b = a * 2; r += b; }\n",
        {"-O0"});
    Loop l = onlyLoop(s);
    for (const auto& sym : s.symbols) {
        if (sym.kind == OSL::oso::SymbolKind::Const && !sym.fdefault.empty() && sym.fdefault[0] == 7.5f) {
            EXPECT_GT(sym.read.first, l.begin);
            EXPECT_LT(sym.read.last, l.end);
        }
    }
    const auto& b = s.symbols[s.findSymbol("b")];
    EXPECT_GT(b.write.first, l.end);
    EXPECT_EQ(b.read.first, b.read.last);
}

}  // namespace
