#include "commands.h"

#include <cstdio>

namespace zosl::app {

int runRender(std::span<char*> args);
int runScript(std::span<char*> args);
int runInfo(std::span<char*> args);

// Add a line here (and the function in its own file) for each new sub-command.
std::span<const Command> commands() {
    static const Command table[] = {
        {"render", "render a scene to an image (zosl render [SCENE.json] [-o OUT] [--spp N] [--threads N])",
         runRender},
        {"info", "load a shader into a new shader object and print it as JSON (zosl info [--texture|--material] FILE)",
         runInfo},
        {"script", "run a Lua script (zosl script [--time-limit SECONDS] FILE.lua)", runScript},
        {"version", "print the program's version", [](std::span<char*>) -> int {
             return std::puts("zosl 0.1.0") < 0 ? 1 : 0;
         }},
    };
    return table;
}

} // namespace zosl::app
