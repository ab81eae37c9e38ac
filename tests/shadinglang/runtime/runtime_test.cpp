// The shading system end to end on small object-code shaders: instance
// values, connections, derivatives, closures, specialisation, threads, bad
// input, and allocation-free steady-state execution.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"

using namespace OSL;

// Counts heap allocations so a test can check steady-state shading. The
// replacement new/delete pair goes through malloc/free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocs{0};
// This replaces the global operator new for the whole test binary. Every allocation through new,
// from any test or linked library code on any thread, adds one to g_allocs. Tests read the count
// before and after a loop to show that nothing was allocated in between.
void* operator new(size_t n)
{
    // Relaxed ordering is enough because only the running total matters. The tests that check it
    // read the count on the thread doing the work, after that work.
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so that new of size zero still returns a real
    // allocation.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    // When malloc fails, this throws as the standard operator new must, instead of returning null.
    throw std::bad_alloc();
}
// Both delete forms release memory with free to match the malloc in operator new. The sized form
// ignores the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// out = a * u + b, with Dx(out) kept in dout.
const char* kScale = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader scale
param	float	a	2		%read{0,0} %write{2147483647,-1}
param	float	b	1		%read{1,1} %write{2147483647,-1}
oparam	float	out	0		%read{2,2} %write{1,1}
oparam	float	dout	0		%read{2147483647,-1} %write{2,2}
global	float	u	%read{0,0} %write{2147483647,-1} %derivs
temp	float	$tmp1	%read{1,1} %write{0,0} %derivs
code ___main___
	mul		$tmp1 a u 	%argrw{"wrr"} %argderivs{0,2}
	add		out $tmp1 b 	%argrw{"wrr"}
	Dx		dout out 	%argrw{"wr"} %argderivs{1}
	end
)";

// Passes its input on plus one.
const char* kRelay = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
shader relay
param	float	in	0		%read{0,0} %write{2147483647,-1}
oparam	float	out	0		%read{2147483647,-1} %write{0,0}
const	float	$const1	1		%read{0,0} %write{2147483647,-1}
code ___main___
	add		out in $const1 	%argrw{"wrr"}
	end
)";

// A closure with a keyword argument, weighted by 0.5.
const char* kClosure = R"(OpenShadingLanguage 1.00
# Compiled by oslc 1.13.12.0
surface shiny
global	normal	N	%read{0,0} %write{2147483647,-1}
global	closure color	Ci	%read{2147483647,-1} %write{1,1}
const	string	$const1	"glossy"		%read{0,0} %write{2147483647,-1}
const	float	$const2	0.5		%read{1,1} %write{2147483647,-1}
const	string	$const3	"label"		%read{0,0} %write{2147483647,-1}
const	string	$const4	"coat"		%read{0,0} %write{2147483647,-1}
temp	closure color	$tmp1	%read{1,1} %write{0,0}
code ___main___
	closure		$tmp1 $const1 N $const3 $const4 	%argrw{"wrrrr"}
	mul		Ci $tmp1 $const2 	%argrw{"wrr"}
	end
)";

// Each test gets a fresh shading system with "scale" already loaded from memory. renderer is
// declared before ss, so it is built before create and destroyed after the destructor body has
// called destroy, which keeps the pointer handed to create valid for the system's whole life.
struct Fixture {
    RendererServices renderer;
    ShadingSystem* ss = nullptr;
    Fixture()
    {
        ss = ShadingSystem::create(&renderer, nullptr, nullptr);
        // A failed load is recorded, but construction goes on, so the test then fails at its own
        // first step.
        EXPECT_TRUE(ss->LoadMemoryCompiledShader("scale", kScale));
    }
    ~Fixture() { ShadingSystem::destroy(ss); }
    // A group of one layer of `shader`; null (and a failure) when it does not build.
    ShaderGroupRef one_layer(const char* shader)
    {
        ShaderGroupRef g = ss->ShaderGroupBegin();
        // Because of the && short circuit, ShaderGroupEnd runs only when Shader succeeded.
        const bool built = ss->Shader("surface", shader, "") && ss->ShaderGroupEnd();
        EXPECT_TRUE(built) << shader;
        // A failed build returns null, so callers can check the group with a single ASSERT_TRUE.
        return built ? g : nullptr;
    }
};

