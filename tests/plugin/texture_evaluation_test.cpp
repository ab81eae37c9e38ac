// The OSL texture map answering the host and the renderer: output choice,
// clamping, previews, per-render preparation, slots and the result cache,
// and texture lookups through wired host maps.
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "platform/host/animate.h"
#include "platform/host/checker.h"
#include "platform/host/classdirectory.h"
#include "platform/host/renderglobalcontext.h"
#include "platform/renderer/frame_data.h"
#include "osl/module_shading.h"
#include "platform/renderer/zephra_interface.h"
#include "shadinglang/runtime/oslexec.h"
#include "shader_object_fixture.h"

namespace {

// A host shade context at fixed texture coordinates (outside the renderer).
class UVContext final : public ShadeContext {
public:
    UVContext(float u, float v) : uvw_(u, v, 0.0f) {}
    // The channel argument is ignored: every map channel sees the same coordinates.
    Point3 UVW(int) override { return uvw_; }
    Point3 uvw_;
};

// The renderer's surface coordinates, set by the test.
class FixedUVW final : public ZephraUtils::UVWProvider {
public:
    // Any channel gets the coordinates the test set; the derivatives are fixed, unit axes for dP
    // and zero for screen dx and dy.
    ZephraUtils::Vector getUVW(const ZephraUtils::ZephraContext&, int) override { return uvw; }
    void getUVWDerivs(const ZephraUtils::ZephraContext&, int, ZephraUtils::Vector dP[3]) override {
        dP[0] = {1, 0, 0};
        dP[1] = {0, 1, 0};
        dP[2] = {0, 0, 1};
    }
    void getUVWScreenDerivs(const ZephraUtils::ZephraContext&, int, ZephraUtils::Vector& dx,
                            ZephraUtils::Vector& dy) override {
        dx = dy = {};
    }
    ZephraUtils::Vector uvw;
};

// One render as a texture sees it: frame, thread and the renderer's context.
struct FakeRender {
    // The renderer context points at the frame, thread and global data stored in this same object,
    // so a FakeRender must stay where it was built; a copy would still point into the original.
    // thread.index is threads - 1, so the default of two threads evaluates on thread 1.
    explicit FakeRender(int threads = 2, double time = 0.0) {
        sequence.threadCount = threads;
        frame.sequenceData = &sequence;
        frame.globalContext = &global;
        frame.time = time;
        thread.index = threads - 1;
        rc.frameData = &frame;
        rc.threadData = &thread;
        rc.globContext = &global;
        rc.uvwProvider = &uvw;
    }
    // Sets the coordinates, then evaluates through the renderer's EvalColor overload taking the
    // ZephraInterface, not the host ShadeContext.
    AColor at(Texmap& map, float u, float v) {
        uvw.uvw = {u, v, 0};
        return map.EvalColor(rc);
    }

    ZephraUtils::SequenceData sequence;
    RenderGlobalContext global;
    ZephraUtils::FrameData frame;
    ZephraUtils::ThreadData thread;
    FixedUVW uvw;
    ZephraUtils::ZephraInterface rc;
};

// Cout is (u, v, k) and Aout is a, so at (0.25, 0.75) with defaults the colour is (0.25, 0.75, 1)
// and alpha 0.25. Other is never written and stays at grey 0.5.
const char* kUVShader = R"(
shader uv_colour(float k = 1, float a = 0.25,
                 output color Cout = 0, output float Aout = 0, output color Other = color(0.5))
{
    Cout = color(u, v, k);
    Aout = a;
}
)";

// EXPECT_FLOAT_EQ allows a few ULPs, so results computed from u and v still match the literals.
void expectColour(const AColor& c, float r, float g, float b, float a, const char* what) {
    EXPECT_FLOAT_EQ(c.r, r) << what;
    EXPECT_FLOAT_EQ(c.g, g) << what;
    EXPECT_FLOAT_EQ(c.b, b) << what;
    EXPECT_FLOAT_EQ(c.a, a) << what;
}

