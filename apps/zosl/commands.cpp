#include "commands.h"

#include <cstdio>

namespace zosl::app {

// Add a line here (and the function in its own file) for each new sub-command.
std::span<const Command> commands() {
    static const Command table[] = {
        {"version", "print the program's version", [](std::span<char*>) -> int {
             return std::puts("zosl 0.1.0") < 0 ? 1 : 0;
         }},
    };
    return table;
}

} // namespace zosl::app
