#pragma once
// The layout rules of the generated "Parameters" rows, checked on a dialog
// model: one row per tweak, 10 units high and stacked, a label at x = 4 with a
// leader of full stops ending 2 units before the row's controls, and the
// controls where their kind puts them.
#include <string>

#include <nlohmann/json.hpp>

// Empty when every row of the rollout follows the rules, else what breaks them.
std::string parameterRowLayoutErrors(const nlohmann::json& rollout);
