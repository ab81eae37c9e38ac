// Compile throughput of oslc: one process per shader over the corpus, the way
// a build or the reference figure runs it, plus the in-process cost of one
// compile for comparison. Prints shaders per second beside the reference.
#include <benchmark/benchmark.h>

#include <OpenImageIO/errorhandler.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The reference compiler's throughput on this corpus, one process per shader
// (the corpus README's measurement: 411 files in about 23.7 s).
constexpr double kReferenceShadersPerSecond = 17.4;

std::vector<fs::path> corpusShaders() {
    std::vector<fs::path> out;
    fs::path root(ZOSL_CORPUS_DIR);
    for (const char* set : {"realworld", "testsuite"}) {
        for (const auto& e : fs::recursive_directory_iterator(root / set))
            if (e.path().extension() == ".osl") out.push_back(e.path());
    }
    return out;
}

// Runs `oslc -q <shader>` from a scratch folder so the corpus stays untouched;
// includes resolve from the shader's own folder.
bool runOslc(const std::string& oslc, const fs::path& shader, const fs::path& scratch) {
    std::string src = shader.string();
    std::string out = (scratch / "out.oso").string();
    std::vector<char*> argv{const_cast<char*>(oslc.c_str()), const_cast<char*>("-q"), const_cast<char*>("-o"),
                            out.data(), src.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, oslc.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return true;
}

void BM_OneProcessPerShader(benchmark::State& state) {
    const std::string oslc = std::string(ZOSL_BINARY_DIR) + "/bin/oslc";
    if (!fs::exists(oslc)) {
        state.SkipWithError("build oslc first");
        return;
    }
    const auto shaders = corpusShaders();
    fs::path scratch = fs::temp_directory_path() / ("zosl_compile_bench_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    size_t compiled = 0;
    for (auto _ : state) {
        for (const auto& s : shaders) {
            if (!runOslc(oslc, s, scratch)) {
                state.SkipWithError("could not start oslc");
                break;
            }
            ++compiled;
        }
    }
    fs::remove_all(scratch);
    state.counters["shaders/s"] = benchmark::Counter(double(compiled), benchmark::Counter::kIsRate);
    state.counters["reference shaders/s"] = kReferenceShadersPerSecond;
    state.SetLabel(std::to_string(shaders.size()) + " corpus shaders");
}
BENCHMARK(BM_OneProcessPerShader)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same shaders compiled in one process: what start-up costs on top.
void BM_InProcess(benchmark::State& state) {
    const auto shaders = corpusShaders();
    size_t compiled = 0;
    struct Quiet : OIIO::ErrorHandler {
        void operator()(int, const std::string&) override {}
    } quiet;
    for (auto _ : state) {
        for (const auto& s : shaders) {
            OSL::OSLCompiler c(&quiet);
            OSL::OSLCompileRequest req;
            req.source = s.string();
            req.errhandler = &quiet;
            benchmark::DoNotOptimize(c.compile(req));
            ++compiled;
        }
    }
    state.counters["shaders/s"] = benchmark::Counter(double(compiled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InProcess)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
