#pragma once
// The dialog a shader object shows, as data: every rollout (title, size) with
// its controls (window class, control id, place and size in dialog units,
// style, text, state) and, for controls bound to a parameter, the parameter,
// its tool tip and the entries of drop-down lists. Enough to draw the dialog
// and to act on it through the object's own operations.
#include <nlohmann/json.hpp>

class MtlBase;
class SkelTexParamDlg;

nlohmann::json dialogModel(SkelTexParamDlg& dialog);

// Opens the object's parameter dialog in a rollup container of its own, reads
// its model and closes it again: the dialog as the host would show it now.
nlohmann::json dialogModelOf(MtlBase& object);
