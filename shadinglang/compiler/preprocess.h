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

// Returns the preprocessed text with "# line "file"" markers; false on errors
// (already reported through `diag`).
bool preprocess(const PreprocessInput& in, std::string& out, Diagnostics& diag);

}  // namespace zosl::oslc