// sg is value-initialised, so every field other than u, dudx and P starts at zero, including N and
// Ci. For example, globals_at(0.25, 0.5) puts u at 0.25 with dudx 0.5 and P at (0.25, 0, 1).
ShaderGlobals globals_at(float u, float dudx)
{
    ShaderGlobals sg{};
    sg.u = u;
    sg.dudx = dudx;
    sg.P = Vec3(u, 0, 1);
    return sg;
}

// This reads a float symbol from the context after execute. A layer's symbol is named as
// "layer.symbol". A missing symbol or a wrong type is reported, and a missing symbol returns -1
// instead of dereferencing null, so the caller's comparison also fails.
float read_float(ShadingSystem* ss, ShadingContext* ctx, const char* name)
{
    TypeDesc t;
    const void* p = ss->get_symbol(*ctx, ustring(name), t);
    EXPECT_NE(p, nullptr) << name;
    EXPECT_EQ(t, TypeFloat) << name;
    return p ? *static_cast<const float*>(p) : -1.0f;
}

}  // namespace

TEST(ShadingSystem, InstanceValuesOverrideDefaultsAndDerivativesFollow)
{
    Fixture f;
    // The same group is built and run unoptimised and at level 2, so instance values and
    // derivatives have to survive optimisation.
    for (int optimize : {0, 2}) {
        f.ss->attribute("optimize", optimize);
        f.ss->ShaderGroupBegin("g");
        float a = 3.0f;
        // Parameter is called before Shader, so a = 3 applies to the layer "L" that the next call
        // creates. b keeps its default of 1.
        f.ss->Parameter("a", TypeFloat, &a);
        ASSERT_TRUE(f.ss->Shader("surface", "scale", "L"));
        ASSERT_TRUE(f.ss->ShaderGroupEnd());
        // state() hands back the group that ShaderGroupEnd just closed.
        ShaderGroupRef g = f.ss->state();
        ShadingContext* ctx = f.ss->get_context();
        ShaderGlobals sg = globals_at(0.25f, 0.5f);
        ASSERT_TRUE(f.ss->execute(ctx, *g, sg));
        // For out the numbers are 3 * 0.25 + 1 = 1.75. For dout, Dx(out) = a * dudx = 3 * 0.5 =
        // 1.5, and b contributes nothing to it.
        EXPECT_FLOAT_EQ(read_float(f.ss, ctx, "out"), 3.0f * 0.25f + 1.0f) << "optimize " << optimize;
        EXPECT_FLOAT_EQ(read_float(f.ss, ctx, "dout"), 3.0f * 0.5f) << "optimize " << optimize;
        f.ss->release_context(ctx);
    }
}

TEST(ShadingSystem, ConnectedOutputFeedsTheDownstreamInput)
{
    Fixture f;
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("relay", kRelay));
    f.ss->ShaderGroupBegin();
    ASSERT_TRUE(f.ss->Shader("surface", "scale", "up"));
    ASSERT_TRUE(f.ss->Shader("surface", "relay", "down"));
    // Layer "up" is created first, so its output can feed the later layer "down".
    ASSERT_TRUE(f.ss->ConnectShaders("up", "out", "down", "in"));
    // Connecting backwards or to an unknown parameter is refused.
    EXPECT_FALSE(f.ss->ConnectShaders("down", "out", "up", "a"));
    EXPECT_FALSE(f.ss->ConnectShaders("up", "nosuch", "down", "in"));
    ASSERT_TRUE(f.ss->ShaderGroupEnd());
    ShadingContext* ctx = f.ss->get_context();
    ShaderGlobals sg = globals_at(0.5f, 0.0f);
    ASSERT_TRUE(f.ss->execute(ctx, *f.ss->state(), sg));
    // up.out is 2 * 0.5 + 1 = 2, and relay adds 1, giving 3.
    EXPECT_FLOAT_EQ(read_float(f.ss, ctx, "down.out"), 2.0f * 0.5f + 1.0f + 1.0f);
    EXPECT_FLOAT_EQ(read_float(f.ss, ctx, "up.out"), 2.0f);
    f.ss->release_context(ctx);
}

