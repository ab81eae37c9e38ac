#pragma once
// Runs another program with an argument vector (no shell in between, so no
// argument is ever read as shell syntax) and collects what it prints.
#include <string>
#include <vector>

namespace zosl::app {

struct ProgramRun {
    bool started = false;   // false: the program was not found or could not start
    int status = -1;        // exit status; -1 when it ended by a signal
    std::string out, err;
};

ProgramRun runProgram(const std::vector<std::string>& argv);

} // namespace zosl::app
