// Language rules the corpus does not pin down on its own: which user function
// an operator or an overloaded call resolves to, what is refused with which
// message, and the closure values a shader may start from.
#include <gtest/gtest.h>

#include <OpenImageIO/errorhandler.h>

#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/query/oso.h"

namespace {

class CollectingHandler : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string& msg) override { messages.push_back(msg); }
    std::string all() const {
        std::string s;
        for (auto& m : messages) s += m + "\n";
        return s;
    }
    std::vector<std::string> messages;
};

struct Compiled {
    bool ok = false;
    OSL::oso::Shader shader;
    CollectingHandler eh;

    // Names of the user functions called, in the order of their calls.
    std::vector<std::string> calls() const {
        std::vector<std::string> names;
        for (auto& op : shader.ops)
            if (op.opname == "functioncall") names.push_back(shader.symbols[op.args.at(0)].sdefault.at(0));
        return names;
    }
    int count(const std::string& opname) const {
        int n = 0;
        for (auto& op : shader.ops) n += op.opname == opname;
        return n;
    }
};

Compiled compile(const std::string& src) {
    Compiled c;
    OSL::OSLCompiler oslc(&c.eh);
    std::string oso;
    c.ok = oslc.compile_buffer(src, oso, {}, "", "test.osl");
    if (c.ok) {
        std::string err;
        EXPECT_TRUE(OSL::oso::read(oso, c.shader, err)) << err;
    }
    return c;
}

const char* kPair =
    "struct pair { float a; float b; };\n"
    "pair __operator__add__ (pair x, pair y) { return pair(x.a + y.a, x.b + y.b); }\n"
    "pair __operator__mul__ (pair x, float s) { return pair(x.a * s, x.b * s); }\n"
    "pair __operator__neg__ (pair x) { return pair(-x.a, -x.b); }\n"
    "int __operator__eq__ (pair x, pair y) { return x.a == y.a && x.b == y.b; }\n";

TEST(OperatorOverloading, StructOperandsCallTheUserFunctionOfTheirTypes) {
    struct Case {
        const char* body;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"pair r = p + p;", {"__operator__add__"}},
        {"pair r = p * 2;", {"__operator__mul__"}},  // the int converts to the float parameter
        {"pair r = -p;", {"__operator__neg__"}},
        {"int same = p == p;", {"__operator__eq__"}},
        {"pair r = p; r += p;", {"__operator__add__"}},
        {"pair r = -(p + p) * 0.5;", {"__operator__add__", "__operator__neg__", "__operator__mul__"}},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string(kPair) + "shader t() { pair p = pair(1, 2); " + c.body + " }\n");
        ASSERT_TRUE(r.ok) << c.body << "\n" << r.eh.all();
        EXPECT_EQ(r.calls(), c.calls) << c.body;
    }
}

TEST(OperatorOverloading, BuiltInTypesKeepTheirOperatorsUnlessOverloadedExactly) {
    // An overload for (color, color) leaves float + float alone and int + int
    // too, though an int converts to a float.
    Compiled r = compile("color __operator__add__ (color x, color y) { return x - y; }\n"
                         "shader t(output color c = 0, output float f = 0) { c = c + color(1); f = f + 1.0; int i = 1 + 2; }\n");
    ASSERT_TRUE(r.ok) << r.eh.all();
    EXPECT_EQ(r.calls(), std::vector<std::string>{"__operator__add__"});
    EXPECT_EQ(r.count("sub"), 1);  // the overload's body
}

TEST(OperatorOverloading, MissingOrMismatchedOverloadsAreErrors) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"pair r = p - p;", "test.osl:7: error: Not allowed: 'struct pair - struct pair'"},
        {"pair r = p * p;", "test.osl:7: error: No matching function call to '__operator__mul__ (struct pair, struct pair)'"},
        {"pair r = p + 1;", "test.osl:7: error: No matching function call to '__operator__add__ (struct pair, int)'"},
        {"int n = !p;", "test.osl:7: error: can't apply '!' to a struct pair"},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string(kPair) + "shader t() { pair p = pair(1, 2);\n " + c.body + " }\n");
        EXPECT_FALSE(r.ok) << c.body;
        ASSERT_FALSE(r.eh.messages.empty()) << c.body;
        EXPECT_EQ(r.eh.messages[0], c.message) << c.body;
    }
}