TEST(ShadingSystem, ClosureTreeCarriesWeightParametersAndKeywords)
{
    Fixture f;
    struct Glossy { Vec3 N; };
    // "label" is a keyword parameter with no field, so its value is expected as an attribute on
    // the component, not inside Glossy.
    static const ClosureParam params[] = {CLOSURE_VECTOR_PARAM(Glossy, N), CLOSURE_STRING_KEYPARAM("label"),
                                          CLOSURE_FINISH_PARAM(Glossy)};
    // The id 7 registered here is what the component's id must report.
    f.ss->register_closure("glossy", 7, params, nullptr, nullptr);
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("shiny", kClosure));
    f.ss->ShaderGroupBegin();
    ASSERT_TRUE(f.ss->Shader("surface", "shiny", ""));
    ASSERT_TRUE(f.ss->ShaderGroupEnd());
    ShadingContext* ctx = f.ss->get_context();
    ShaderGlobals sg = globals_at(0.0f, 0.0f);
    sg.N = Vec3(0, 1, 0);
    ASSERT_TRUE(f.ss->execute(ctx, *f.ss->state(), sg));
    ASSERT_NE(sg.Ci, nullptr);
    // Multiplying by 0.5 wraps the component in a MUL node carrying that weight.
    ASSERT_EQ(sg.Ci->id, ClosureColor::MUL);
    auto* mul = static_cast<const ClosureMul*>(sg.Ci);
    EXPECT_EQ(mul->weight, Color3(0.5f));
    ASSERT_EQ(mul->closure->id, 7);
    auto* comp = static_cast<const ClosureComponent*>(mul->closure);
    EXPECT_EQ(comp->as<Glossy>()->N, Vec3(0, 1, 0));
    // Exactly one keyword was passed, so the test expects exactly one attribute.
    ASSERT_EQ(comp->nattrs, 1);
    EXPECT_EQ(comp->attrs[0].key, ustring("label"));
    EXPECT_EQ(*static_cast<const ustring*>(comp->attrs[0].value), ustring("coat"));
    f.ss->release_context(ctx);
}

// The same closure without keyword arguments, straight into Ci.
const char* kPlainClosure = R"(OpenShadingLanguage 1.00
surface plain
global	normal	N	%read{0,0} %write{2147483647,-1}
global	closure color	Ci	%read{2147483647,-1} %write{0,0}
const	string	$const1	"glossy"		%read{0,0} %write{2147483647,-1}
code ___main___
	closure		Ci $const1 N 	%argrw{"wrr"}
	end
)";

// Fields of a component that the call gives no argument for read zero, even
// where the context's arena held an earlier point's component.
TEST(ShadingSystem, ClosureFieldsWithoutArgumentsReadZeroOnAReusedContext)
{
    Fixture f;
    struct Glossy {
        Vec3 N;
        float gap;
        ustring label;
    };
    // This time "label" is stored in the Glossy field label, while gap has no parameter at all.
    static const ClosureParam params[] = {CLOSURE_VECTOR_PARAM(Glossy, N), CLOSURE_STRING_KEYPARAM_AT(Glossy, label, "label"),
                                          CLOSURE_FINISH_PARAM(Glossy)};
    f.ss->register_closure("glossy", 7, params, nullptr, nullptr);
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("shiny", kClosure));
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("plain", kPlainClosure));
    ShaderGroupRef labelled = f.one_layer("shiny"), plain = f.one_layer("plain");
    ASSERT_TRUE(labelled && plain);
    ShadingContext* ctx = f.ss->get_context();
    ShaderGlobals sg = globals_at(0.0f, 0.0f);
    sg.N = Vec3(0, 1, 0);
    ASSERT_TRUE(f.ss->execute(ctx, *labelled, sg));
    auto* coated = static_cast<const ClosureComponent*>(static_cast<const ClosureMul*>(sg.Ci)->closure);
    EXPECT_EQ(coated->as<Glossy>()->label, ustring("coat"));
    // The first component's bytes are overwritten with 0xff. If the second execute reused this
    // memory without clearing it, gap and label would not read zero.
    std::memset(const_cast<void*>(coated->data()), 0xff, sizeof(Glossy));  // what a later point must not see
    sg.N = Vec3(1, 0, 0);
    ASSERT_TRUE(f.ss->execute(ctx, *plain, sg));
    ASSERT_NE(sg.Ci, nullptr);
    ASSERT_EQ(sg.Ci->id, 7);
    // Plain writes the component straight into Ci with no weight node, so Ci is the component
    // itself.
    const Glossy& g = *static_cast<const ClosureComponent*>(sg.Ci)->as<Glossy>();
    EXPECT_EQ(g.N, Vec3(1, 0, 0));
    EXPECT_EQ(g.gap, 0.0f);
    EXPECT_TRUE(g.label.empty());
    f.ss->release_context(ctx);
}

