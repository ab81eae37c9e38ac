// Building shader groups from tweak values and running them: outputs, the
// globals, texture inputs per object, the renderer services' answers and the
// lifetime of the shared shading system.
#include <cstdlib>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "osl/closures.h"
#include "osl/module_shading.h"
#include "osl/renderer_services.h"
#include "osl/thread_shading_slot.h"
#include "platform/host/shadecontext.h"
#include "platform/renderer/frame_data.h"
#include "platform/renderer/progress_callback.h"
#include "platform/renderer/zephra_interface.h"
#include "shadinglang/runtime/oslexec.h"
#include "tests/osl/osl_test_support.h"
#include "tests/shading/counting_allocator.h"
#include "uvw/max_uvw_generator.h"

using namespace osltest;

namespace {

// Results of one execution: three colour channels and three alpha channels, where the alpha
// channels each carry the same single value in the tests below.
struct Rgba {
    float colour[3];
    float alpha[3];
};

// Runs one execution at (u, v) on the given slot, with the two further arguments left at zero. The
// Rgba is value-initialised, so any channel the call does not write reads back as zero.
Rgba runAtUV(OSLIntegrator& integrator, float u, float v, ShadeContext* host = nullptr, int slot = 0) {
    Rgba r{};
    integrator.executeAtUV(u, v, 0.0f, 0.0f, slot, r.colour, r.alpha, host);
    return r;
}

// Output order decides the default selection. A vector comes first, Cout is the first colour and
// Fout the first float, while Second is a later colour of sevens that only an explicit selection
// can reach. At u = 0.25, v = 0.75, Cout is (0.25, 0.75, 0.5) and Fout takes a, 0.25.
const char* kColourAndAlpha = R"(
shader outputs(float a = 0.25,
               output vector Vout = vector(9, 9, 9),
               output color Cout = 0,
               output float Fout = 0,
               output color Second = color(7, 7, 7))
{
    Cout = color(u, v, 0.5);
    Fout = a;
}
)";

} // namespace

TEST(ShaderExecution, OutputsFollowTheSelectedNamesAndTypes) {
    const std::string path = writeFile("outputs.osl", kColourAndAlpha);
    struct Case {
        const char* colourName;
        const char* alphaName;
        float colour[3];
        float alpha;
    };
    // Where nothing is selected, colour is black and the alpha channels are one. The last two rows
    // show that a name of the wrong type acts like "None", whether it is a vector named as colour
    // or a colour named as alpha.
    const Case cases[] = {
        // Null names keep the first colour and the first float output.
        {.colourName = nullptr, .alphaName = nullptr, .colour = {0.25f, 0.75f, 0.5f}, .alpha = 0.25f},
        {.colourName = "Second", .alphaName = "Fout", .colour = {7, 7, 7}, .alpha = 0.25f},
        // A vector is not a colour, and "None" selects nothing.
        {.colourName = "Vout", .alphaName = "None", .colour = {0, 0, 0}, .alpha = 1.0f},
        {.colourName = "None", .alphaName = "Cout", .colour = {0, 0, 0}, .alpha = 1.0f},
    };
    for (const Case& c : cases) {
        // A fresh integrator per case, so a selection made in one case cannot carry over to the
        // next.
        TestIntegrator integrator;
        integrator.build(path);
        if (c.colourName)
            integrator.selectOutput(ShaderOutputKind::Colour, std::string(c.colourName));
        if (c.alphaName)
            integrator.selectOutput(ShaderOutputKind::Alpha, std::string(c.alphaName));
        const Rgba r = runAtUV(integrator, 0.25f, 0.75f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(r.colour[i], c.colour[i]) << (c.colourName ? c.colourName : "first") << " channel " << i;
            // All three alpha channels carry the one float output.
            EXPECT_FLOAT_EQ(r.alpha[i], c.alpha) << (c.alphaName ? c.alphaName : "first");
        }
        EXPECT_TRUE(integrator.errors.empty());
    }
}

