#pragma once
// C preprocessing of shading-language source with clang's preprocessor.
#include <string>
#include <vector>

namespace zosl::oslc {

class Diagnostics;

struct PreprocessInput {
    std::string sourcePath;              // names the main file in line markers and messages
    const std::string* sourceText = nullptr;  // if set, used instead of reading sourcePath
    std::string implicitInclude;         // the standard header, included before the source
    std::vector<std::string> includeDirs;
    std::vector<std::string> defines;    // "NAME" or "NAME=VALUE"
    std::vector<std::string> undefines;
};

// A file the source depends on, in the order the preprocessor first entered it.
// The standard header and whatever it includes count as system files.
struct IncludedFile {
    std::string path;
    bool system = false;
};

// Returns the preprocessed text with "# line "file"" markers; false on errors
// (already reported through `diag`). If `included` is given, it receives every
// file read, the main source first.
bool preprocess(const PreprocessInput& in, std::string& out, Diagnostics& diag,
                std::vector<IncludedFile>* included = nullptr);

}  // namespace zosl::oslc
