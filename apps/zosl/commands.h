#pragma once
// Sub-commands of `zosl`. Each takes the arguments after its own name.
#include <span>
#include <string_view>

namespace zosl::app {

struct Command {
    std::string_view name;
    std::string_view summary;
    int (*run)(std::span<char*> args);
};

// The sub-commands linked into this build, in the order `zosl --help` lists them.
std::span<const Command> commands();

// Prints the program's version.
int runVersion();

} // namespace zosl::app