TEST(ShaderExecution, NoShaderOrNoSlotGivesBlackWithAlphaOne) {
    // Building from an empty path leaves no group, yet execution still answers.
    TestIntegrator empty;
    empty.build("");
    Rgba r = runAtUV(empty, 0.5f, 0.5f);
    EXPECT_EQ(r.colour[0] + r.colour[1] + r.colour[2], 0.0f);
    EXPECT_EQ(r.alpha[0], 1.0f);

    TestIntegrator built;
    // Built with 1 as the second argument, the group has a single slot, so -1, 1 and 1 << 20 all
    // lie outside it and each must give black with alpha one.
    built.build(writeFile("slotless.osl", kColourAndAlpha), 1);
    for (int slot : {-1, 1, 1 << 20}) {
        r = runAtUV(built, 0.5f, 0.5f, nullptr, slot);
        EXPECT_EQ(r.colour[0], 0.0f) << slot;
        EXPECT_EQ(r.alpha[2], 1.0f) << slot;
    }
}

TEST(ShaderExecution, TweakValuesAreBoundByTypeAndWrongKindsKeepTheDefault) {
    const std::string path = writeFile("params.osl", R"(
shader params(int i = 1, float f = 1, color c = 1, string s = "default", float g = 3,
              matrix m = 1,
              output color Cout = 0, output float Fout = 0)
{
    Cout = c * f;
    Fout = i + g + (s == "set" ? 100 : 0);
}
)");
    TestIntegrator integrator;
    // Values are matched to parameters by name and bound by type. i, f, c and s take theirs; g
    // gets a string where a float is wanted and keeps its default 3; m is a matrix and cannot take
    // one float; unknown names no parameter.
    integrator.setValues({
        {"i", 4},
        {"f", 0.5f},
        {"c", std::array<float, 3>{0.2f, 0.4f, 0.6f}},
        {"s", std::string("set")},
        {"g", std::string("not a number")},
        {"m", 2.0f},
        {"unknown", 1.0f},
    });
    integrator.build(path);
    const Rgba r = runAtUV(integrator, 0, 0);
    // c * f = (0.2, 0.4, 0.6) * 0.5 = (0.1, 0.2, 0.3).
    EXPECT_FLOAT_EQ(r.colour[0], 0.1f);
    EXPECT_FLOAT_EQ(r.colour[2], 0.3f);
    // Fout = i + g + 100 = 4 + 3 + 100, with the 100 coming from s matching "set" and the 3 from
    // g's default.
    EXPECT_FLOAT_EQ(r.alpha[0], 4 + 3 + 100);
    // The failed read and the matrix are logged; the unknown tweak is skipped.
    ASSERT_EQ(integrator.logs.size(), 2u);
    EXPECT_EQ(integrator.logs[0], "Not a float");
    EXPECT_EQ(integrator.logs[1], "Invalid number of arguments on parameter m \r\n");
}

TEST(ShaderExecution, ABuildThatFailsIsReportedAndRendersDefaults) {
    TestIntegrator integrator;
    // nosuch names no function, so the build fails.
    integrator.build(writeFile("broken.osl", "shader broken(output color Cout = 0) { Cout = nosuch(1); }\n"));
    EXPECT_FALSE(integrator.errors.empty());
    // A failed build still executes and answers black with alpha one.
    const Rgba r = runAtUV(integrator, 0.5f, 0.5f);
    EXPECT_EQ(r.colour[0], 0.0f);
    EXPECT_EQ(r.alpha[0], 1.0f);
}

