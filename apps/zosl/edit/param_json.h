#pragma once
// Parameter block values as JSON, both ways: numbers, booleans, arrays for
// colours, points and tables, text for strings, and the map's name for a
// texture-map parameter.
#include <nlohmann/json.hpp>

#include <string>

class IParamBlock2;
class ParamDef;

namespace zosl::edit {

nlohmann::json paramValue(IParamBlock2& block, const ParamDef& def);

// Sets the parameter through the block (which checks the kind and the range);
// false with `error` set when the value does not fit.
bool setParamValue(IParamBlock2& block, const ParamDef& def, const nlohmann::json& value, std::string& error);

// True for integer and boolean parameters (and tables of them).
bool takesWholeNumbers(const ParamDef& def);

} // namespace zosl::edit
