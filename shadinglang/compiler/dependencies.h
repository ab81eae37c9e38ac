#pragma once
// Make-style dependency lists of a compilation ("-M", "-MD" and friends), so
// build systems can rebuild object code when an included header changes.
#include <string>
#include <vector>

#include "shadinglang/compiler/preprocess.h"

namespace zosl::oslc {

struct DependencyOptions {
    enum class Mode { None, Only, AlongsideCompile };
    Mode mode = Mode::None;
    bool systemHeaders = true;         // false for -MM / -MMD
    std::string file;                  // -MF; empty: standard output (-M) or NAME.d (-MD)
    std::vector<std::string> targets;  // from -MT (as given) and -MQ (quoted for make)

    // Takes one dependency option at args[i] (advancing i past a separate
    // value); false if args[i] is not one of them.
    bool parse(const std::vector<std::string>& args, size_t& i);
};

// Escapes what make would read as syntax: blanks, '#' and '$'.
std::string quoteForMake(const std::string& name);

// "target: main \" with each further file on an indented line of its own.
std::string formatDependencies(const std::vector<std::string>& targets, const std::vector<IncludedFile>& files,
                               bool systemHeaders);

// The default dependency file of an object file: its name with ".d" for the extension.
std::string dependencyFileFor(const std::string& objectFile);

}  // namespace zosl::oslc