TEST(ShaderExecution, OnlyAClosureOutputGivesAClosure) {
    const std::string path = writeFile("closure_out.osl", R"(
surface closure_out(output color Cout = 1, output closure color Cl = 0) { Cl = emission(); }
)");
    ZephraUtils::ZephraInterface rc;
    // The material registers its closures; here one bare closure stands in.
    ModuleShading::setClosureRegistrar([](OSL::ShadingSystem& system) {
        // One entry with an empty type and no field, so emission is registered with no parameters.
        static const OSL::ClosureParam kNoParams[] = {{OSL::TypeDesc(), 0, nullptr, 0}};
        system.register_closure("emission", 1, kNoParams, nullptr, nullptr);
    });
    for (const char* name : {"Cout", "Cl"}) {
        TestIntegrator integrator;
        integrator.build(path);
        // Cout is a colour and Cl the closure; selecting each as the closure output shows that
        // only a real closure output yields a non-null closure.
        integrator.selectOutput(ShaderOutputKind::Closure, std::string(name));
        float colour[3], alpha[3];
        OSL::ClosureColor* closure = integrator.executeShader(rc, colour, alpha);
        EXPECT_EQ(closure != nullptr, std::string(name) == "Cl") << name;
    }
    ModuleShading::setClosureRegistrar(nullptr);
}

namespace {

// The renderer's log, kept.
class KeptLog final : public ZephraUtils::ZephraProgressCallback {
public:
    // Error-level messages only, in arrival order.
    std::vector<std::string> errors;

protected:
    // Other levels are dropped, so the test counts only errors.
    void message(Level level, const std::string& text) override {
        if (level == Level::Error)
            errors.push_back(text);
    }
};

} // namespace

TEST(ShaderExecution, ClosuresTheModuleDoesNotKnowAreLoggedOncePerName) {
    const std::string path = writeFile("unknown_closures.osl", R"(
surface unknown_closures(output closure color Cl = 0)
{
    Cl = translucent(N) + 0.5 * diffuse(N) + holdout() + translucent(-N);
}
)");
    KeptLog log;
    // The previous callback is kept so it can be put back once the integrator is gone.
    ZephraUtils::ZephraProgressCallback* previous = ZephraUtils::setZephraProgressCallback(&log);
    // Installs the module's own closures. Under these, translucent and holdout are reported as
    // unsupported while diffuse is still accepted.
    ModuleShading::setClosureRegistrar(&registerZephraClosures);
    {
        TestIntegrator integrator;
        integrator.build(path);
        ZephraUtils::ZephraInterface rc;
        // 500 executions, each meeting translucent twice, must still add only one message per
        // unsupported name.
        for (int i = 0; i < 500; ++i) {
            float colour[3], alpha[3];
            // The closure the module knows is still there.
            ASSERT_NE(integrator.executeShader(rc, colour, alpha), nullptr);
        }
        EXPECT_TRUE(integrator.errors.empty());
    }
    // Both are restored after the integrator's scope has closed and before the log is checked.
    ModuleShading::setClosureRegistrar(nullptr);
    ZephraUtils::setZephraProgressCallback(previous);
    // Two messages in order of first appearance: translucent once, despite its two uses and 500
    // runs, then holdout.
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "OSL: Closure 'translucent' is not supported by the current renderer");
    EXPECT_EQ(log.errors[1], "OSL: Closure 'holdout' is not supported by the current renderer");
}

