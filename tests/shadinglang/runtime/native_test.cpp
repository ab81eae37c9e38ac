// The native engine against the interpreter: the same group shaded by both
// must give the same bits, native code must be swapped in under threads that
// are shading, and the engine is chosen by the "exec_mode" attribute.

#include "tests/corpus.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/runtime/oslexec.h"
#include "tests/shadinglang/runtime/compiled_group.h"

using namespace OSL;

namespace {

const std::filesystem::path kCorpus = corpus::root();
const Matrix44 kIdentity;

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The shader name an object file declares ("shader Name" / "surface Name").
std::string declared_name(const std::string& oso)
{
    std::istringstream in(oso);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind == "shader" || kind == "surface" || kind == "displacement" || kind == "volume")
            return name;
    }
    return {};
}

void grid_globals(int x, int y, int res, ShaderGlobals& sg)
{
    std::memset(static_cast<void*>(&sg), 0, sizeof(sg));
    sg.u = float(x) / float(res - 1);
    sg.v = float(y) / float(res - 1);
    sg.dudx = 1.0f / float(res - 1);
    sg.dvdy = 1.0f / float(res - 1);
    sg.P = Vec3(sg.u * 3.7f - 1.3f, sg.v * 2.9f + 0.4f, 1.0f);
    sg.dPdx = Vec3(sg.dudx, 0, 0);
    sg.dPdy = Vec3(0, sg.dvdy, 0);
    sg.dPdu = Vec3(1, 0, 0);
    sg.dPdv = Vec3(0, 1, 0);
    sg.N = sg.Ng = Vec3(0, 0, 1);
    sg.I = Vec3(0, 0, -1);
    sg.surfacearea = 1.0f;
    sg.raytype = 1;
    sg.object2common = &kIdentity;
    sg.shader2common = &kIdentity;
}

struct Quiet : ErrorHandler {
    void operator()(int, const std::string&) override {}
};

// Keeps the warnings (background compilations report from their own thread).
struct Warnings : ErrorHandler {
    void operator()(int code, const std::string& msg) override
    {
        if (code == EH_WARNING) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(msg);
        }
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
};

// One shading system in one mode with one shader loaded as a group.
struct Shading {
    Quiet errors;
    RendererServices renderer;
    ShadingSystem* ss = nullptr;
    ShaderGroupRef group;
    std::vector<std::string> outputs;

    using Strings = std::vector<std::pair<const char*, const char*>>;
    using Ints = std::vector<std::pair<const char*, int>>;

    Shading(const char* mode, const std::string& name, const std::string& oso, const Strings& strings = {},
            ErrorHandler* handler = nullptr, const Ints& attributes = {}, RendererServices* services = nullptr)
    {
        ss = ShadingSystem::create(services ? services : &renderer, nullptr, handler ? handler : &errors);
        EXPECT_TRUE(ss->attribute("exec_mode", mode));
        for (auto& [attr, value] : attributes)
            EXPECT_TRUE(ss->attribute(attr, value)) << attr;
        if (ss->LoadMemoryCompiledShader(name, oso))
            rebuild(name, strings);
    }

    // Builds (another) group of the shader; `group` is the new one.
    void rebuild(const std::string& name, const Strings& strings = {})
    {
        group.reset();
        outputs.clear();
        ss->ShaderGroupBegin();
        for (auto& [param, value] : strings)
            ss->Parameter(param, TypeString, &value);
        if (!ss->Shader("surface", name, "L") || !ss->ShaderGroupEnd())
            return;
        group = ss->state();
        std::vector<std::string> decls;
        ss->layer_parameters(group.get(), 0, decls);
        for (const std::string& d : decls)
            if (d.rfind("output ", 0) == 0 && d.find("closure") == std::string::npos)
                outputs.push_back(d.substr(d.rfind(' ') + 1));
    }
    ~Shading() { ShadingSystem::destroy(ss); }

