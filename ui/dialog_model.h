#pragma once
// The dialog a shader object shows, as data: every rollout (title, size) with
// its controls (window class, control id, place and size in dialog units,
// style, text, state) and, for controls bound to a parameter, the parameter,
// its tool tip and the entries of drop-down lists. Enough to draw the dialog
// and to act on it through the object's own operations.
#include <nlohmann/json.hpp>

class SkelTexParamDlg;

nlohmann::json dialogModel(SkelTexParamDlg& dialog);