TEST(ShaderExecution, TextureInputsReachTheMapsOfTheirOwnObject) {
    const std::string path = writeFile("lookup.osl", R"(
shader lookup(string tex = "", output color Cout = 0, output float Fout = 0)
{
    Cout = texture(tex, u, v, "alpha", Fout);
}
)");
    // Each map answers one fixed colour with its alpha: red with 0.5, green with 0.25.
    FixedTexmap red(AColor(1, 0, 0, 0.5f)), green(AColor(0, 1, 0, 0.25f));
    // Two named integrators stand for two objects building the same shader file, each binding tex
    // to its own map.
    TestIntegrator first("first"), second("second");
    first.setValues({{"tex", &red}});
    second.setValues({{"tex", &green}});
    first.build(path);
    second.build(path);
    ShadeContext host;
    // A host shade context is passed, since without one the lookup answers black.
    EXPECT_EQ(runAtUV(first, 0.5f, 0.5f, &host).colour[0], 1.0f);
    EXPECT_EQ(runAtUV(second, 0.5f, 0.5f, &host).colour[1], 1.0f);
    // The lookup's "alpha" output lands in Fout, the first float, so alpha reads green's 0.25.
    EXPECT_FLOAT_EQ(runAtUV(second, 0.5f, 0.5f, &host).alpha[0], 0.25f);

    // Releasing one object's group leaves the other's binding alone.
    first.releaseGroup();
    // Releasing drops only this integrator's bindings; second still reads green.
    EXPECT_TRUE(first.textureBindings().empty());
    EXPECT_EQ(runAtUV(second, 0.5f, 0.5f, &host).colour[1], 1.0f);

    // Without a host shade context the lookup answers black with alpha 1.
    const Rgba bare = runAtUV(second, 0.5f, 0.5f, nullptr);
    EXPECT_EQ(bare.colour[1], 0.0f);
    EXPECT_EQ(bare.alpha[0], 1.0f);
}

TEST(ShaderExecution, LookupsHandTheShaderCoordinatesToTheMap) {
    const std::string path = writeFile("shifted.osl", R"(
shader shifted(string tex = "", output color Cout = 0) { Cout = texture(tex, u * 0.5, 1 - v); }
)");
    // With echoCoordinates set, the map answers the coordinates it was given in its red and green
    // channels.
    FixedTexmap echo(AColor(0, 0, 0, 1));
    echo.echoCoordinates = true;
    TestIntegrator integrator;
    integrator.setValues({{"tex", &echo}});
    integrator.build(path);
    ShadeContext host;
    // At u = 0.5, v = 0.25 the shader asks for (0.5 * 0.5, 1 - 0.25) = (0.25, 0.75), which comes
    // back as colour.
    const Rgba r = runAtUV(integrator, 0.5f, 0.25f, &host);
    EXPECT_FLOAT_EQ(r.colour[0], 0.25f);
    EXPECT_FLOAT_EQ(r.colour[1], 0.75f);
}

TEST(ShaderExecution, MemoryAndDiskShadersOfOneNameStayApart) {
    // x.osl compiled in memory and an x.oso beside it (from other source).
    const std::string source = writeFile("twin.osl", "shader twin(output color Cout = 0) { Cout = color(1, 0, 0); }\n");
    // A separate integrator compiles the green source, whose shader is also named twin, to object
    // code.
    TestIntegrator compiler;
    compiler.setShaderSourcePath(writeFile("twin_green.osl", "shader twin(output color Cout = 0) { Cout = color(0, 1, 0); }\n"));
    ASSERT_TRUE(compiler.compileOSLShaderToOSO().ok());
    // Swaps the four-character ".osl" ending for ".oso", so the object file lies beside twin.osl
    // under the same base name.
    const std::string oso = source.substr(0, source.size() - 4) + ".oso";
    writeFile("twin.oso", compiler.compiledObjectCode());

    TestIntegrator fromSource, fromObject;
    fromSource.build(source);
    fromObject.build(oso);
    // Red comes from the source and green from the object file, though both shaders share one
    // name.
    EXPECT_EQ(runAtUV(fromSource, 0, 0).colour[0], 1.0f);
    EXPECT_EQ(runAtUV(fromObject, 0, 0).colour[1], 1.0f);
    // Rebuilding fromSource with nullptr must leave the object-file shader in place for
    // fromObject.
    fromSource.buildShaderGroup(nullptr);
    EXPECT_EQ(runAtUV(fromObject, 0, 0).colour[1], 1.0f);
    // True here, where a shader was loaded from the object file; the lifetime test expects false
    // when nothing has been built.
    EXPECT_TRUE(fromObject.forgetLoadedShader());
}