// Chooses the texture's outputs by name, as a scene or a script does.
void selectOutputs(ZephraOSLTex* tex, const char* colour, const char* alpha) {
    // ASSERT inside a void helper only returns from the helper; the calling test continues after a
    // refused name.
    ASSERT_TRUE(tex->mainBlock()->SetValue(MainBlock::color_output_value, 0, FromUTF8(colour).c_str())) << colour;
    ASSERT_TRUE(tex->mainBlock()->SetValue(MainBlock::alpha_output_value, 0, FromUTF8(alpha).c_str())) << alpha;
}

} // namespace

class TextureEvaluationTest : public ShaderObjectTest {};

// With no shader file set, the host path and the renderer path both give black with alpha 1.
TEST_F(TextureEvaluationTest, WithoutAShaderTheMapIsBlackAndOpaque) {
    ZephraOSLTex* tex = newTexture();
    ASSERT_NE(tex->uvGen(), nullptr);
    tex->RenderBegin(0);
    UVContext at(0.5f, 0.5f);
    expectColour(tex->EvalColor(at), 0, 0, 0, 1, "no shader");
    FakeRender render;
    expectColour(render.at(*tex, 0.5f, 0.5f), 0, 0, 0, 1, "no shader in a render");
    tex->DeleteMe();
}

TEST_F(TextureEvaluationTest, ColourAndAlphaComeFromTheSelectedOutputs) {
    const std::string path = writeShader("uv_colour.osl", kUVShader);
    struct Case {
        const char* colourOutput;
        const char* alphaOutput;
        AColor expected;
    };
    // Traces at (0.25, 0.75): Cout with Aout gives (0.25, 0.75, 1, 0.25). Other with no alpha
    // output gives grey 0.5 with alpha 1. No colour output gives black, with Aout's 0.25 as alpha.
    const Case cases[] = {
        {.colourOutput = "Cout", .alphaOutput = "Aout", .expected = AColor(0.25f, 0.75f, 1, 0.25f)},
        {.colourOutput = "Other", .alphaOutput = "None", .expected = AColor(0.5f, 0.5f, 0.5f, 1)},
        {.colourOutput = "None", .alphaOutput = "Aout", .expected = AColor(0, 0, 0, 0.25f)},
    };
    for (const Case& c : cases) {
        ZephraOSLTex* tex = newTexture();
        setShaderFile(tex, path);
        selectOutputs(tex, c.colourOutput, c.alphaOutput);
        tex->RenderBegin(0);
        UVContext outside(0.25f, 0.75f);
        FakeRender render;
        // The same expectation must hold for the host ShadeContext and for the renderer path.
        for (const AColor& got : {tex->EvalColor(outside), render.at(*tex, 0.25f, 0.75f)}) {
            expectColour(got, c.expected.r, c.expected.g, c.expected.b, c.expected.a, c.colourOutput);
        }
        tex->DeleteMe();
    }
}

// Scenes and scripts choose outputs through the main block, with no dialog
// open: by position in the list (0 for none) or by name. A selection the
// shader does not offer is refused and the current one stays.
TEST_F(TextureEvaluationTest, OutputSelectionsOutsideTheShaderAreRefused) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("uv_colour.osl", kUVShader));
    IParamBlock2* main = tex->mainBlock();
    struct Step {
        ParamID param;
        int index = 0;                 // for the position parameters
        const wchar_t* name = nullptr; // for the name parameters
        bool accepted;
        const char* colour; // the colour output in use afterwards ("" for none)
    };
    // color_output counts the colour outputs from 1, Cout then Other, with 0 for none, so 2
    // selects Other while 3 and -1 are out of range. Aout is a float output, so its name is
    // refused as a colour.
    const Step steps[] = {
        {.param = MainBlock::color_output, .index = 2, .accepted = true, .colour = "Other"},
        {.param = MainBlock::color_output, .index = 3, .accepted = false, .colour = "Other"},
        {.param = MainBlock::color_output, .index = -1, .accepted = false, .colour = "Other"},
        {.param = MainBlock::color_output, .index = 0, .accepted = true, .colour = ""},
        {.param = MainBlock::color_output_value, .name = L"Cout", .accepted = true, .colour = "Cout"},
        {.param = MainBlock::color_output_value, .name = L"Aout", .accepted = false, .colour = "Cout"},
        {.param = MainBlock::color_output_value, .name = L"Nope", .accepted = false, .colour = "Cout"},
        {.param = MainBlock::color_output_value, .name = L"None", .accepted = true, .colour = ""},
    };
    for (const Step& step : steps) {
        // SetValue's int and string overloads reach the position parameter and the name parameter.
        const BOOL set = step.name ? main->SetValue(step.param, 0, step.name) : main->SetValue(step.param, 0, step.index);
        const std::string what = step.name ? ToUTF8(step.name) : std::to_string(step.index);
        EXPECT_EQ(set != FALSE, step.accepted) << what;
        EXPECT_EQ(tex->selectedOutputName(ShaderOutputKind::Colour), step.colour) << what;
        // Both parameters always agree with the selection.
        EXPECT_EQ(ToUTF8(main->GetStr(MainBlock::color_output_value)), *step.colour ? step.colour : "None") << what;
        // color_output is always the selected output's index plus one, so "none" keeps both at 0.
        EXPECT_EQ(main->GetInt(MainBlock::color_output), tex->colourOutputs().index + 1) << what;
    }
    // Other is chosen by position while the alpha output is left at its default, which yields
    // Aout's 0.25 here.
    main->SetValue(MainBlock::color_output, 0, 2);
    tex->RenderBegin(0);
    UVContext outside(0.25f, 0.75f);
    expectColour(tex->EvalColor(outside), 0.5f, 0.5f, 0.5f, 0.25f, "the selected Other output");
    tex->DeleteMe();
}