// Groups find their closures when built, yet follow the registry: a name
// registered later, or registered again, is what runs.
TEST(ShadingSystem, ClosureCallsFollowRegistrationsMadeAfterTheGroupIsBuilt)
{
    Fixture f;
    struct Glossy { Vec3 N; };
    static const ClosureParam params[] = {CLOSURE_VECTOR_PARAM(Glossy, N), CLOSURE_FINISH_PARAM(Glossy)};
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("plain", kPlainClosure));
    // built_first is built before "glossy" is registered. built_after is built once id 7 exists.
    ShaderGroupRef built_first = f.one_layer("plain");
    ASSERT_TRUE(built_first);
    f.ss->register_closure("glossy", 7, params, nullptr, nullptr);
    ShaderGroupRef built_after = f.one_layer("plain");
    ASSERT_TRUE(built_after);
    ShadingContext* ctx = f.ss->get_context();
    ShaderGlobals sg = globals_at(0.0f, 0.0f);
    sg.N = Vec3(0, 0, 1);
    // The first pass expects id 7. Before the second pass "glossy" is registered again as 9, and
    // both groups must report the new id.
    for (int id : {7, 9}) {
        if (id == 9)
            f.ss->register_closure("glossy", 9, params, nullptr, nullptr);
        for (const ShaderGroupRef& g : {built_first, built_after}) {
            ASSERT_TRUE(f.ss->execute(ctx, *g, sg));
            ASSERT_NE(sg.Ci, nullptr);
            EXPECT_EQ(sg.Ci->id, id);
            EXPECT_EQ(static_cast<const ClosureComponent*>(sg.Ci)->as<Glossy>()->N, Vec3(0, 0, 1));
        }
    }
    f.ss->release_context(ctx);
}

// Shading threads keep building a closure while another thread registers
// more closures and registers this one again: every component is whole and
// comes from one of its registrations, in groups that found the closure when
// built and in groups that look it up as they run.
TEST(ShadingSystem, ClosuresRegisteredWhileThreadsShadeAreSeenWhole)
{
    Fixture f;
    struct Glossy { Vec3 N; };
    static const ClosureParam params[] = {CLOSURE_VECTOR_PARAM(Glossy, N), CLOSURE_FINISH_PARAM(Glossy)};
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("plain", kPlainClosure));
    // looks_up is built while "glossy" is unknown, and resolved is built after it is registered.
    // The two exercise the two paths named above.
    ShaderGroupRef looks_up = f.one_layer("plain");
    f.ss->register_closure("glossy", 7, params, nullptr, nullptr);
    ShaderGroupRef resolved = f.one_layer("plain");
    ASSERT_TRUE(looks_up && resolved);
    constexpr int kPoints = 3000, kRegistrations = 300;
    // running counts shading threads that have not finished, so registration stops once both are
    // done.
    std::atomic<int> wrong{0}, running{2};
    auto shade = [&] {
        ShadingContext* ctx = f.ss->get_context();
        for (int i = 0; i < kPoints; ++i) {
            ShaderGlobals sg = globals_at(0.0f, 0.0f);
            sg.N = Vec3(0, 0, 1);
            // Even points use resolved and odd points use looks_up, so both paths race the
            // registrations.
            f.ss->execute(ctx, i % 2 ? *looks_up : *resolved, sg);
            const auto* comp = static_cast<const ClosureComponent*>(sg.Ci);
            // The component passes only if it exists, carries one of the two ids the loop below
            // alternates between, and holds the normal that was passed in.
            if (!comp || (comp->id != 7 && comp->id != 9) || comp->as<Glossy>()->N != Vec3(0, 0, 1))
                ++wrong;
        }
        f.ss->release_context(ctx);
        --running;
    };
    std::thread a(shade), b(shade);
    // Each round adds a fresh name, which grows the registry, and then re-registers "glossy": even
    // rounds use 9 and odd rounds use 7.
    for (int r = 0; r < kRegistrations && running.load() > 0; ++r) {
        f.ss->register_closure("other" + std::to_string(r), 100 + r, params, nullptr, nullptr);
        f.ss->register_closure("glossy", r % 2 ? 7 : 9, params, nullptr, nullptr);
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Arguments convert to the field types the closure registered: an int
// weight and an int into a float, a float into a vector, an int into each
// element of a float array.
const char* kConvertingClosure = R"(OpenShadingLanguage 1.00
surface converting
global	closure color	Ci	%read{2147483647,-1} %write{0,0}
const	int	$const1	2		%read{0,0} %write{2147483647,-1}
const	string	$const2	"mixed"		%read{0,0} %write{2147483647,-1}
const	int	$const3	3		%read{0,0} %write{2147483647,-1}
const	float	$const4	0.25		%read{0,0} %write{2147483647,-1}
code ___main___
	closure		Ci $const1 $const2 $const3 $const4 $const3 	%argrw{"wrrrrr"}
	end
)";