TEST(OperatorOverloading, AnOverloadsBodyUsesTheBuiltInOperator) {
    // float + float inside the float overload must not call itself.
    Compiled r = compile("float __operator__add__ (float x, float y) { return x + y + 1; }\n"
                         "shader t(output float f = 0) { f = f + 2.0; }\n");
    ASSERT_TRUE(r.ok) << r.eh.all();
    EXPECT_EQ(r.calls(), std::vector<std::string>{"__operator__add__"});
    EXPECT_EQ(r.count("add"), 2);
}

TEST(Overloads, ConversionCostAndRedefinitionDecide) {
    struct Case {
        const char* decls;
        const char* call;
        const char* chosen;  // printed by the chosen function
    };
    const Case cases[] = {
        // point to vector is closer than point to colour
        {"void f(int a, float b, color c) { printf(\"color\"); }\n"
         "void f(float a, int b, vector c) { printf(\"vector\"); }\n",
         "f(1, 1, point(0));", "vector"},
        // an int argument prefers an int parameter to a float one
        {"void f(float a) { printf(\"float\"); }\nvoid f(int a) { printf(\"int\"); }\n", "f(1);", "int"},
        // the later of two bodies with one signature counts
        {"void f(int a) { printf(\"first\"); }\nvoid f(int a) { printf(\"second\"); }\n", "f(1);", "second"},
        // a braced list goes to the struct it can build
        {"struct A { float x; };\nstruct B { float x; color c; };\n"
         "void f(A a) { printf(\"A\"); }\nvoid f(B b) { printf(\"B\"); }\n",
         "f({1, {1, 2, 3}});", "B"},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string(c.decls) + "shader t() { " + c.call + " }\n");
        ASSERT_TRUE(r.ok) << c.call << "\n" << r.eh.all();
        bool found = false;
        for (auto& s : r.shader.symbols)
            found |= !s.sdefault.empty() && s.sdefault[0] == c.chosen;
        EXPECT_TRUE(found) << c.call << " should call the " << c.chosen << " version";
    }
}

TEST(Overloads, FunctionsSeeOnlyWhatIsDeclaredBeforeThem) {
    Compiled r = compile("int g() { return 1; }\n"
                         "int early() { return g(); }\n"
                         "int g() { return 2; }\n"
                         "shader t(output int a = 0, output int b = 0) { a = early(); b = g(); }\n");
    ASSERT_TRUE(r.ok) << r.eh.all();
    ASSERT_EQ(r.eh.messages.size(), 3u) << r.eh.all();
    EXPECT_EQ(r.eh.messages[0], "test.osl:3: warning: Function 'int g ()' redefined in the same scope");
    // early() returns the first g's 1, the shader's own call the second g's 2
    std::vector<int> returned;
    for (auto& op : r.shader.ops)
        if (op.opname == "assign" && r.shader.symbols[op.args[1]].idefault.size() == 1)
            returned.push_back(r.shader.symbols[op.args[1]].idefault[0]);
    EXPECT_EQ(returned, (std::vector<int>{1, 2}));
}

TEST(Closures, ZeroClearsAClosureAndNothingElseConverts) {
    Compiled ok = compile("surface t(output closure color Cout = 0, closure color cp = 0.0) {\n"
                          "  closure color c = 0;\n  c = 0;\n  Ci = 0;\n  Cout = c + cp;\n}\n");
    EXPECT_TRUE(ok.ok) << ok.eh.all();
    EXPECT_TRUE(ok.eh.messages.empty()) << ok.eh.all();

    Compiled bad = compile("surface t() {\n  closure color c = 1;\n  c = 0.5;\n  Ci = color(0);\n}\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.eh.all(), "test.osl:2: error: Cannot assign closure color c = int\n"
                            "test.osl:3: error: Cannot assign closure color c = float\n"
                            "test.osl:4: error: Cannot assign closure color Ci = color\n");
}

