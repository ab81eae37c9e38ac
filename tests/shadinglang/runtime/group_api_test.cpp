// The group side of the shading system: groups from their text form and back,
// interactive values changed after the group is complete, layers run one by
// one, isconnected() answers, and values passed through an output parameter.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

namespace {

// out = a + b; conn = isconnected(a), downconn = isconnected(out).
const char* kAdd = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader add
param	float	a	1		%read{0,1} %write{2147483647,-1}
param	float	b	10		%read{0,0} %write{2147483647,-1}
oparam	float	out	0		%read{2,2} %write{0,0}
oparam	int	conn	0		%read{2147483647,-1} %write{1,1}
oparam	int	downconn	0		%read{2147483647,-1} %write{2,2}
code ___main___
	add		out a b 	%argrw{"wrr"}
	isconnected	conn a 	%argrw{"wr"}
	isconnected	downconn out 	%argrw{"wr"}
	end
)";

// Writes nothing to its output: whatever is connected into it passes on.
const char* kPassive = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader passive
oparam	float	val	-2		%read{2147483647,-1} %write{2147483647,-1}
oparam	int	ran	0		%read{2147483647,-1} %write{0,0}
const	int	$const1	1		%read{0,0} %write{2147483647,-1}
code ___main___
	assign		ran $const1 	%argrw{"wr"}
	end
)";

// Adds a string to a float: no instruction variant takes these types.
const char* kMistyped = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader mistyped
param	float	a	1		%read{0,0} %write{2147483647,-1}
param	string	s	"x"		%read{0,0} %write{2147483647,-1}
oparam	float	out	0		%read{2147483647,-1} %write{0,0}
code ___main___
	add		out a s 	%argrw{"wrr"}
	end
)";

const char* kArrays = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader arrays
param	float[3]	f	0 0 0		%read{2147483647,-1} %write{2147483647,-1}
param	string[2]	s	"" ""		%read{2147483647,-1} %write{2147483647,-1}
param	color	c	0 0 0		%read{2147483647,-1} %write{2147483647,-1}
code ___main___
	end
)";

// Writes the global P only when `set` is on.
const char* kMaybeGlobal = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader maybeglobal
param	int	set	0		%read{1,1} %write{2147483647,-1}
oparam	int	ran	0		%read{2147483647,-1} %write{0,0}
global	point	P	%read{2147483647,-1} %write{2,2}
const	int	$const1	1		%read{0,0} %write{2147483647,-1}
const	float	$const2	2		%read{2,2} %write{2147483647,-1}
code ___main___
	assign		ran $const1 	%argrw{"wr"}
	if		set 3 3 	%argrw{"r"}
	assign		P $const2 	%argrw{"wr"}
	end
)";

// Reads a local nobody wrote, builds a string per point, and may fail.
const char* kSloppy = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader sloppy
param	string	name	"a"		%read{1,1} %write{2147483647,-1}
param	int	fail	0		%read{3,3} %write{2147483647,-1}
oparam	float	out	1		%read{2147483647,-1} %write{0,0}
oparam	string	joined	""		%read{2147483647,-1} %write{2,2}
local	float	x	%read{0,0} %write{2147483647,-1}
temp	string	$tmp1	%read{2,2} %write{1,1}
const	string	$const1	"oops"		%read{4,4} %write{2147483647,-1}
code ___main___
	assign		out x 	%filename{"sloppy.osl"} %line{7} %argrw{"wr"}
	concat		$tmp1 name name 	%line{8} %argrw{"wrr"}
	assign		joined $tmp1 	%line{8} %argrw{"wr"}
	if		fail 5 5 	%line{9} %argrw{"r"}
	error		$const1 	%line{10} %argrw{"r"}
	end
)";