TEST(ShaderExecution, GlobalsComeFromTheRendererContext) {
    const std::string path = writeFile("globals.osl", "shader globals(output color Cout = 0) { Cout = color(u, v, time); }\n");
    TestIntegrator integrator;
    // Built with 4, so slot 3, chosen below through thread.index, exists.
    integrator.build(path, 4);
    MaxUVWGenerator provider;
    provider.resize(4);
    // Record for thread 3: u 0.25 and v 0.5, with the fourth value showing up as dudy below.
    provider.setThreadRecord({0.25f, 0.5f, 0.01f, 0.02f}, 3);

    ZephraUtils::SequenceData sequence;
    sequence.threadCount = 4;
    sequence.originOffset = ZephraUtils::VectorD(100, 0, -50);
    ZephraUtils::FrameData frame;
    frame.sequenceData = &sequence;
    frame.time = 1.5;
    // dtime is shutterEnd - shutterStart = 1.25 - 1.0 = 0.25, and the shader's time channel reads
    // frame.time, 1.5.
    frame.shutterStart = 1.0;
    frame.shutterEnd = 1.25;
    ZephraUtils::ThreadData thread;
    thread.index = 3;
    ZephraUtils::ZephraInterface rc;
    rc.frameData = &frame;
    rc.threadData = &thread;
    // P = p + originOffset = (1 + 100, 2 + 0, 3 - 50) = (101, 2, -47).
    rc.p = ZephraUtils::VectorD(1, 2, 3);
    rc.backSide = 1;

    struct Case {
        uint32_t flags;
        int raytype;
    };
    // Each renderer flag maps to one raytype bit: camera 1, shadow 2, reflect 4, refract 8, GI 16,
    // glossy 32. Combined flags OR their bits, and the no-cache flag maps to none.
    const Case cases[] = {
        {.flags = ZephraUtils::RAY_CAMERA, .raytype = 1},
        {.flags = ZephraUtils::RAY_SHADOW, .raytype = 2},
        {.flags = ZephraUtils::RAY_REFLECT | ZephraUtils::RAY_GLOSSY, .raytype = 4 | 32},
        {.flags = ZephraUtils::RAY_REFRACT | ZephraUtils::RAY_GI, .raytype = 8 | 16},
        {.flags = ZephraUtils::RAY_NO_CACHE, .raytype = 0},
    };
    for (bool withProvider : {true, false}) {
        // Without a provider, u and dudy fall back to zero while every other global stays the
        // same.
        integrator.setUVProvider(withProvider ? &provider : nullptr);
        for (const Case& c : cases) {
            rc.rayFlags = c.flags;
            float colour[3], alpha[3];
            integrator.executeShader(rc, colour, alpha);
            // Globals are read back from slot 3, the slot named by thread.index.
            const OSL::ShaderGlobals& sg = integrator.threadSlot(3)->globals;
            EXPECT_EQ(sg.raytype, c.raytype) << c.flags;
            EXPECT_EQ(sg.P, OSL::Vec3(101, 2, -47));
            EXPECT_EQ(sg.backfacing, 1);
            EXPECT_FLOAT_EQ(sg.dtime, 0.25f);
            EXPECT_FLOAT_EQ(sg.surfacearea, 0.31830987f);
            EXPECT_FLOAT_EQ(colour[2], 1.5f);
            EXPECT_FLOAT_EQ(colour[0], withProvider ? 0.25f : 0.0f);
            EXPECT_FLOAT_EQ(sg.dudy, withProvider ? 0.02f : 0.0f);
            // No UVW provider is set on rc here, so the tangent stays zero.
            EXPECT_EQ(sg.dPdu, OSL::Vec3(0.0f));
            // The object transform carries the origin offset.
            OSL::Matrix44 object;
            // The object transform is fetched through the renderer service using the handle in the
            // globals. Its translation row holds the origin offset, 100 and -50.
            ASSERT_TRUE(MaxRendererService::instance().get_matrix(nullptr, object, sg.object2common));
            EXPECT_EQ(object[3][0], 100.0f);
            EXPECT_EQ(object[3][2], -50.0f);
        }
    }
}