// Forms real node libraries use that the language allows.
TEST(ValidCode, IsAccepted) {
    const char* bodies[] = {
        // a unary operator applies to the value of an assignment
        "float x; matrix m = 1; +m[2][0] = 2; float y = -x = 3; y = !x = 0; y = ~(int)(x = 1);",
        // a closure of any declared type is a closure color
        "closure float cf = 0; closure vector cv = diffuse(N); closure point cp; Ci = cv + cf;",
        // the physically based closures, with optional controls after the arguments
        "Ci = dielectric_bsdf(N, dPdu, color(1), color(1), 0.1, 0.2, 1.5, \"ggx\", \"thinfilm_thickness\", 300.0)"
        " + conductor_bsdf(N, dPdu, 0.1, 0.1, color(0.2), color(3), \"ggx\")"
        " + generalized_schlick_bsdf(N, dPdu, color(1), color(0), 0.2, 0.2, color(0.04), color(1), 5.0, \"ggx\")"
        " + layer(sheen_bsdf(N, color(1), 0.3), oren_nayar_diffuse_bsdf(N, color(0.5), 0.2))"
        " + oren_nayar_diffuse_bsdf(N, color(0.5), 0.2, 1) + burley_diffuse_bsdf(N, color(0.5), 0.4)"
        " + translucent_bsdf(N, color(0.5)) + transparent_bsdf() + uniform_edf(color(2))"
        " + subsurface_bssrdf(N, color(0.8), 1.0, color(0.5, 0.2, 0.1), 0.0)"
        " + anisotropic_vdf(color(0.5), color(1), 0.3) + medium_vdf(color(0.5), 1.0, color(0.9), 0.0, 1.33, 1)"
        " + isotropic() + henyey_greenstein(0.4) + absorption() + holdout() + debug(\"aov\");",
        "color ior, k; artistic_ior(color(0.9, 0.6, 0.3), color(0.5), ior, k);",
        "int r = iscameraray() + isdiffuseray() + isglossyray() + isshadowray();",
    };
    for (const char* body : bodies) {
        Compiled r = compile(std::string("surface t() { ") + body + " }\n");
        EXPECT_TRUE(r.ok) << body << "\n" << r.eh.all();
        EXPECT_TRUE(r.eh.messages.empty()) << body << "\n" << r.eh.all();
    }
    Compiled wire = compile("#include \"oslutil.h\"\n"
                            "shader t(output float a = 0, output float b = 0) { a = wireframe(); b = wireframe(\"triangle\", 2, 0); }\n");
    EXPECT_TRUE(wire.ok) << wire.eh.all();
}

// The closures keep the names and argument order the renderer registers
// them by, and the standard ones get theirs.
TEST(Closures, CallsNameTheirClosureAndPassTheArgumentsInOrder) {
    Compiled r = compile("surface t() { Ci = layer(sheen_bsdf(N, color(1), 0.3), orennayar(N, 0.5))"
                         " + zephra_blinn(N, 0.5, 0.1, 0.2, \"subdivs\", 4); }\n");
    ASSERT_TRUE(r.ok) << r.eh.all();
    std::vector<std::vector<std::string>> closures;
    for (auto& op : r.shader.ops) {
        if (op.opname != "closure") continue;
        std::vector<std::string> types;
        for (size_t k = 1; k < op.args.size(); ++k) {
            const auto& sym = r.shader.symbols[op.args[k]];
            types.push_back(k == 1 ? sym.sdefault.at(0) : sym.type.str());
        }
        closures.push_back(types);
    }
    const std::vector<std::vector<std::string>> expected = {
        {"sheen_bsdf", "normal", "color", "float"},
        {"orennayar", "normal", "float"},
        {"layer", "closure color", "closure color"},
        {"zephra_blinn", "normal", "float", "float", "float", "string", "int"},
    };
    EXPECT_EQ(closures, expected);
}