TEST_F(TextureEvaluationTest, ClampingKeepsColoursInRangeAndNaNOut) {
    struct Case {
        float in;
        float limit;
        float colour;
        float alpha;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Colour is held to [0, limit] and alpha to [0, 1], independently of the limit. Negative and
    // NaN inputs become 0; 5000 becomes 1000 in colour and 1 in alpha. With limit 0.5, an input of
    // 2 gives 0.5 and 1.
    const Case cases[] = {
        {.in = -2, .limit = 1000, .colour = 0, .alpha = 0},
        {.in = 5000, .limit = 1000, .colour = 1000, .alpha = 1},
        {.in = 3, .limit = 1000, .colour = 3, .alpha = 1},
        {.in = 0.5f, .limit = 1000, .colour = 0.5f, .alpha = 0.5f},
        {.in = nan, .limit = 1000, .colour = 0, .alpha = 0},
        {.in = 2, .limit = 0.5f, .colour = 0.5f, .alpha = 1},
    };
    for (const Case& c : cases) {
        // Three channels each; the checks read the middle colour entry and the last alpha entry.
        float colour[3] = {c.in, c.in, c.in}, alpha[3] = {c.in, c.in, c.in};
        ZephraOSLTex::clampShaderResult(colour, alpha, c.limit);
        EXPECT_EQ(colour[1], c.colour) << c.in;
        EXPECT_EQ(alpha[2], c.alpha) << c.in;
    }

    // And through the map, when the main block asks for it.
    const std::string path = writeShader("wild.osl", R"(
shader wild(output color Cout = 0, output float A = 0) { Cout = color(-2, 5000, 0.5); A = 3; }
)");
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, path);
    tex->mainBlock()->SetValue(MainBlock::clamp_shader_result, 0, 1);
    tex->mainBlock()->SetValue(MainBlock::clamping_limit, 0, 1000.0f);
    tex->RenderBegin(0);
    UVContext at(0.5f, 0.5f);
    // Colour (-2, 5000, 0.5) under limit 1000 becomes (0, 1000, 0.5), and A = 3 becomes alpha 1.
    expectColour(tex->EvalColor(at), 0, 1000, 0.5f, 1, "clamped");
    tex->DeleteMe();
}

// RenderBegin's second argument marks the render as the material editor's. With show_preview off,
// only that render is black. The production render gives kUVShader at (0.25, 0.5): (0.25, 0.5, 1,
// 0.25).
TEST_F(TextureEvaluationTest, HiddenPreviewOnlyBlanksMaterialEditorRenders) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("uv.osl", kUVShader));
    tex->mainBlock()->SetValue(MainBlock::show_preview, 0, 0);
    UVContext at(0.25f, 0.5f);
    tex->RenderBegin(0, 1);
    expectColour(tex->EvalColor(at), 0, 0, 0, 1, "material editor");
    tex->RenderEnd(0);
    tex->RenderBegin(0, 0);
    expectColour(tex->EvalColor(at), 0.25f, 0.5f, 1, 0.25f, "production render");
    tex->DeleteMe();
}

