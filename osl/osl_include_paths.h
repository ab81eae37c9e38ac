#pragma once
// Where OSL source includes are searched besides the plug-in's own folder: the
// directories listed in one environment variable.
#include <string>
#include <vector>

namespace OSLIncludePaths {

constexpr const char* kVariable = "ZEPHRA_OSL_PATH_3DSDUV2018_x64";

// Splits a ";"-separated list: pieces are trimmed of white space, empty ones
// dropped, the rest kept in order.
std::vector<std::string> parse(const char* value);

// The list from the environment, read once on first use.
const std::vector<std::string>& fromEnvironment();

// The variable's current value, or "(null)" when it is not set.
std::string currentValue();

} // namespace OSLIncludePaths