// Which form of a generic built-in is chosen, and how its arguments convert.
TEST(GenericCalls, TheResultTypeAndArgumentConversionsAreThoseNeeded) {
    struct Case {
        const char* body;
        const char* op;
        std::vector<std::string> types;  // of the instruction's arguments, result first
    };
    const Case cases[] = {
        {"point p = noise(P);", "noise", {"vector", "point"}},
        {"normal n = cellnoise(P);", "cellnoise", {"vector", "point"}},
        {"color c = noise(P);", "noise", {"color", "point"}},
        {"float f = noise(P);", "noise", {"float", "point"}},
        {"point p = noise(\"perlin\", P, 1);", "noise", {"vector", "string", "point", "float"}},
        {"float f = noise(\"simplex\", 1, 2);", "noise", {"float", "string", "float", "float"}},
        {"float f = noise(\"gabor\", P, \"bandwidth\", 2);", "noise", {"float", "string", "point", "string", "int"}},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string("shader t() { ") + c.body + " }\n");
        ASSERT_TRUE(r.ok) << c.body << "\n" << r.eh.all();
        const OSL::oso::Instruction* found = nullptr;
        for (auto& op : r.shader.ops)
            if (op.opname == c.op) found = &op;
        ASSERT_NE(found, nullptr) << c.body;
        std::vector<std::string> types;
        for (int a : found->args) types.push_back(r.shader.symbols[a].type.str());
        EXPECT_EQ(types, c.types) << c.body;
    }
}

// Messages whose wording and order scripts compare.
TEST(Diagnostics, FollowUpsAndLaterChecks) {
    struct Case {
        const char* body;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        // an initialisation reads as an assignment, except for a struct
        {"int i = \"s\";", {"test.osl:2: error: Cannot assign int i = string"}},
        // a value without a type is "unknown"; a failed call still has a type
        {"float y = nosuch;",
         {"test.osl:2: error: 'nosuch' was not declared in this scope", "test.osl:2: error: Cannot assign float y = unknown"}},
        {"float y = \"a\" * 2;",
         {"test.osl:2: error: Not allowed: 'string * int'", "test.osl:2: error: Cannot assign float y = unknown"}},
        {"float y = f[0];", {"test.osl:2: error: indexing into non-array or non-component type"}},
        // writing a parameter is checked only once everything type-checks
        {"k = 1;", {"test.osl:2: error: cannot write to non-output parameter \"k\""}},
        {"k = 1;\n  float y = \"a\" * 2;",
         {"test.osl:3: error: Not allowed: 'string * int'", "test.osl:3: error: Cannot assign float y = unknown"}},
    };
    for (const Case& c : cases) {
        Compiled r = compile(std::string("shader t(float k = 0, float f = 1) {\n  ") + c.body + "\n}\n");
        EXPECT_FALSE(r.ok) << c.body;
        EXPECT_EQ(r.eh.messages, c.messages) << c.body;
    }
}

}  // namespace

namespace {

// A parameter default made by another kind of triple's constructor is
// converted by init code, so it has no listed value of its own.
TEST(ParameterDefaults, AnotherTriplesConstructorIsInitCode) {
    Compiled r = compile("shader t(vector V = point(1, 2, 3), color C = color(1, 2, 3), point Q = 0.5) { }\n");
    ASSERT_TRUE(r.ok) << r.eh.all();
    for (auto& s : r.shader.symbols) {
        if (s.name == "V") {
            EXPECT_TRUE(s.initexpr);
        } else if (s.name == "C" || s.name == "Q") {
            EXPECT_FALSE(s.initexpr) << s.name;
        }
    }
}

}  // namespace
