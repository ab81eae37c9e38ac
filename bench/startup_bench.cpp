// How long the programs take to start and do one small thing, as a user at a
// shell sees it: fork, exec, dynamic loading, the work and exit. Small
// commands load no image library, so they answer within a few tens of
// milliseconds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(ZOSL_BINARY_DIR) / "bin";

// A folder with a small shader in source and object code, made once.
const fs::path& workFolder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("zosl-startup-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream(d / "small.osl") << "shader small(float k = 1, output color Cout = 0) { Cout = k; }\n";
        const std::string compile = "cd '" + d.string() + "' && '" + (kBin / "oslc").string() + "' -q small.osl";
        if (std::system(compile.c_str()) != 0)
            std::fprintf(stderr, "could not compile the benchmark's shader\n");
        return d;
    }();
    return dir;
}

// Runs the program with its output thrown away; the exit status, or -1.
int runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Command(benchmark::State& state, std::vector<std::string> args) {
    args[0] = (kBin / args[0]).string();
    if (::chdir(workFolder().c_str()) != 0) {
        state.SkipWithError("no work folder");
        return;
    }
    for (auto _ : state)
        if (runQuietly(args) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
}

} // namespace

BENCHMARK_CAPTURE(Command, zosl_help, std::vector<std::string>{"zosl", "--help"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Command, zosl_info, std::vector<std::string>{"zosl", "info", "small.oso"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Command, testshade_one_point,
                  std::vector<std::string>{"testshade", "-g", "1", "1", "-o", "Cout", "null", "small"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Command, oslinfo, std::vector<std::string>{"oslinfo", "small"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
