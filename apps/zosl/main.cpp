// zosl: the host stand-in's command line (render scenes, run scripts, inspect shaders).
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void printUsage(FILE* out) {
    std::fprintf(out, "usage: zosl <command> [arguments]\n\ncommands:\n");
    for (const auto& c : zosl::app::commands())
        std::fprintf(out, "  %-10.*s %.*s\n", int(c.name.size()), c.name.data(),
                     int(c.summary.size()), c.summary.data());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // As every program answers it, besides the `version` command.
    if (!std::strcmp(argv[1], "--version"))
        return zosl::app::runVersion();
    for (const auto& c : zosl::app::commands()) {
        if (c.name == argv[1])
            return c.run(std::span<char*>(argv + 2, size_t(argc - 2)));
    }
    std::fprintf(stderr, "zosl: unknown command '%s'\n", argv[1]);
    printUsage(stderr);
    return 2;
}
