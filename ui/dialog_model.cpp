/*
 * Walks an open shader parameter dialog and describes it as JSON. dialogModel visits each fixed
 * rollout that exists, then the generated ones, and rolloutOf lists every child window of a
 * rollout through controlOf. For each control, bindingOf searches the map's parameter block
 * description for a definition that lists the control's id. parameterOf then adds that parameter's
 * block, id, range, colour and tooltip. dialogModelOf creates a dialog only for the span of one
 * read.
 */
#include "ui/dialog_model.h"

#include <string>
#include <vector>

#include "platform/host/controls.h"
#include "platform/host/paramblock.h"
#include "ui/param_dialog.h"

namespace {

using nlohmann::json;

std::string windowText(HWND hwnd) {
    // The buffer gets one extra character for the terminator that GetWindowText writes after the
    // text.
    std::vector<MCHAR> buffer(std::size_t(GetWindowTextLength(hwnd)) + 1);
    GetWindowText(hwnd, buffer.data(), int(buffer.size()));
    return ToUTF8(buffer.data());
}

// Which parameter of the map's block a control shows, and which element.
struct ControlBinding {
    const ParamDef* def = nullptr;
    int element = 0;
    const char* role = "value";
};

// Only definitions placed on this map are searched. Spinner parameters list two ids per element,
// so with ctrl_ids {101, 102, 103, 104} control 104 gives k = 3, element 1 and role "spinner". An
// empty binding, whose def is null, comes back when the map has no block or no definition lists
// the id.
ControlBinding bindingOf(IParamMap2& map, int controlId) {
    IParamBlock2* block = map.GetParamBlock();
    ParamBlockDesc2* desc = block ? block->GetDesc() : nullptr;
    if (!desc)
        return {};
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& def = desc->GetParamDefByIndex(i);
        if (def.map_id != map.GetMapID())
            continue;
        const int perElement = def.ctrl_type == TYPE_SPINNER ? 2 : 1;
        for (std::size_t k = 0; k < def.ctrl_ids.size(); ++k)
            if (def.ctrl_ids[k] == controlId)
                return {&def, int(k) / perElement, perElement == 2 && k % 2 ? "spinner" : "value"};
    }
    return {};
}

json comboEntries(HWND combo) {
    json items = json::array();
    const int count = int(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // Each entry's length is queried first, so the buffer fits the text plus its terminator.
        std::vector<MCHAR> buffer(std::size_t(SendMessage(combo, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1);
        SendMessage(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(buffer.data()));
        items.push_back(ToUTF8(buffer.data()));
    }
    return items;
}

json parameterOf(IParamMap2& map, const ControlBinding& binding, bool tweakBlock) {
    const ParamDef& def = *binding.def;
    json param = {
        {"block", tweakBlock ? "tweaks" : "main"},
        {"id", def.ID},
        {"name", ToUTF8(def.int_name)},
        {"element", binding.element},
        {"role", binding.role},
    };
    // Tweak parameters are tweaks by their list index; scripts number them from 1.
    if (tweakBlock)
        param["tweak"] = def.ID + 1;
    if (def.has_range) {
        // Int and bool ranges are held in the integer member; for any other type only the first
        // float component of each bound is read.
        const int base = base_type(def.type);
        if (base == TYPE_INT || base == TYPE_BOOL) {
            param["min"] = def.range_low.i;
            param["max"] = def.range_high.i;
        } else {
            param["min"] = def.range_low.f[0];
            param["max"] = def.range_high.f[0];
        }
    }
    if (def.ctrl_type == TYPE_COLORSWATCH || def.ctrl_type == TYPE_COLORSWATCH_FRGBA) {
        const AColor c = map.GetParamBlock()->GetAColor(def.ID);
        param["color"] = {c.r, c.g, c.b};
    }
    if (const MCHAR* tip = map.GetTooltip(def.ID))
        param["tooltip"] = ToUTF8(tip);
    return param;
}

json controlOf(IParamMap2& map, HWND control, bool tweakBlock) {
    RECT r;
    GetWindowRect(control, &r);
    const std::string className = ToUTF8(GetWindowClassName(control));
    json c = {
        {"class", className},
        {"id", GetDlgCtrlID(control)},
        {"x", r.left},
        {"y", r.top},
        {"width", r.right - r.left},
        {"height", r.bottom - r.top},
        {"style", GetWindowStyle(control)},
        {"text", windowText(control)},
        {"enabled", IsWindowEnabled(control) != 0},
    };
    if (className == "ComboBox") {
        c["items"] = comboEntries(control);
        // CB_GETCURSEL yields -1 when nothing is selected.
        c["selected"] = int(SendMessage(control, CB_GETCURSEL, 0, 0));
    } else if (className == "Button" && (GetWindowStyle(control) & 0xF) == BS_AUTOCHECKBOX) {
        c["checked"] = SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    if (const ControlBinding binding = bindingOf(map, GetDlgCtrlID(control)); binding.def)
        c["param"] = parameterOf(map, binding, tweakBlock);
    return c;
}

json rolloutOf(IParamMap2& map, bool tweakBlock) {
    HWND window = map.GetHWnd();
    RECT r;
    GetWindowRect(window, &r);
    json controls = json::array();
    // Only direct children are visited, in the window manager's z-order, which becomes the order
    // of the JSON array.
    for (HWND control = GetWindow(window, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT))
        controls.push_back(controlOf(map, control, tweakBlock));
    return {
        {"title", windowText(window)},
        {"map", map.GetMapID()},
        {"block", tweakBlock ? "tweaks" : "main"},
        {"x", r.left},
        {"y", r.top},
        {"width", r.right - r.left},
        {"height", r.bottom - r.top},
        {"style", GetWindowStyle(window)},
        {"controls", std::move(controls)},
    };
}

} // namespace

nlohmann::json dialogModel(SkelTexParamDlg& dialog) {
    json rollouts = json::array();
    // A fixed map is null when the object had no main block as the dialog was built, and that
    // rollout is then left out.
    for (int i = 0; i < 3; ++i)
        if (IParamMap2* map = dialog.fixedMap(i))
            rollouts.push_back(rolloutOf(*map, false));
    for (IParamMap2* map : dialog.generatedMaps())
        rollouts.push_back(rolloutOf(*map, true));
    MSTR className;
    // Without an object, the class name stays empty.
    if (ReferenceTarget* thing = dialog.GetThing())
        thing->GetClassName(className);
    return {{"class", className.ToUTF8()}, {"units", "dialog units"}, {"rollouts", std::move(rollouts)}};
}

nlohmann::json dialogModelOf(MtlBase& object) {
    IMtlParams rollups;
    // The dialog is opened into a local rollup container, read, and deleted before returning. An
    // object whose dialog is not a SkelTexParamDlg gives an empty JSON object, and its dialog is
    // still deleted.
    ParamDlg* dialog = object.CreateParamDlg(nullptr, &rollups);
    auto* shaderDialog = dynamic_cast<SkelTexParamDlg*>(dialog);
    nlohmann::json model = shaderDialog ? dialogModel(*shaderDialog) : nlohmann::json::object();
    if (dialog)
        dialog->DeleteThis();
    return model;
}