// Keeps every message for a look.
struct Messages : ErrorHandler {
    // Every message in arrival order; has() matches substrings, so a test can look for part of a
    // longer message.
    std::vector<std::string> seen;
    void operator()(int, const std::string& msg) override { seen.push_back(msg); }
    bool has(const std::string& part) const
    {
        for (const std::string& m : seen)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Loads all six shaders into one system with one context; each test builds its own groups on top
// of it.
struct Fixture {
    RendererServices renderer;
    Messages messages;
    ShadingSystem* ss = nullptr;
    ShadingContext* ctx = nullptr;
    Fixture()
    {
        // messages and renderer are declared before ss, so they exist when create() receives their
        // addresses.
        ss = ShadingSystem::create(&renderer, nullptr, &messages);
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("maybeglobal", kMaybeGlobal));
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("sloppy", kSloppy));
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("add", kAdd));
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("passive", kPassive));
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("arrays", kArrays));
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("mistyped", kMistyped));
        ctx = ss->get_context();
    }
    ~Fixture()
    {
        ss->release_context(ctx);
        ShadingSystem::destroy(ss);
    }
    ShaderGroupRef from_text(const std::string& text)
    {
        // Begin parses the whole group text. A null result means the text was refused; a group
        // that parses but fails at End is also reported as null.
        ShaderGroupRef g = ss->ShaderGroupBegin("", "surface", text);
        if (g && !ss->ShaderGroupEnd())
            return nullptr;
        return g;
    }
    bool run(ShaderGroup& g)
    {
        ShaderGlobals sg{};
        // Globals are all zero; the outputs checked here come from parameters and connections.
        return ss->execute(ctx, g, sg);
    }
    template<typename T> T value(const char* name)
    {
        TypeDesc t;
        // Names may be "layer.symbol"; a bare name is looked up by the system, and the tests below
        // rely on it meaning the last layer's symbol.
        const void* p = ss->get_symbol(*ctx, ustring(name), t);
        EXPECT_NE(p, nullptr) << name;
        return p ? *static_cast<const T*>(p) : T();
    }
};

}  // namespace

TEST(GroupText, BuildsLayersValuesAndConnections)
{
    Fixture f;
    // Statements may end with ';' or ','. up gives 2 + 10 = 12, and down gives 12 (connected into
    // a) + 0.5 = 12.5.
    ShaderGroupRef g = f.from_text("param float a 2 ; shader add up ;\n"
                                   "param float b 0.5, shader add down,\n"
                                   "connect up.out down.a");
    ASSERT_TRUE(g);
    ASSERT_TRUE(f.run(*g));
    EXPECT_FLOAT_EQ(f.value<float>("up.out"), 12.0f);
    EXPECT_FLOAT_EQ(f.value<float>("down.out"), 12.5f);
}

TEST(GroupText, ArraysStringsAndShortListsFillTheirType)
{
    Fixture f;
    // "float[]" takes its length from the three values given. The second string contains an
    // escaped quote. A colour given one value repeats it in all three channels.
    ShaderGroupRef g = f.from_text("param float[] f 1 2 3 ; param string[2] s \"x y\" \"q\\\"z\" ;"
                                   " param color c 0.25 ; shader arrays L ;");
    ASSERT_TRUE(g);
    ASSERT_TRUE(f.run(*g));
    TypeDesc t;
    auto* fv = static_cast<const float*>(f.ss->get_symbol(*f.ctx, ustring("f"), t));
    ASSERT_NE(fv, nullptr);
    // The open array must come back as a float array of exactly three elements.
    EXPECT_EQ(t, TypeDesc(TypeDesc::FLOAT, 3));
    EXPECT_EQ(std::vector<float>(fv, fv + 3), (std::vector<float>{1, 2, 3}));
    auto* sv = static_cast<const ustring*>(f.ss->get_symbol(*f.ctx, ustring("s"), t));
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv[0], ustring("x y"));
    EXPECT_EQ(sv[1], ustring("q\"z"));
    auto* cv = static_cast<const float*>(f.ss->get_symbol(*f.ctx, ustring("c"), t));
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(std::vector<float>(cv, cv + 3), (std::vector<float>{0.25f, 0.25f, 0.25f}));
}