TEST(ShadingSystem, ClosureArgumentsConvertToTheRegisteredFieldTypes)
{
    Fixture f;
    struct Mixed {
        float scale;
        Vec3 dir;
        float pair[2];
    };
    static const ClosureParam params[] = {CLOSURE_FLOAT_PARAM(Mixed, scale), CLOSURE_VECTOR_PARAM(Mixed, dir),
                                          CLOSURE_FLOAT_ARRAY_PARAM(Mixed, pair, 2), CLOSURE_FINISH_PARAM(Mixed)};
    f.ss->register_closure("mixed", 3, params, nullptr, nullptr);
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("converting", kConvertingClosure));
    ShaderGroupRef g = f.one_layer("converting");
    ASSERT_TRUE(g);
    ShadingContext* ctx = f.ss->get_context();
    ShaderGlobals sg = globals_at(0.0f, 0.0f);
    ASSERT_TRUE(f.ss->execute(ctx, *g, sg));
    const auto* comp = static_cast<const ClosureComponent*>(sg.Ci);
    ASSERT_NE(comp, nullptr);
    // The int 2 that comes before the closure name is expected as the weight, converted to
    // Color3(2).
    EXPECT_EQ(comp->w, Color3(2.0f));
    const Mixed& m = *comp->as<Mixed>();
    // The int 3 becomes the float 3, the float 0.25 is spread to Vec3(0.25), and the int 3 fills
    // each element of pair.
    EXPECT_EQ(m.scale, 3.0f);
    EXPECT_EQ(m.dir, Vec3(0.25f));
    EXPECT_EQ(m.pair[0], 3.0f);
    EXPECT_EQ(m.pair[1], 3.0f);
    f.ss->release_context(ctx);
}

TEST(ShadingSystem, MalformedObjectCodeIsReportedNotLoaded)
{
    Fixture f;
    std::string unknown_op = kScale;
    // The five characters of the tab-surrounded "add" are replaced, which turns the instruction
    // into an unknown opcode.
    unknown_op.replace(unknown_op.find("\tadd\t"), 5, "\tblah\t");
    std::string bad_jump = std::string(kRelay);
    // The relay's add becomes an if whose jump targets lie beyond the shader's instructions.
    bad_jump.replace(bad_jump.find("\tadd\t\tout in $const1"), 19, "\tif\t\tin 9 1");
    const std::string cases[] = {
        std::string(kScale).substr(0, std::string(kScale).find("oparam") + 9),  // truncated
        unknown_op,
        bad_jump,
        "OpenShadingLanguage 1.00\nshader x\nparam\tbanana\ta\t1\ncode ___main___\n\tend\n",
        "",
    };
    // Every case, including the empty text, must be refused.
    for (const std::string& text : cases)
        EXPECT_FALSE(f.ss->LoadMemoryCompiledShader("broken", text)) << text;
    f.ss->ShaderGroupBegin();
    // No case loaded, so no shader named "broken" exists and Shader refuses it.
    EXPECT_FALSE(f.ss->Shader("surface", "broken", ""));
    // The open group is still ended, as the rest of the system expects.
    f.ss->ShaderGroupEnd();
}

TEST(ShadingSystem, SteadyStateExecutionDoesNotAllocate)
{
    Fixture f;
    ASSERT_TRUE(f.ss->LoadMemoryCompiledShader("shiny", kClosure));
    struct Glossy { Vec3 N; };
    static const ClosureParam params[] = {CLOSURE_VECTOR_PARAM(Glossy, N), CLOSURE_FINISH_PARAM(Glossy)};
    f.ss->register_closure("glossy", 7, params, nullptr, nullptr);
    f.ss->ShaderGroupBegin();
    ASSERT_TRUE(f.ss->Shader("surface", "scale", "s"));
    ASSERT_TRUE(f.ss->Shader("surface", "shiny", "c"));
    ASSERT_TRUE(f.ss->ShaderGroupEnd());
    ShaderGroupRef g = f.ss->state();
    ShadingContext* ctx = f.ss->get_context();
    ShaderGlobals sg = globals_at(0.1f, 0.01f);
    // A first execute runs before counting, so one-time work from the first point falls outside
    // the measurement.
    ASSERT_TRUE(f.ss->execute(ctx, *g, sg));
    long before = g_allocs.load();
    for (int i = 0; i < 100; ++i) {
        // u changes on every point, so the loop shades new values, not one repeated input.
        sg = globals_at(0.01f * float(i), 0.01f);
        f.ss->execute(ctx, *g, sg);
    }
    // Any allocation in the 100 steady-state executions would raise g_allocs above before.
    EXPECT_EQ(g_allocs.load(), before);
    f.ss->release_context(ctx);
}