TEST_F(TextureEvaluationTest, EachRenderReadsTheTweaksAtItsTime) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("animated.osl", kUVShader));
    const int k = tweakIndex(tex, "k");
    ASSERT_GE(k, 0);
    {
        // Inside AnimateScope the two SetValue calls set keys: k is 0 at time 0 and 1 at one
        // second.
        AnimateScope animate;
        tex->tweakBlock()->SetValue(ParamID(k), 0, 0.0f);
        tex->tweakBlock()->SetValue(ParamID(k), SecToTicks(1.0), 1.0f);
    }
    // Each render is begun at its own time, so b follows the keys: 0, 0.5 and 1 at 0, 0.5 and 1
    // second.
    for (double time : {0.0, 0.5, 1.0}) {
        FakeRender render(2, time);
        tex->RenderBegin(SecToTicks(time));
        EXPECT_FLOAT_EQ(render.at(*tex, 0.5f, 0.5f).b, float(time)) << time;
        tex->RenderEnd(SecToTicks(time));
    }

    // Within one render the tweaks are read once: a change shows next render.
    FakeRender render;
    tex->RenderBegin(0);
    EXPECT_FLOAT_EQ(render.at(*tex, 0.5f, 0.5f).b, 0.0f);
    // Written after AnimateScope has ended, 0.75 becomes k's value at time 0, but the running
    // render keeps 0 until RenderBegin is called again.
    tex->tweakBlock()->SetValue(ParamID(k), 0, 0.75f);
    EXPECT_FLOAT_EQ(render.at(*tex, 0.5f, 0.5f).b, 0.0f);
    tex->RenderEnd(0);
    tex->RenderBegin(0);
    EXPECT_FLOAT_EQ(render.at(*tex, 0.5f, 0.5f).b, 0.75f);
    tex->DeleteMe();
}

// With native code asked for, the texture's group runs on it inside the
// plugin, not only in the shading tools (a group LLVM refuses stays on the
// interpreter with only a log line, so nothing else would show the loss);
// a group that cannot be compiled still shades, on the interpreter.
TEST_F(TextureEvaluationTest, InJitModeTheGroupRunsNativeCodeOrFallsBackToTheInterpreter) {
    ::setenv("ZOSL_EXEC_MODE", "jit", 1);
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("uv_colour.osl", kUVShader));
    FakeRender render;
    tex->RenderBegin(0);
    expectColour(render.at(*tex, 0.25f, 0.75f), 0.25f, 0.75f, 1, 0.25f, "native code");
    EXPECT_TRUE(tex->runsNativeCode());
    tex->RenderEnd(0);

    ASSERT_NE(ModuleShading::system(), nullptr);
    // debug_native_fail makes native compiles fail. Changing k forces a rebuild, so the flag takes
    // effect, and b = 0.5 now comes from the interpreter.
    ModuleShading::system()->attribute("debug_native_fail", 1);
    // A new value makes the next render build (and compile) again.
    tex->tweakBlock()->SetValue(ParamID(tweakIndex(tex, "k")), 0, 0.5f);
    tex->RenderBegin(SecToTicks(1.0));
    expectColour(render.at(*tex, 0.25f, 0.75f), 0.25f, 0.75f, 0.5f, 0.25f, "after a failed compile");
    EXPECT_FALSE(tex->runsNativeCode());
    tex->RenderEnd(SecToTicks(1.0));
    // The flag is cleared before DeleteMe, and the environment variable is unset after it.
    ModuleShading::system()->attribute("debug_native_fail", 0);
    tex->DeleteMe();
    ::unsetenv("ZOSL_EXEC_MODE");
}