TEST(GroupText, SymbolsFoundOnceReadTheValueAfterEachRun)
{
    Fixture f;
    ShaderGroupRef g = f.from_text("param float a 2 ; shader add up ; param float b 0.5, shader add down ;"
                                   " connect up.out down.a");
    ShaderGroupRef other = f.from_text("shader add solo ;");
    ASSERT_TRUE(g && other);
    // "out" without a layer resolves to the last layer, down (12.5), and "up.out" to the first
    // (12). Locations are found on the group once, before any run, and then read from the context
    // after each run.
    const ShadingSystem::SymbolLocation last = f.ss->find_symbol(*g, ustring("out"));
    const ShadingSystem::SymbolLocation first = f.ss->find_symbol(*g, ustring("up.out"));
    ASSERT_TRUE(last && first);
    EXPECT_EQ(last.type, TypeDesc(TypeDesc::FLOAT));
    EXPECT_FALSE(f.ss->find_symbol(*g, ustring("nosuch")));

    ASSERT_TRUE(f.run(*g));
    EXPECT_EQ(*static_cast<const float*>(ShadingSystem::symbol_address(*f.ctx, last)), 12.5f);
    EXPECT_EQ(*static_cast<const float*>(ShadingSystem::symbol_address(*f.ctx, first)), 12.0f);
    // A context that last ran another group holds none of this one's values.
    ASSERT_TRUE(f.run(*other));
    // Once the context has run "other", g's location resolves to null; running g again makes it
    // valid with the same value.
    EXPECT_EQ(ShadingSystem::symbol_address(*f.ctx, last), nullptr);
    ASSERT_TRUE(f.run(*g));
    EXPECT_EQ(*static_cast<const float*>(ShadingSystem::symbol_address(*f.ctx, last)), 12.5f);
}

TEST(GroupText, MistakesAreRefusedWithoutAGroup)
{
    const char* bad[] = {
        "shader add L ; connect X.out L.a ;",   // unknown layer
        "shader add L ; bogus ;",               // unknown statement
        "param float a ; shader add L ;",       // value missing
        "param banana a 1 ; shader add L ;",    // unknown type
        "param float a 1x ; shader add L ;",    // not a number
        "param string s \"open ; shader add L", // unterminated string
        "shader nosuchshader L ;",              // no such shader
        "shader add L ; connect L.out ;",       // connection without destination
    };
    // Each case gets its own fixture, so the cases never share a shading system.
    for (const char* text : bad) {
        Fixture f;
        EXPECT_FALSE(f.ss->ShaderGroupBegin("", "surface", text)) << text;
    }
}

// A group with an instruction that cannot run is refused as a whole: it must
// not shade with the instruction silently dropped.
TEST(GroupText, InstructionThatCannotTakeItsTypesFailsTheGroup)
{
    Fixture f;
    // The text parses, so Begin returns a group; the type check on add(float, string) only fails
    // at End.
    ShaderGroupRef g = f.ss->ShaderGroupBegin("", "surface", "shader mistyped L ;");
    ASSERT_TRUE(g);
    EXPECT_FALSE(f.ss->ShaderGroupEnd());
    EXPECT_TRUE(f.messages.has("cannot take arguments of these types"));
    // The refused group must not execute at all.
    EXPECT_FALSE(f.run(*g));
    // native starts at 1, so reading 0 shows getattribute actually wrote the value.
    int native = 1;
    EXPECT_TRUE(f.ss->getattribute(g.get(), "native", TypeDesc::INT, &native));
    EXPECT_EQ(native, 0);
}

TEST(GroupText, WrittenTextRebuildsTheSameGroup)
{
    Fixture f;
    // The pickle gives one statement per line, each ending in " ;". It keeps the metadata block
    // and the quoted array strings, and reparsing it must give identical text.
    ShaderGroupRef g = f.from_text("param float a 0.125 [[ int lockgeom=0 ]] ; shader add up ;"
                                   "param string[2] s \"a b\" \"c\" ; shader arrays arr ;"
                                   "shader add down ; connect up.out down.b ;");
    ASSERT_TRUE(g);
    const char* text = nullptr;
    ASSERT_TRUE(f.ss->getattribute(g.get(), "pickle", TypeString, &text));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "param float a 0.125 [[ int lockgeom=0 ]] ;\n"
                                 "shader add up ;\n"
                                 "param string[2] s \"a b\" \"c\" ;\n"
                                 "shader arrays arr ;\n"
                                 "shader add down ;\n"
                                 "connect up.out down.b ;\n");
    ShaderGroupRef again = f.from_text(text);
    ASSERT_TRUE(again);
    const char* text2 = nullptr;
    ASSERT_TRUE(f.ss->getattribute(again.get(), "pickle", TypeString, &text2));
    EXPECT_EQ(std::string(text), std::string(text2));

    int nlayers = 0;
    ASSERT_TRUE(f.ss->getattribute(g.get(), "num_layers", TypeInt, &nlayers));
    EXPECT_EQ(nlayers, 3);
    const char* names[3] = {};
    // Layer names come back in declaration order; a request for a 2-element array when the group
    // has 3 layers is refused.
    ASSERT_TRUE(f.ss->getattribute(g.get(), "layer_names", TypeDesc(TypeDesc::STRING, 3), names));
    EXPECT_STREQ(names[2], "down");
    EXPECT_FALSE(f.ss->getattribute(g.get(), "layer_names", TypeDesc(TypeDesc::STRING, 2), names));
}