// Surface derivatives along turned axes: dP/du = y, dP/dv = -x, dP/dw = z.
class TurnedUVW final : public ZephraUtils::UVWProvider {
public:
    // Coordinates are not used here, so the test answers zero.
    ZephraUtils::Vector getUVW(const ZephraUtils::ZephraContext&, int) override { return {}; }
    // Derivatives for u, v and w in order, so dPdu is the y axis, dPdv is minus x and dPdw is z.
    void getUVWDerivs(const ZephraUtils::ZephraContext&, int, ZephraUtils::Vector dP[3]) override {
        dP[0] = {0, 1, 0};
        dP[1] = {-1, 0, 0};
        dP[2] = {0, 0, 1};
    }
    void getUVWScreenDerivs(const ZephraUtils::ZephraContext&, int, ZephraUtils::Vector& dx,
                            ZephraUtils::Vector& dy) override {
        // Screen derivatives are zero.
        dx = dy = {};
    }
};

// The tangents and the shader transform both come from the texture frame: a
// shader that reads the tangents gets them before it runs, one that only
// transforms to "shader" space has the transform worked out when it asks.
// Either way, and both together, they agree.
TEST(ShaderExecution, TangentsAndShaderSpaceAgreeWhetherReadOrAskedFor) {
    struct Case {
        const char* name;
        const char* body;
        OSL::Vec3 expected;
    };
    // For "shader_space", the x axis of shader space is the u tangent and maps to (0, 1, 0). For
    // "both", dPdv (-1, 0, 0) plus the z axis scaled by 2 gives (-1, 0, 2).
    const Case cases[] = {
        {.name = "tangent", .body = "Cout = color(dPdu);", .expected = {0, 1, 0}},
        {.name = "shader_space", .body = R"(Cout = color(transform("shader", "common", vector(1, 0, 0)));)",
         .expected = {0, 1, 0}},
        {.name = "both", .body = R"(Cout = color(dPdv + transform("shader", "common", vector(0, 0, 2)));)",
         .expected = {-1, 0, 2}},
    };
    TurnedUVW surface;
    MaxUVWGenerator provider;
    provider.resize(1);
    // A record for slot 0, the only slot the provider is sized for.
    provider.setThreadRecord({0.5f, 0.5f, 0.0f, 0.0f}, 0);
    ZephraUtils::ThreadData thread;
    ZephraUtils::ZephraInterface rc;
    rc.threadData = &thread;
    // Surface derivatives come from surface through rc, while the provider set on the integrator
    // supplies u and v.
    rc.uvwProvider = &surface;
    for (const Case& c : cases) {
        const std::string path =
            writeFile(std::string(c.name) + ".osl", std::string("shader ") + c.name + "(output color Cout = 0) { " + c.body + " }\n");
        TestIntegrator integrator;
        integrator.build(path);
        integrator.setUVProvider(&provider);
        float colour[3], alpha[3];
        integrator.executeShader(rc, colour, alpha);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(colour[i], c.expected[i], 1e-6f) << c.name << " channel " << i;
        EXPECT_TRUE(integrator.errors.empty()) << c.name;
    }
}