// A render keeps the group of the render before when nothing its build reads
// has changed (in jit mode its native code is not compiled again), and builds
// anew after a changed value, an animated value at a new time or a reloaded
// shader. The output selection is not part of the build.
TEST_F(TextureEvaluationTest, ARenderKeepsTheLastGroupUntilWhatItWasBuiltFromChanges) {
    const std::string path = writeShader("kept.osl", kUVShader);
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, path);
    const int k = tweakIndex(tex, "k"), a = tweakIndex(tex, "a");
    ASSERT_GE(k, 0);
    ASSERT_GE(a, 0);
    {
        // a is keyed 0.25 at time 0 and 0.5 at one second, so alpha changes only when the render
        // time changes.
        AnimateScope animate;
        tex->tweakBlock()->SetValue(ParamID(a), 0, 0.25f);
        tex->tweakBlock()->SetValue(ParamID(a), SecToTicks(1.0), 0.5f);
    }
    struct Step {
        const char* what;
        std::function<void()> change;
        double time;
        bool rebuilds;
        AColor expected;
    };
    // Trace of the steps: moving to time 1 makes alpha 0.5. Setting k to 0.75 makes b 0.75. The
    // doubled shader gives b = 2 * 0.75 = 1.5. Choosing Other gives grey 0.5 with the same alpha
    // and keeps the group.
    const Step steps[] = {
        {.what = "first render", .change = [] {}, .time = 0, .rebuilds = true, .expected = AColor(0.25f, 0.75f, 1, 0.25f)},
        {.what = "nothing changed", .change = [] {}, .time = 0, .rebuilds = false, .expected = AColor(0.25f, 0.75f, 1, 0.25f)},
        {.what = "animated value at a new time", .change = [] {}, .time = 1, .rebuilds = true,
         .expected = AColor(0.25f, 0.75f, 1, 0.5f)},
        {.what = "same time again", .change = [] {}, .time = 1, .rebuilds = false, .expected = AColor(0.25f, 0.75f, 1, 0.5f)},
        {.what = "new value", .change = [&] { tex->tweakBlock()->SetValue(ParamID(k), 0, 0.75f); }, .time = 1,
         .rebuilds = true, .expected = AColor(0.25f, 0.75f, 0.75f, 0.5f)},
        {.what = "reloaded shader",
         .change = [&] {
             std::string doubled = kUVShader;
             // 14 is the length of "color(u, v, k)", so exactly that expression is replaced.
             doubled.replace(doubled.find("color(u, v, k)"), 14, "color(u, v, 2 * k)");
             writeShader("kept.osl", doubled);
             tex->reloadShader(1);
         },
         .time = 1, .rebuilds = true, .expected = AColor(0.25f, 0.75f, 1.5f, 0.5f)},
        {.what = "other output", .change = [&] { selectOutputs(tex, "Other", "Aout"); }, .time = 1, .rebuilds = false,
         .expected = AColor(0.5f, 0.5f, 0.5f, 0.5f)},
    };
    ::setenv("ZOSL_EXEC_MODE", "jit", 1);
    // last holds the previous render's group pointer, and a different pointer counts as a rebuild;
    // the first step compares with nullptr and always counts.
    const OSL::ShaderGroup* last = nullptr;
    for (const Step& step : steps) {
        step.change();
        FakeRender render(2, step.time);
        tex->RenderBegin(SecToTicks(step.time));
        const AColor c = render.at(*tex, 0.25f, 0.75f);
        expectColour(c, step.expected.r, step.expected.g, step.expected.b, step.expected.a, step.what);
        EXPECT_EQ(tex->shaderGroup() != last, step.rebuilds) << step.what;
        // Every step must run native code, whether the group was rebuilt or kept.
        EXPECT_TRUE(tex->runsNativeCode()) << step.what;
        last = tex->shaderGroup();
        tex->RenderEnd(SecToTicks(step.time));
    }
    tex->DeleteMe();
    ::unsetenv("ZOSL_EXEC_MODE");
}

