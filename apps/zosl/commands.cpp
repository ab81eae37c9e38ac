/*
 * Holds the table of `zosl` sub-commands, each entry pairing a name and a one-line usage summary
 * with the function that runs it. commands() hands out the whole table as a span, in the order
 * shown. The run functions are declared above the table, and version is wrapped in a lambda
 * because runVersion takes no arguments.
 */
#include "commands.h"

#include <cstdio>

namespace zosl::app {

int runRender(std::span<char*> args);
int runScript(std::span<char*> args);
int runInfo(std::span<char*> args);
int runEdit(std::span<char*> args);
int runDialog(std::span<char*> args);
int runFarm(std::span<char*> args);

// Returns 1 when puts fails, so a closed or broken standard output shows in the exit status.
int runVersion() { return std::puts("zosl 0.1.0") < 0 ? 1 : 0; }

// Add a line here (and the function in its own file) for each new sub-command.
std::span<const Command> commands() {
    static const Command table[] = {
        {"render",
         "render a scene to an image, or frames of it (zosl render [SCENE.json] [-o OUT] [--spp N] [--threads N] "
         "[--frames A-B -o OUT.####.exr [--resume]] [--region X0 Y0 X1 Y1])",
         runRender},
        {"farm", "render frames on a Slurm cluster (zosl farm submit|status|retry ...)", runFarm},
        {"info", "load a shader into a new shader object and print it as JSON (zosl info [--texture|--material] FILE)",
         runInfo},
        {"dialog", "print the parameter dialog of a shader object as JSON (zosl dialog [--texture|--material] FILE)",
         runDialog},
        {"script", "run a Lua script (zosl script [--time-limit SECONDS] FILE.lua)", runScript},
        {"edit", "edit a shader live in a browser page (zosl edit [FILE.osl|FILE.oso|SCENE.zscn] [--texture] [--port N])",
         runEdit},
        {"version", "print the program's version (also zosl --version)",
         [](std::span<char*>) -> int { return runVersion(); }},
    };
    return table;
}

} // namespace zosl::app