    bool native() const
    {
        int n = 0;
        ss->getattribute(group.get(), "native", TypeInt, &n);
        return n != 0;
    }

    // Every output's bytes at every point of a res x res grid.
    std::vector<char> shade(ShadingContext* ctx, int res) const
    {
        std::vector<char> bytes;
        ShaderGlobals sg;
        for (int y = 0; y < res; ++y)
            for (int x = 0; x < res; ++x) {
                grid_globals(x, y, res, sg);
                ss->execute(ctx, *group, sg);
                for (const std::string& o : outputs) {
                    TypeDesc t;
                    auto* p = static_cast<const char*>(ss->get_symbol(*ctx, ustring(o), t));
                    if (p)
                        bytes.insert(bytes.end(), p, p + t.size());
                }
            }
        return bytes;
    }
    std::vector<char> shade(int res) const
    {
        ShadingContext* ctx = ss->get_context();
        std::vector<char> r = shade(ctx, res);
        ss->release_context(ctx);
        return r;
    }
};

std::vector<std::filesystem::path> realworld_shaders()
{
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::recursive_directory_iterator(kCorpus / "realworld"))
        if (e.path().extension() == ".oso")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Every production shader of the corpus, shaded natively, writes the bits
// the interpreter writes (derivatives, loops, noise, closures and all).
TEST(NativeEngine, ProductionShadersMatchTheInterpreterBitForBit)
{
    ZOSL_REQUIRE_CORPUS();
    auto files = realworld_shaders();
    ASSERT_GT(files.size(), 100u);
    int compared = 0;
    for (const auto& f : files) {
        std::string oso = read_file(f);
        std::string name = declared_name(oso);
        Shading interp("interp", name, oso), jit("jit", name, oso);
        if (!interp.group || !jit.group || interp.outputs.empty())
            continue;
        EXPECT_TRUE(jit.native()) << f.filename();
        EXPECT_FALSE(interp.native()) << f.filename();
        EXPECT_TRUE(interp.shade(6) == jit.shade(6)) << f.filename();
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

// Every production shader writes the same bits whether each symbol keeps
// its derivatives or only those whose derivatives are read do.
TEST(NativeEngine, ProductionShadersGiveTheSameBitsWithDerivativesEverywhere)
{
    ZOSL_REQUIRE_CORPUS();
    int compared = 0;
    for (const auto& f : realworld_shaders()) {
        std::string oso = read_file(f);
        std::string name = declared_name(oso);
        Shading lean("interp", name, oso), full("interp", name, oso, {}, nullptr, {{"force_derivs", 1}});
        if (!lean.group || !full.group || lean.outputs.empty())
            continue;
        EXPECT_TRUE(lean.shade(6) == full.shade(6)) << f.filename();
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

// The noise kinds with their derivatives, chosen by a string parameter.
TEST(NativeEngine, NoiseKindsMatchTheInterpreterBitForBit)
{
    ZOSL_REQUIRE_CORPUS();
    std::string oso = read_file(kCorpus / "testsuite/noise-perlin/testnoise.oso");
    for (const char* kind : {"perlin", "uperlin", "cell", "simplex", "gabor", "hash"}) {
        Shading interp("interp", "testnoise", oso, {{"noisename", kind}});
        Shading jit("jit", "testnoise", oso, {{"noisename", kind}});
        ASSERT_TRUE(jit.group);
        EXPECT_TRUE(jit.native());
        // A 9 x 9 grid reaches all eight panels: float and triple results
        // of one to four coordinates.
        EXPECT_TRUE(interp.shade(9) == jit.shade(9)) << kind;
    }
}

// Gradient noise whose derivatives nobody reads runs the library's kernels
// compiled for this machine or, when they cannot be compiled, as built with
// the runtime: the interpreter's bits either way, also where coordinates
// saturate the lattice, are infinite or are not numbers. The failure is
// logged once, not per group, and leaves the kernels of the process as they
// were for the shading systems after it.
TEST(NativeEngine, NoiseKernelsGiveTheInterpretersBitsCompiledHereOrNot)
{
    const std::string source =
        "shader t (output float a = 0, output color c = 0, output float big = 0, output color odd = 0) {\n"
        "  float h = u * 1e38 * 1e38;\n"  // infinite, but 0 where u is
        "  a = noise(\"perlin\", u * 7 - 2) + snoise(u * 3, v) + noise(P * 5) + noise(\"perlin\", P, v * 9);\n"
        "  c = (color) noise(\"uperlin\", u * 7) + (color) noise(u, v) + (color) snoise(P - point(2))\n"
        "      + (color) noise(\"perlin\", P * 3, u);\n"
        "  big = noise(\"perlin\", P * 3e9, -v * 3e9) + noise(h);\n"
        "  odd = (color) noise(\"uperlin\", point(h - h, v, u), h); }\n";
    zosl_test::Collect errors;
    OSLCompiler compiler(&errors);
    std::string oso;
    ASSERT_TRUE(compiler.compile_buffer(source, oso, {}, "", "t.osl")) << errors.text;
    const int res = 9;
    const std::vector<char> want = Shading("interp", "t", oso).shade(res);
    for (bool fail : {false, true, false}) {
        SCOPED_TRACE(fail ? "kernels not compiled" : "kernels compiled");
        Warnings warnings;
        Shading jit("jit", "t", oso, {}, &warnings, {{"debug_native_kernels_fail", fail ? 1 : 0}});
        for (int build = 0; build < 2; ++build) {
            if (build)
                jit.rebuild("t");
            ASSERT_TRUE(jit.group);
            EXPECT_TRUE(jit.native());
            EXPECT_TRUE(jit.shade(res) == want);
        }
        const std::vector<std::string> logged = warnings.all();
        ASSERT_EQ(logged.size(), fail ? 1u : 0u);
        if (fail) {
            EXPECT_NE(logged[0].find("zosl_debug_native_fail"), std::string::npos) << logged[0];
        }
    }
}

// Shading systems compiling the same kernels at once, each on its thread,
// all get the interpreter's bits and nothing to log.
TEST(NativeEngine, ShadingSystemsOnThreadsShareTheNoiseKernels)
{
    const std::string source = "shader t (output float a = 0, output color c = 0) {\n"
                               "  a = noise(\"perlin\", u * 7 - 2, v) + snoise(P * 3) + noise(u * 5);\n"
                               "  c = (color) noise(\"uperlin\", P * 2, u) + (color) snoise(v * 9, u); }\n";
    zosl_test::Collect errors;
    OSLCompiler compiler(&errors);
    std::string oso;
    ASSERT_TRUE(compiler.compile_buffer(source, oso, {}, "", "t.osl")) << errors.text;
    constexpr int kRes = 5, kSystems = 3;
    const std::vector<char> want = Shading("interp", "t", oso).shade(kRes);
    std::vector<std::vector<char>> got(kSystems);
    std::vector<char> native(kSystems, 0);
    Warnings warnings;
    std::vector<std::thread> threads;
    for (int i = 0; i < kSystems; ++i)
        threads.emplace_back([&, i] {
            Shading jit("jit", "t", oso, {}, &warnings);
            native[size_t(i)] = jit.group && jit.native();
            if (jit.group)
                got[size_t(i)] = jit.shade(kRes);
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kSystems; ++i) {
        EXPECT_TRUE(native[size_t(i)]) << i;
        EXPECT_TRUE(got[size_t(i)] == want) << i;
    }
    EXPECT_TRUE(warnings.all().empty());
}

// Native code runs a whole point itself: the globals its layers declare in
// and out, a layer run on demand through a connection (and not run when
// nothing asks), renderer user data, and the layers' heap restored each time.
TEST(NativeEngine, AGroupsWholePointRunsAsOnTheInterpreter)
{
    const std::vector<zosl_test::Layer> layers = {
        {"disp", "shader disp (output float o = 0) { float t = u; P = P + N * 0.25 * t; N = normalize(N + vector(v, 0, 0)); o = t * 2 + v; }\n"},
        {"side", "shader side (output float s = 0) { s = 5; }\n"},
        {"last", "shader last (float i = 0, float w = 3 [[int lockgeom = 0]], output float a = 0, output color c = 0) {\n"
                 "  float acc = 0; for (int k = 0; k < 3; ++k) acc += i * w; a = acc; c = color(Dx(i), P[0], N[0]); }\n"},
    };
    const std::vector<zosl_test::Link> links = {{"disp", "o", "last", "i"}};
    zosl_test::Group interp(layers, links, "interp"), jit(layers, links, "jit");
    ASSERT_TRUE(jit.errors.text.empty()) << jit.errors.text;
    EXPECT_TRUE(jit.native());
    std::vector<char> want = interp.shade({"a", "c", "s"}, true);
    EXPECT_TRUE(want == jit.shade({"a", "c", "s"}, true));
    // The layer feeding nothing never ran: its output keeps its default.
    EXPECT_FLOAT_EQ(jit.output("s"), 0.0f);
}

// Cell noise compiled in place picks the library's cell, also where the
// coordinates saturate (beyond 2^30) or cross zero.
TEST(NativeEngine, CellNoiseInPlaceMatchesTheLibrary)
{
    const std::vector<zosl_test::Layer> layers = {
        {"t", "shader t (output float a = 0, output color c = 0) {\n"
              "  a = cellnoise(u * 7 - 2) + cellnoise(u * 3e9, -v * 3e9) + noise(\"cell\", P * 5 - point(2), u * 1e38);\n"
              "  c = cellnoise(P * 11 - point(1e10, 0, -1e10)) + (color) cellnoise(v * -4); }\n"},
    };
    zosl_test::Group interp(layers, {}, "interp"), jit(layers, {}, "jit");
    ASSERT_TRUE(jit.errors.text.empty()) << jit.errors.text;
    EXPECT_TRUE(jit.native());
    EXPECT_TRUE(interp.shade({"a", "c"}) == jit.shade({"a", "c"}));
}

// Named spaces of the kinds transformations meet: a projective one (w is
// the point's z), an affine one with shear and non-uniform scale.
struct Spaces : RendererServices {
    bool get_matrix(ShaderGlobals*, Matrix44& m, ustring from) override
    {
        if (from == ustring("proj")) {
            m = Matrix44(1.5f, 0, 0.2f, 0, 0, 2, 0, 0, 0.1f, 0, 1.01f, 1, 0, 0.3f, -0.1f, 0);
            return true;
        }
        if (from == ustring("sheared")) {
            m = Matrix44(2, 0.3f, 0, 0, 0, 0.5f, 0, 0, 0.2f, 0, 3, 0, 1, -2, 0.5f, 1);
            return true;
        }
        return false;
    }
    bool get_matrix(ShaderGlobals*, Matrix44& m, TransformationPtr xform) override
    {
        m = *static_cast<const Matrix44*>(xform);
        return true;
    }
};

// Transformations of points, vectors and normals by named spaces and by
// matrices, with their derivatives: the projective divide where w is
// neither 0 nor (for an affine matrix) 1, w == 0, a result written over
// its own point, an unknown space.
TEST(NativeEngine, TransformationsMatchTheInterpreterBitForBit)
{
    const std::string source =
        "shader t (output color a = 0, output color b = 0, output color c = 0, output color d = 0,\n"
        "          output color e = 0) {\n"
        "  point p = P * 2 - point(1, 1, 0.5 + u);\n"
        "  a = transform(\"proj\", p) + transform(\"sheared\", \"proj\", p) + transform(\"proj\", \"common\", p);\n"
        "  b = Dx(transform(\"common\", \"proj\", p)) + Dy(transform(\"proj\", \"sheared\", p))\n"
        "      + Dx(transform(\"proj\", \"common\", p)) + Dx(transform(\"sheared\", N * u));\n"
        "  c = transform(\"sheared\", I + vector(u)) + transform(\"sheared\", N + normal(v))\n"
        "      + transform(\"proj\", \"sheared\", normal(u, v, 1)) + transform(\"object\", p);\n"
        "  matrix M = matrix(\"proj\");\n"
        "  d = transform(M, p) + transform(M, N) + transform(M, vector(1, 2, 3)) + transform(M, point(1, 2, 3));\n"
        "  point q = point(u, v, 0);\n"
        "  q = transform(\"proj\", \"common\", q);\n"
        "  e = q + Dy(q) + transform(\"nowhere\", p); }\n";
    zosl_test::Collect errors;
    OSLCompiler compiler(&errors);
    std::string oso;
    ASSERT_TRUE(compiler.compile_buffer(source, oso, {}, "", "t.osl")) << errors.text;
    Spaces spaces;
    Shading interp("interp", "t", oso, {}, nullptr, {}, &spaces), jit("jit", "t", oso, {}, nullptr, {}, &spaces);
    ASSERT_TRUE(jit.group);
    EXPECT_TRUE(jit.native());
    EXPECT_TRUE(interp.shade(7) == jit.shade(7));
}

// faceforward without a reference uses the geometric normal although the
// object code declares no Ng: native code must still fill its slot.
TEST(NativeEngine, FaceforwardWithoutReferenceSeesTheGeometricNormal)
{
    const std::string oso = "OpenShadingLanguage 1.00\n"
                            "shader ff\n"
                            "oparam\tnormal\tOut\t0 0 0\t\t%read{2147483647,-1} %write{1,1}\n"
                            "global\tnormal\tN\t%read{1,1} %write{2147483647,-1}\n"
                            "global\tvector\tI\t%read{0,0} %write{2147483647,-1}\n"
                            "temp\tvector\tJ\t%read{1,1} %write{0,0}\n"
                            "code ___main___\n"
                            "\tneg\tJ I \t%argrw{\"wr\"}\n"
                            "\tfaceforward\tOut N J \t%argrw{\"wrr\"}\n"
                            "\tend\n";
    Shading interp("interp", "ff", oso), jit("jit", "ff", oso);
    ASSERT_TRUE(interp.group && jit.group);
    ASSERT_TRUE(jit.native());
    std::vector<char> want = interp.shade(3);
    ASSERT_EQ(want.size(), 9 * 3 * sizeof(float));
    // The reversed view vector lies along Ng, so N comes out flipped (a
    // zero Ng would leave it as it is).
    float z;
    std::memcpy(&z, want.data() + 2 * sizeof(float), sizeof(float));
    EXPECT_EQ(z, -1.0f);
    EXPECT_TRUE(want == jit.shade(3));
}

// Tiered: threads shade from the first point on; when one context has shaded
// enough points the group is compiled in the background and swapped in while
// the others keep shading. Every point comes out as the interpreter has it.
TEST(NativeEngine, TieredSwapsNativeCodeInUnderShadingThreads)
{
    ZOSL_REQUIRE_CORPUS();
    std::string oso = read_file(kCorpus / "realworld/3ds Max Shipping Shaders/Mandelbrot.oso");
    Shading interp("interp", "Mandelbrot", oso);
    Shading tiered("tiered", "Mandelbrot", oso);
    ASSERT_TRUE(tiered.group);
    const int res = 24;
    const std::vector<char> want = interp.shade(res);
    EXPECT_FALSE(tiered.native());

    std::atomic<int> mismatches{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            ShadingContext* ctx = tiered.ss->get_context();
            while (!stop.load()) {
                if (tiered.shade(ctx, res) != want)
                    ++mismatches;
            }
            // A full pass with the native code in place.
            if (tiered.shade(ctx, res) != want)
                ++mismatches;
            tiered.ss->release_context(ctx);
        });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!tiered.native() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(tiered.native());
    EXPECT_EQ(mismatches.load(), 0);
}

// The mode is an attribute; the interpreter-only mode never compiles, and a
// group shading a handful of points in tiered mode is never compiled either.
TEST(NativeEngine, ModeAttributeChoosesTheEngine)
{
    ZOSL_REQUIRE_CORPUS();
    std::string oso = read_file(kCorpus / "realworld/3ds Max Shipping Shaders/Mandelbrot.oso");
    Shading s("interp", "Mandelbrot", oso);
    for (const char* bad : {"", "native", "JIT"})
        EXPECT_FALSE(s.ss->attribute("exec_mode", bad)) << bad;
    const char* mode = nullptr;
    ASSERT_TRUE(s.ss->getattribute("exec_mode", TypeString, &mode));
    EXPECT_STREQ(mode, "interp");
    s.shade(40);
    EXPECT_FALSE(s.native());

    Shading few("tiered", "Mandelbrot", oso);
    few.shade(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(few.native());
}


// A mode misspelt in the environment is reported, not silently dropped.
TEST(NativeEngine, AnUnknownModeInTheEnvironmentIsReported)
{
    const char* old = std::getenv("ZOSL_EXEC_MODE");
    const std::string saved = old ? old : "";
    setenv("ZOSL_EXEC_MODE", "JIT", 1);
    Warnings warnings;
    std::unique_ptr<ShadingSystem> ss(ShadingSystem::create(nullptr, nullptr, &warnings));
    if (old)
        setenv("ZOSL_EXEC_MODE", saved.c_str(), 1);
    else
        unsetenv("ZOSL_EXEC_MODE");
    const char* mode = nullptr;
    ASSERT_TRUE(ss->getattribute("exec_mode", TypeString, &mode));
    EXPECT_STREQ(mode, "tiered");
    const std::vector<std::string> logged = warnings.all();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("ZOSL_EXEC_MODE"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("\"JIT\""), std::string::npos) << logged[0];
}

// The run statistics count every point shaded, on either engine and by any
// number of contexts.
TEST(NativeEngine, RunStatisticsCountEveryShadedPoint)
{
    ZOSL_REQUIRE_CORPUS();
    std::string oso = read_file(kCorpus / "realworld/3ds Max Shipping Shaders/Mandelbrot.oso");
    for (const char* mode : {"interp", "jit"}) {
        SCOPED_TRACE(mode);
        Shading s(mode, "Mandelbrot", oso);
        s.shade(5);
        s.shade(4);
        const std::string stats = s.ss->getstats();
        EXPECT_NE(stats.find("Executions: 41\n"), std::string::npos) << stats;
    }
}

// When LLVM cannot compile a group, the group shades on the interpreter with
// the interpreter's results, in either native mode, and the reason is logged
// once however many groups fail for it.
TEST(NativeEngine, AGroupLLVMCannotCompileStaysOnTheInterpreterLoggedOnce)
{
    std::string oso = read_file(kCorpus / "realworld/3ds Max Shipping Shaders/Mandelbrot.oso");
    const int res = 20;  // 400 points: past the count at which tiered mode compiles
    const std::vector<char> want = Shading("interp", "Mandelbrot", oso).shade(res);
    for (const char* mode : {"jit", "tiered"}) {
        SCOPED_TRACE(mode);
        Warnings warnings;
        Shading broken(mode, "Mandelbrot", oso, {}, &warnings, {{"debug_native_fail", 1}});
        for (int build = 0; build < 2; ++build) {
            if (build)
                broken.rebuild("Mandelbrot");
            ASSERT_TRUE(broken.group);
            EXPECT_TRUE(broken.shade(res) == want);
            // The background compiler has had the group: it gives up quickly.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (warnings.all().size() < 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(broken.native());
            EXPECT_TRUE(broken.shade(res) == want);
        }
        const std::vector<std::string> logged = warnings.all();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("shade on the interpreter"), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find("zosl_debug_native_fail"), std::string::npos) << logged[0];
    }
}
