/*
 * Checks a dialog model, given as JSON, against the parameter-row rules. Controls are grouped into
 * rows by their y and walked top to bottom, starting at y 0 and stepping by 10. Each row must open
 * with a specific static label whose text ends in 128 full stops. The label must be followed by
 * the controls that expectedControls derives from the class of the row's first control. Every
 * mismatch appends one line that names the row, and the joined text is returned, so it is empty
 * when all rows pass.
 */
#include "dialog_layout.h"

#include <map>
#include <vector>

namespace {

using nlohmann::json;

// One expected control: its class, left edge and width. The height is not stored here because
// every control is checked against 10.
struct Expect {
    const char* cls;
    int x, width;
};

// Builds the text an error line uses for a control, read from its class, x and width, e.g. "Button
// at 205 width 8".
std::string describe(const json& c) {
    return c["class"].get<std::string>() + " at " + std::to_string(c["x"].get<int>()) + " width " +
           std::to_string(c["width"].get<int>());
}

// The controls a row of this kind must have, left to right, after its label.
std::vector<Expect> expectedControls(const std::vector<json>& controls) {
    // An empty row yields an empty class, which matches no kind below, so the function returns no
    // expectations and the caller reports unexpected controls.
    const std::string first = controls.empty() ? "" : controls[0]["class"].get<std::string>();
    // Only a 28-wide edit starts a row of edit and spinner pairs; an edit of any other width falls
    // through to the single wide edit at 108.
    if (first == "CustEdit" && controls[0]["width"] == 28) {
        // Half the count, rounded down: an odd count gives fewer expectations than controls, and
        // the caller then rejects the row.
        const int pairs = int(controls.size()) / 2;
        std::vector<Expect> row;
        for (int j = 0; j < pairs; ++j) {
            // Pairs are 40 apart and packed so the last spinner ends at 215. With 2 pairs the
            // edits sit at 137 and 177 and the spinners at 167 and 207, and 207 + 8 = 215.
            const int x = 215 - 40 * pairs + 2 + 40 * j;
            row.push_back({"CustEdit", x, 28});
            row.push_back({"SpinnerControl", x + 30, 8});
        }
        return row;
    }
    if (first == "Button") return {{"Button", 205, 8}};
    if (first == "ColorSwatch") return {{"ColorSwatch", 177, 38}};
    if (first == "CustEdit") return {{"CustEdit", 108, 107}};
    if (first == "CustButton") return {{"CustButton", 108, 107}};
    if (first == "ComboBox") return {{"ComboBox", 109, 108}};
    return {};
}

} // namespace

std::string parameterRowLayoutErrors(const json& rollout) {
    // std::map orders the rows by ascending y whatever order the rollout lists them in. Within a
    // row the controls keep the rollout's order, so the label must be listed first.
    std::map<int, std::vector<json>> rows;
    for (const json& c : rollout["controls"])
        rows[c["y"].get<int>()].push_back(c);
    std::string errors;
    // After a misplaced row the expectation follows that row's actual y, so one gap gives one
    // error rather than one for every row below it.
    int expectedY = 0;
    for (const auto& [y, row] : rows) {
        const std::string where = "row at y " + std::to_string(y) + ": ";
        if (y != expectedY)
            errors += where + "expected at y " + std::to_string(expectedY) + "\n";
        expectedY = y + 10;
        const json& label = row.front();
        // A row that does not start with this exact label is reported once and none of its other
        // checks run.
        if (label["class"] != "Static" || label["x"] != 4 || label["id"] != 65535 || label["style"] != 0x5000000C) {
            errors += where + "no label first\n";
            continue;
        }
        const std::string text = label["text"];
        // Text shorter than 128 characters, or with any other tail, is reported, but the row's
        // controls are still checked.
        if (text.size() < 128 || text.substr(text.size() - 128) != std::string(128, '.'))
            errors += where + "label without its leader\n";
        const std::vector<json> controls(row.begin() + 1, row.end());
        const std::vector<Expect> expected = expectedControls(controls);
        // An unknown kind or a count mismatch stops this row's checks, so the per-control loop
        // below never indexes past expected.
        if (expected.empty() || expected.size() != controls.size()) {
            errors += where + "unexpected controls\n";
            continue;
        }
        // The label must end 2 units before the first control. For an edit at 108 that means 4 +
        // 102 + 2, so the label width must be 102.
        if (label["x"].get<int>() + label["width"].get<int>() + 2 != expected[0].x)
            errors += where + "label width " + std::to_string(label["width"].get<int>()) + "\n";
        for (std::size_t k = 0; k < controls.size(); ++k) {
            const json& c = controls[k];
            // Controls are compared in order on class, x and width, and each must be 10 high.
            if (c["class"] != expected[k].cls || c["x"] != expected[k].x || c["width"] != expected[k].width ||
                c["height"] != 10)
                errors += where + "control " + describe(c) + "\n";
        }
    }
    return errors;
}