TEST(ShaderExecution, RepeatedExecutionsDoNotAllocate) {
    const std::string path = writeFile("steady.osl", R"(
shader steady(string tex = "", output color Cout = 0) { Cout = texture(tex, u, v) * noise(P * 4); }
)");
    // Each tier on a shading system of its own (the system goes with its last
    // integrator). Tiered mode is left out: its one switch to native code
    // allocates once per group, not per point.
    for (const char* mode : {"interp", "jit"}) {
        SCOPED_TRACE(mode);
        ::setenv("ZOSL_EXEC_MODE", mode, 1);
        FixedTexmap grey(AColor(0.5f, 0.5f, 0.5f, 1));
        TestIntegrator integrator;
        integrator.setValues({{"tex", &grey}});
        integrator.build(path);
        ShadeContext host;
        // One warm-up run first, so allocations made by the first execution are not counted.
        runAtUV(integrator, 0.1f, 0.2f, &host);
        const long before = counting_allocator::allocations.load();
        for (int i = 0; i < 1000; ++i)
            runAtUV(integrator, float(i) / 1000.0f, 0.3f, &host);
        // Exactly zero new allocations across the 1000 runs, not merely a bounded number.
        EXPECT_EQ(counting_allocator::allocations.load() - before, 0);
    }
    ::unsetenv("ZOSL_EXEC_MODE");
}

TEST(ShaderExecution, SlotsOnlyGrowAndStayInPlace) {
    TestIntegrator integrator;
    integrator.ensureThreadSlots(4);
    ThreadShadingSlot* third = integrator.threadSlot(2);
    // Asking for fewer slots than exist keeps all four.
    integrator.ensureThreadSlots(2);
    EXPECT_EQ(integrator.threadSlotCount(), 4);
    integrator.ensureThreadSlots(8);
    // Growing to eight must not move existing slots, so a pointer taken earlier still compares
    // equal.
    EXPECT_EQ(integrator.threadSlot(2), third);
    EXPECT_EQ(integrator.threadSlotCount(), 8);
}

namespace {

// Counts registrar calls, one per shading system created.
int registrations = 0;
void countRegistration(OSL::ShadingSystem&) { ++registrations; }

} // namespace

TEST(ModuleShadingSystem, ComesWithTheFirstIntegratorAndGoesWithTheLast) {
    ModuleShading::setClosureRegistrar(&countRegistration);
    // Reset after the registrar is set, so only calls from this test are counted.
    registrations = 0;
    {
        TestIntegrator a, b;
        a.initialize(nullptr);
        b.initialize(nullptr);
        // Two integrators share one system, so the registrar runs once.
        EXPECT_EQ(registrations, 1);
        ASSERT_NE(ModuleShading::system(), nullptr);
        int lockgeom = 0;
        EXPECT_TRUE(ModuleShading::system()->getattribute("lockgeom", OIIO::TypeInt, &lockgeom));
        EXPECT_EQ(lockgeom, 1);
    }
    // With both integrators gone, the system is gone too.
    EXPECT_EQ(ModuleShading::system(), nullptr);
    TestIntegrator again;
    again.initialize(nullptr);
    // A new integrator creates a new system, and the registrar runs a second time.
    EXPECT_EQ(registrations, 2);
    // Nothing has been built, so there is no loaded shader to forget.
    EXPECT_FALSE(again.forgetLoadedShader());
    ModuleShading::setClosureRegistrar(nullptr);
}

TEST(ModuleShadingSystem, IntegratorsPreparingOnSeveralThreadsShareOneSystem) {
    const std::string path = writeFile("concurrent.osl", kColourAndAlpha);
    // All integrators are created before any thread starts, so the vector is not resized while the
    // threads hold references into it.
    std::vector<std::unique_ptr<TestIntegrator>> integrators;
    for (int i = 0; i < 4; ++i)
        integrators.push_back(std::make_unique<TestIntegrator>("object" + std::to_string(i)));
    std::vector<std::thread> threads;
    for (auto& integrator : integrators)
        threads.emplace_back([&integrator, &path] {
            integrator->initialize(nullptr);
            integrator->build(path);
        });
    // Joined before any check, so all builds have finished.
    for (std::thread& t : threads)
        t.join();
    for (auto& integrator : integrators) {
        EXPECT_TRUE(integrator->errors.empty());
        // Alpha 0.25 is a's default read through Fout, so each concurrent build produced a working
        // group.
        EXPECT_FLOAT_EQ(runAtUV(*integrator, 0.5f, 0.5f).alpha[0], 0.25f);
    }
}