TEST(ReParameter, ChangesOnlyInteractiveValuesOfTheRightType)
{
    Fixture f;
    // The same fixture runs twice, with a new group for each optimize setting, so the changed
    // value must reach the result in both modes.
    for (int optimize : {0, 2}) {
        f.ss->attribute("optimize", optimize);
        f.ss->ShaderGroupBegin();
        float a = 2.0f, b = 3.0f;
        // Only a is marked interactive: 2 + 3 = 5 before, and 20 + 3 = 23 after the change to a.
        f.ss->Parameter("a", TypeFloat, &a, ParamHints::interactive);
        f.ss->Parameter("b", TypeFloat, &b);
        ASSERT_TRUE(f.ss->Shader("surface", "add", "L"));
        ASSERT_TRUE(f.ss->ShaderGroupEnd());
        ShaderGroupRef g = f.ss->state();
        ASSERT_TRUE(f.run(*g));
        EXPECT_FLOAT_EQ(f.value<float>("out"), 5.0f);

        float na = 20.0f, nb = 30.0f;
        int ia = 7;
        EXPECT_TRUE(f.ss->ReParameter(*g, "L", "a", TypeFloat, &na));
        // Each refused call leaves the values alone, so the run after these calls still gives 23.
        EXPECT_FALSE(f.ss->ReParameter(*g, "L", "b", TypeFloat, &nb)) << "not interactive";
        EXPECT_FALSE(f.ss->ReParameter(*g, "L", "a", TypeInt, &ia)) << "wrong type";
        EXPECT_FALSE(f.ss->ReParameter(*g, "nosuch", "a", TypeFloat, &na));
        ASSERT_TRUE(f.run(*g));
        EXPECT_FLOAT_EQ(f.value<float>("out"), 23.0f) << "optimize " << optimize;
    }
}

TEST(GroupExecution, EntryLayersRunInTheGivenOrderAndOnlyOnce)
{
    Fixture f;
    // Layers are p1 = 0, p2 = 1 and x = 2. The entry list is set between Begin and End.
    ShaderGroupRef g = f.ss->ShaderGroupBegin("", "surface", "shader passive p1 ; shader passive p2 ; shader add x ;");
    ASSERT_TRUE(g);
    const char* entries[] = {"p2"};
    ASSERT_TRUE(f.ss->attribute(g.get(), "entry_layers", TypeDesc(TypeDesc::STRING, 1), entries));
    ASSERT_TRUE(f.ss->ShaderGroupEnd());
    ShaderGlobals sg{};
    // A whole-group run executes only the entry p2; p1 never writes ran, so it keeps its default
    // 0.
    ASSERT_TRUE(f.ss->execute(f.ctx, *g, sg));
    EXPECT_EQ(f.value<int>("p2.ran"), 1);
    EXPECT_EQ(f.value<int>("p1.ran"), 0);

    // Layer by layer: an entry runs once however often it is asked for;
    // layers that are neither entries nor feed one were dropped.
    ASSERT_TRUE(f.ss->execute_init(*f.ctx, *g, sg));
    // Asking for p2 twice succeeds both times. Index 0 (p1) and the out-of-range index 7 are
    // refused.
    EXPECT_TRUE(f.ss->execute_layer(*f.ctx, sg, 1));
    EXPECT_TRUE(f.ss->execute_layer(*f.ctx, sg, 1));
    EXPECT_FALSE(f.ss->execute_layer(*f.ctx, sg, 0));
    EXPECT_FALSE(f.ss->execute_layer(*f.ctx, sg, 7));
    EXPECT_TRUE(f.ss->execute_cleanup(*f.ctx));
    EXPECT_EQ(f.value<int>("p2.ran"), 1);
    EXPECT_EQ(f.value<int>("p1.ran"), 0);
}