TEST_F(TextureEvaluationTest, TheRenderCacheAnswersARepeatedPointOnce) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("cached.osl", kUVShader));
    tex->RenderBegin(0);
    FakeRender render;
    // Cache mode 1 with counters 3 and 1. The first lookup under key 0 finds no entry, so the
    // shader runs and gives r = u = 0.25.
    render.rc.cacheMode = 1;
    render.rc.counters[0] = 3;
    render.rc.counters[1] = 1;
    // Key 0 is a key like any other: an unwritten entry never answers.
    render.rc.shadingKey = 0;
    EXPECT_FLOAT_EQ(render.at(*tex, 0.25f, 0.5f).r, 0.25f);
    // Same key and counters: the stored result, although u moved.
    EXPECT_FLOAT_EQ(render.at(*tex, 0.75f, 0.5f).r, 0.25f);
    // Another key, another mode, or a ray that forbids caching: the shader runs.
    render.rc.shadingKey = 9;
    EXPECT_FLOAT_EQ(render.at(*tex, 0.75f, 0.5f).r, 0.75f);
    // RAY_NO_CACHE is set on top of the key change, then cleared along with the mode before the
    // next evaluation.
    render.rc.rayFlags |= ZephraUtils::RAY_NO_CACHE;
    EXPECT_FLOAT_EQ(render.at(*tex, 0.5f, 0.5f).r, 0.5f);
    render.rc.rayFlags = 0;
    render.rc.cacheMode = 0;
    EXPECT_FLOAT_EQ(render.at(*tex, 0.125f, 0.5f).r, 0.125f);
    // Counters far past the cache's bound are not cached, and nothing overflows.
    render.rc.cacheMode = 1;
    // Both counters at the largest 32-bit value: each evaluation runs the shader and returns its
    // own u.
    render.rc.counters[0] = 0xFFFFFFFFu;
    render.rc.counters[1] = 0xFFFFFFFFu;
    EXPECT_FLOAT_EQ(render.at(*tex, 0.375f, 0.5f).r, 0.375f);
    EXPECT_FLOAT_EQ(render.at(*tex, 0.625f, 0.5f).r, 0.625f);
    // renderCache is per thread and indexed by thread.index, 1 with FakeRender's default two
    // threads.
    EXPECT_LE(tex->renderCache(render.thread.index)->size(), RenderResultCache::kMaxEntries);
    tex->DeleteMe();
}

TEST_F(TextureEvaluationTest, ThreadsOutsideTheRendererGetSlotsOfTheirOwn) {
    ThreadSlotTable table;
    // reset(2) gives two slots. Ids 11 and 22 get distinct slots, a repeated 11 keeps its slot,
    // and 33 gets -1 with none left. A table never reset has no slots and answers -1.
    table.reset(2);
    EXPECT_EQ(ThreadSlotTable::hash(1), 0x0caf41cau);
    EXPECT_EQ(ThreadSlotTable::hash(0x12345678), 0xc53a0015u);
    const int first = table.slotOf(11), second = table.slotOf(22);
    EXPECT_NE(first, -1);
    EXPECT_NE(second, -1);
    EXPECT_NE(first, second);
    EXPECT_EQ(table.slotOf(11), first);
    EXPECT_EQ(table.slotOf(33), -1);
    ThreadSlotTable empty;
    EXPECT_EQ(empty.slotOf(11), -1);

    // Through the map: two threads evaluating at once each get their own
    // slot and their own coordinates.
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("threads.osl", kUVShader));
    tex->RenderBegin(0);
    std::atomic<int> wrong{0};
    // Each thread evaluates 200 times at its own u. Any result other than that u is counted in the
    // atomic, so a count above zero means the two threads' evaluations crossed.
    auto work = [&](float u) {
        UVContext at(u, 0.5f);
        for (int i = 0; i < 200; ++i)
            if (tex->EvalColor(at).r != u)
                ++wrong;
    };
    std::thread a(work, 0.25f), b(work, 0.75f);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    tex->DeleteMe();
}

TEST_F(TextureEvaluationTest, MonoAndNormalPerturbDeriveFromTheColour) {
    ZephraOSLTex* tex = newTexture();
    // Cout is (0.5, 0.5, u).
    setShaderFile(tex, writeShader("grey.osl", "shader grey(output color Cout = 0) { Cout = color(0.5, 0.5, u); }\n"));
    tex->RenderBegin(0);
    UVContext grey(0.5f, 0.0f), other(0.8f, 0.0f);
    // At u 0.5 the colour is a uniform grey and the perturbation is zero.
    EXPECT_EQ(tex->EvalNormalPerturb(grey), Point3(0.0f, 0.0f, 0.0f));
    // At u 0.8 mono is the channel mean: (0.5 + 0.5 + 0.8) / 3 = 0.6.
    EXPECT_FLOAT_EQ(tex->EvalMono(other), 0.6f);
    tex->DeleteMe();
}