// A closure no one registered gives no closure and one error for its name,
// however many points call it, and those points cost no allocation.
TEST(ShadingSystem, AnUnregisteredClosureIsReportedOncePerName)
{
    // Only EH_ERROR messages are kept, so warnings or information do not change the count checked
    // below.
    struct Errors : ErrorHandler {
        void operator()(int code, const std::string& msg) override
        {
            if (code == EH_ERROR)
                seen.push_back(msg);
        }
        std::vector<std::string> seen;
    } errors;
    RendererServices renderer;
    // This builds its own system, not the Fixture, so that the error handler can be passed to
    // create.
    ShadingSystem* ss = ShadingSystem::create(&renderer, nullptr, &errors);
    ASSERT_TRUE(ss->LoadMemoryCompiledShader("shiny", kClosure));
    ss->ShaderGroupBegin();
    ASSERT_TRUE(ss->Shader("surface", "shiny", "c"));
    ASSERT_TRUE(ss->ShaderGroupEnd());
    ShaderGroupRef g = ss->state();
    ShadingContext* ctx = ss->get_context();
    ShaderGlobals sg = globals_at(0.5f, 0.01f);
    // Execution itself succeeds, but the unregistered closure leaves Ci null.
    ASSERT_TRUE(ss->execute(ctx, *g, sg));
    EXPECT_EQ(sg.Ci, nullptr);
    const long before = g_allocs.load();
    // Fewer points than make tiered mode compile (which allocates, once).
    for (int i = 0; i < 200; ++i) {
        sg = globals_at(0.001f * float(i), 0.01f);
        ss->execute(ctx, *g, sg);
    }
    // The 200 later points neither allocate nor report again.
    EXPECT_EQ(g_allocs.load(), before);
    // Across all 201 executions there must be exactly one message, naming the closure.
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0], "Closure 'glossy' is not supported by the current renderer");
    ss->release_context(ctx);
    ShadingSystem::destroy(ss);
}

TEST(ShadingSystem, TwoThreadsShareAGroupOnSeparateContexts)
{
    Fixture f;
    f.ss->ShaderGroupBegin();
    ASSERT_TRUE(f.ss->Shader("surface", "scale", "L"));
    ASSERT_TRUE(f.ss->ShaderGroupEnd());
    ShaderGroupRef g = f.ss->state();
    std::atomic<int> wrong{0};
    auto work = [&](int seed) {
        // Each thread has its own thread info and context while sharing the one group.
        PerThreadInfo* ti = f.ss->create_thread_info();
        ShadingContext* ctx = f.ss->get_context(ti);
        for (int i = 0; i < 2000; ++i) {
            // u takes hundredths from 0 to 0.99. For example, seed 1 at i = 2 gives 15 / 100 =
            // 0.15.
            float u = float((i * 7 + seed) % 100) / 100.0f;
            ShaderGlobals sg = globals_at(u, 0.25f);
            f.ss->execute(ctx, *g, sg);
            TypeDesc t;
            const float* out = static_cast<const float*>(f.ss->get_symbol(*ctx, ustring("out"), t));
            // The comparison is exact. The other thread's work must not change a single bit of 2u
            // + 1, since a defaults to 2 and b to 1.
            if (!out || *out != 2.0f * u + 1.0f)
                ++wrong;
        }
        f.ss->release_context(ctx);
        // The context is released before the thread info it came from is destroyed.
        f.ss->destroy_thread_info(ti);
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ShadingSystem, AttributesAndForgettingShaders)
{
    Fixture f;
    EXPECT_TRUE(f.ss->attribute("lockgeom", 1));
    EXPECT_TRUE(f.ss->attribute("opt_elide_unconnected_outputs", 0));
    EXPECT_TRUE(f.ss->attribute("llvm_optimize", 3));
    // A known option name returns true and an unknown one returns false.
    EXPECT_FALSE(f.ss->attribute("no_such_option", 1));
    EXPECT_TRUE(f.ss->forget_shader("scale"));
    // The second forget fails because "scale" is already gone.
    EXPECT_FALSE(f.ss->forget_shader("scale"));
}