// isconnected() gives 0 when unconnected, 1 for an input fed by a connection, and 2 for an output
// that feeds something. In the second case up.out feeds down.a, so up.downconn = 2 and down.conn =
// 1. Feeding down.b instead gives down.conn = 0, because conn tests a. Naming up.out a renderer
// output also gives 2.
TEST(GroupExecution, IsConnectedSeesConnectionsAndRendererOutputs)
{
    struct Case {
        const char* text;
        const char* output;  // renderer output, or null
        int upconn, updown, downconn;
    };
    const Case cases[] = {
        {"shader add up ; shader add down ;", nullptr, 0, 0, 0},
        {"shader add up ; shader add down ; connect up.out down.a ;", nullptr, 0, 2, 1},
        {"shader add up ; shader add down ; connect up.out down.b ;", nullptr, 0, 2, 0},
        {"shader add up ; shader add down ;", "up.out", 0, 2, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        ShaderGroupRef g = f.ss->ShaderGroupBegin("", "surface", c.text);
        ASSERT_TRUE(g) << c.text;
        if (c.output)
            f.ss->attribute(g.get(), "renderer_outputs", TypeDesc(TypeDesc::STRING, 1), &c.output);
        ASSERT_TRUE(f.ss->ShaderGroupEnd());
        ShaderGlobals sg{};
        ASSERT_TRUE(f.ss->execute_init(*f.ctx, *g, sg));
        // Both layers run by index, up then down, so every output checked below has been written.
        f.ss->execute_layer(*f.ctx, sg, 0);
        f.ss->execute_layer(*f.ctx, sg, 1);
        EXPECT_EQ(f.value<int>("up.conn"), c.upconn) << c.text;
        EXPECT_EQ(f.value<int>("up.downconn"), c.updown) << c.text;
        EXPECT_EQ(f.value<int>("down.conn"), c.downconn) << c.text;
    }
}

TEST(GroupExecution, ValueConnectedIntoAnOutputPassesThrough)
{
    Fixture f;
    for (int optimize : {0, 2}) {
        f.ss->attribute("optimize", optimize);
        // src gives 4 + 10 = 14. passive never writes val, so the 14 connected into mid.val flows
        // on to dst.a, giving 14 + 10 = 24.
        ShaderGroupRef g = f.from_text("param float a 4 ; shader add src ; shader passive mid ; shader add dst ;"
                                       "connect src.out mid.val ; connect mid.val dst.a ;");
        ASSERT_TRUE(g);
        ASSERT_TRUE(f.run(*g));
        EXPECT_FLOAT_EQ(f.value<float>("dst.out"), 14.0f + 10.0f) << "optimize " << optimize;
        // mid itself still runs; it is not skipped for passing its input through.
        EXPECT_EQ(f.value<int>("mid.ran"), 1);
    }
}

TEST(GroupExecution, IntOutputFeedsAFloatInputAsItsValue)
{
    Fixture f;
    for (int optimize : {0, 2}) {
        f.ss->attribute("optimize", optimize);
        // src.ran is the int 1, so dst gives 1 + 10 = 11.
        ShaderGroupRef g = f.from_text("shader passive src ; shader add dst ; connect src.ran dst.a ;");
        ASSERT_TRUE(g) << "optimize " << optimize;
        ASSERT_TRUE(f.run(*g));
        EXPECT_FLOAT_EQ(f.value<float>("dst.out"), 1.0f + 10.0f) << "optimize " << optimize;
    }
    // The other way round would lose the fraction, so it stays refused.
    f.ss->ShaderGroupBegin();
    ASSERT_TRUE(f.ss->Shader("surface", "add", "src"));
    ASSERT_TRUE(f.ss->Shader("surface", "maybeglobal", "dst"));
    // The refusal comes with a message naming both ends and their types.
    EXPECT_FALSE(f.ss->ConnectShaders("src", "out", "dst", "set"));
    EXPECT_TRUE(f.messages.has("cannot connect src.out (float) to dst.set (int)"));
}

TEST(GroupExecution, LayersWritingGlobalsRunOnlyIfTheWriteSurvivesFolding)
{
    for (int lazyglobals : {1, 0}) {
        Fixture f;
        f.ss->attribute("lazyglobals", lazyglobals);
        // off (set 0) and on (set 1) differ only in whether their write to P is kept after
        // constant folding; last is a plain layer that must always run.
        ShaderGroupRef g = f.from_text("param int set 0 ; shader maybeglobal off ;"
                                       "param int set 1 ; shader maybeglobal on ; shader passive last ;");
        ASSERT_TRUE(g);
        ASSERT_TRUE(f.run(*g));
        // off never runs in either mode. on runs only when lazyglobals is 0, so with lazyglobals 1
        // its write to P does not by itself make it run.
        EXPECT_EQ(f.value<int>("off.ran"), 0) << "lazyglobals " << lazyglobals;
        EXPECT_EQ(f.value<int>("on.ran"), lazyglobals ? 0 : 1);
        EXPECT_EQ(f.value<int>("last.ran"), 1);
    }
}

TEST(GroupChecks, UninitializedReadIsReportedOnceAndReadsAsZero)
{
    Fixture f;
    // With this on, the read of the unwritten local x in op 0 is reported, with the group, layer,
    // shader, op and argument.
    f.ss->attribute("debug_uninit", 1);
    ShaderGroupRef g = f.ss->ShaderGroupBegin("G", "surface", "shader sloppy L ;");
    ASSERT_TRUE(g);
    ASSERT_TRUE(f.ss->ShaderGroupEnd());
    ASSERT_TRUE(f.run(*g));
    // Two runs, but the exact message must appear only once; the unwritten x reads as 0.
    ASSERT_TRUE(f.run(*g));
    EXPECT_EQ(f.value<float>("out"), 0.0f);
    int reports = 0;
    for (const std::string& m : f.messages.seen)
        reports += m == "Detected possible use of uninitialized value in float x at sloppy.osl:7 (group G, "
                        "layer 0 L, shader sloppy, op 0 'assign', arg 1)";
    EXPECT_EQ(reports, 1);

    // With an output the renderer reads, the main code starts with the op
    // that marks it used, and later ops are numbered after it.
    Fixture f2;
    // A fresh system, because the op numbering checked here depends on renderer_outputs being set
    // before End.
    f2.ss->attribute("debug_uninit", 1);
    ShaderGroupRef g3 = f2.ss->ShaderGroupBegin("G", "surface", "shader sloppy L ;");
    ASSERT_TRUE(g3);
    const char* outputs[] = {"out"};
    f2.ss->attribute(g3.get(), "renderer_outputs", TypeDesc(TypeDesc::STRING, 1), outputs);
    ASSERT_TRUE(f2.ss->ShaderGroupEnd());
    ASSERT_TRUE(f2.run(*g3));
    EXPECT_TRUE(f2.messages.has("shader sloppy, op 1 'assign', arg 1)"));

    // Without debug_uninit the same read makes no report.
    Fixture quiet;
    ShaderGroupRef g2 = quiet.from_text("shader sloppy L ;");
    ASSERT_TRUE(quiet.run(*g2));
    EXPECT_FALSE(quiet.messages.has("uninitialized"));
}

TEST(GroupChecks, OptimizationWarningsNameWhatStayedInTheCode)
{
    struct Case {
        const char* text;
        bool concat, error;
    };
    // The warnings appear only for what optimisation could not remove. A name that is not locked
    // to geometry keeps concat from folding, fail = 1 keeps the error() call, and the defaults let
    // both fold away. The file and line numbers come from the shader's %filename and %line marks.
    const Case cases[] = {
        {"param string name \"x\" [[ int lockgeom=0 ]] ; shader sloppy L ;", true, false},
        {"param int fail 1 ; shader sloppy L ;", false, true},
        {"shader sloppy L ;", false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.ss->attribute("opt_warnings", 1);
        ASSERT_TRUE(f.from_text(c.text)) << c.text;
        EXPECT_EQ(f.messages.has("source: sloppy.osl:8\n  issue:  concat(): new string creation couldn't be "
                                 "optimized to a constant."),
                  c.concat)
            << c.text;
        EXPECT_EQ(f.messages.has("source: sloppy.osl:10\n  issue:  error() call present in optimized shader."),
                  c.error)
            << c.text;
    }
}