TEST_F(TextureEvaluationTest, LookupsOfAWiredCheckerGiveOneToFourChannels) {
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, writeShader("channels.osl", R"(
shader channels(string pattern = "",
                output float F1 = 0, output float F2 = 0, output float A2 = 0,
                output color C3 = 0, output color C4 = 0, output float A4 = 0)
{
    F1 = texture(pattern, u, v);
    F2 = texture(pattern, u, v, "alpha", A2);
    C3 = texture(pattern, u, v);
    C4 = texture(pattern, u, v, "alpha", A4);
}
)"));
    // The checker comes from the host class directory and is wired into the string tweak pattern.
    // Update at time 0, then its colour at (0.25, 0.25), gives the reference the lookups must
    // match.
    auto* checker = static_cast<Texmap*>(ClassDirectory::GetInstance().FindClass(L"Checker")->Create(FALSE));
    checker->GetParamBlock(0)->SetValue(Checker::color1, 0, Color(0.2f, 0.4f, 0.9f));
    checker->GetParamBlock(0)->SetValue(Checker::color2, 0, Color(0.9f, 0.9f, 0.9f));
    const int pattern = tweakIndex(tex, "pattern");
    ASSERT_GE(pattern, 0);
    ASSERT_TRUE(tex->tweakBlock()->SetValue(ParamID(pattern), 0, checker));
    Interval valid = FOREVER;
    checker->Update(0, valid);
    UVContext at(0.25f, 0.25f);
    const AColor expected = checker->EvalColor(at);
    // A one-channel lookup answers the mean of r, g and b, as the F1 and F2 cases expect.
    const float mean = (expected.r + expected.g + expected.b) / 3.0f;

    struct Case {
        const char* colourOutput;
        const char* alphaOutput;
        AColor result;
    };
    // Float lookups give the colour mean, whether or not alpha is asked for. The "alpha" argument
    // returns the checker's alpha. A colour lookup without it leaves alpha at 1 when no alpha
    // output is chosen.
    const Case cases[] = {
        {.colourOutput = "None", .alphaOutput = "F1", .result = AColor(0, 0, 0, mean)},
        {.colourOutput = "None", .alphaOutput = "F2", .result = AColor(0, 0, 0, mean)},
        {.colourOutput = "None", .alphaOutput = "A2", .result = AColor(0, 0, 0, expected.a)},
        {.colourOutput = "C3", .alphaOutput = "None", .result = AColor(expected.r, expected.g, expected.b, 1)},
        {.colourOutput = "C4", .alphaOutput = "A4", .result = expected},
    };
    for (const Case& c : cases) {
        selectOutputs(tex, c.colourOutput, c.alphaOutput);
        tex->RenderBegin(0);
        UVContext outside(0.25f, 0.25f);
        FakeRender render;
        // Host path and renderer path must agree for every channel combination.
        for (const AColor& got : {tex->EvalColor(outside), render.at(*tex, 0.25f, 0.25f)})
            expectColour(got, c.result.r, c.result.g, c.result.b, c.result.a, c.alphaOutput);
        tex->RenderEnd(0);
    }
    tex->DeleteMe();
}

// Object code is taken from a compiled source, written as an .oso file and loaded. Removing that
// file after a successful load leaves the render unable to build the group. Evaluation is then
// black and opaque, and the log names the file.
TEST_F(TextureEvaluationTest, AShaderThatCannotBeBuiltIsReported) {
    // Object code that loads, then goes away before the render builds the group.
    ZephraOSLTex* source = newTexture();
    setShaderFile(source, writeShader("gone.osl", kUVShader));
    // The call is qualified with OSLIntegrator, selecting that base's compiledObjectCode.
    const std::string objectCode = source->OSLIntegrator::compiledObjectCode();
    source->DeleteMe();
    ASSERT_FALSE(objectCode.empty());
    const std::string path = writeShader("gone.oso", objectCode);
    ZephraOSLTex* tex = newTexture();
    setShaderFile(tex, path);
    ASSERT_TRUE(tex->lastLoadSucceeded()) << log(tex);
    std::filesystem::remove(path);
    tex->RenderBegin(0);
    UVContext at(0.5f, 0.5f);
    expectColour(tex->EvalColor(at), 0, 0, 0, 1, "unbuildable");
    tex->RenderEnd(0);
    // The log must mention "gone", the base name of the missing file.
    EXPECT_NE(log(tex).find("gone"), std::string::npos) << log(tex);
    tex->DeleteMe();
}
