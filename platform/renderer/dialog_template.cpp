/*
 * Builds dialog templates in memory and converts them to the host's form. DlgTemplateConstructor
 * gathers controls into one pending template between BeginDlgTemplate and FinishDlgTemplate;
 * Finish hands it over on the heap, and ReleaseDlgTemplate frees it. Pb2TemplateGenerator walks a
 * parameter block descriptor and lays out one row per parameter of the chosen map. Each row is
 * placed below the lowest control so far, with a label on the left and the parameter's controls at
 * fixed x positions to the right. ToHostDlgTemplate copies a finished template field by field into
 * DLGTEMPLATE.
 */
#include "platform/renderer/dialog_template.h"

#include "platform/host/dialog.h"
#include "platform/host/paramblockdesc.h"
#include "platform/host/paramdef.h"

#include <algorithm>

namespace ZephraUtils {

namespace {

// Used only when AddCtrl gets a null className; BUTTON and any unknown kind get "Button".
const wchar_t* classOf(int kind) {
    switch (kind) {
    case DlgTemplateConstructor::STATIC_TEXT: return L"Static";
    case DlgTemplateConstructor::CUSTOM_CONTROL: return L"CustButton";
    case DlgTemplateConstructor::EDIT: return L"CustEdit";
    case DlgTemplateConstructor::COMBO_BOX: return L"ComboBox";
    default: return L"Button";
    }
}

constexpr uint32_t styleChild = 0x50000000u;       // child, visible
constexpr uint32_t styleTabStop = 0x50010000u;
constexpr uint32_t styleLabel = 0x5000000Cu;       // left-aligned, no wrapping
constexpr uint32_t styleCheckBox = 0x50010003u;
constexpr uint32_t styleDropList = 0x50010003u;

} // namespace

void DlgTemplateConstructor::BeginDlgTemplate(const wchar_t* title, int x, int y, int width, int height,
                                              uint32_t style) {
    // Starting again discards any controls of an unfinished template.
    current_ = DialogTemplate{};
    current_.title = title ? title : L"";
    current_.x = x;
    current_.y = y;
    current_.width = width;
    current_.height = height;
    current_.style = style;
}

int DlgTemplateConstructor::AddCtrl(int kind, const wchar_t* text, uint32_t style, const wchar_t* className, int x,
                                    int y, int width, int height) {
    DialogControl c;
    c.kind = kind;
    c.text = text ? text : L"";
    c.className = className ? className : classOf(kind);
    c.style = style;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    current_.controls.push_back(std::move(c));
    // The index is the control's position in the pending template and is valid only until
    // FinishDlgTemplate.
    return int(current_.controls.size()) - 1;
}

// A bad index makes at() throw std::out_of_range.
DialogControl& DlgTemplateConstructor::ControlDesc(int index) { return current_.controls.at(size_t(index)); }

int DlgTemplateConstructor::getMaxY() const {
    int maxY = 0;
    // Controls at y 2 and 12, each 8 high, give 20.
    for (const DialogControl& c : current_.controls)
        maxY = std::max(maxY, c.y + c.height);
    return maxY;
}

DialogTemplate* DlgTemplateConstructor::FinishDlgTemplate(int fitHeight, int margin) {
    // Replaces the height given to BeginDlgTemplate: a lowest edge of 20 with margin 4 gives 24.
    if (fitHeight)
        current_.height = getMaxY() + margin;
    // The caller owns the result, and the constructor is left empty for another template.
    auto* t = new DialogTemplate(std::move(current_));
    current_ = DialogTemplate{};
    return t;
}

void DlgTemplateConstructor::ReleaseDlgTemplate(DialogTemplate* t) { delete t; }

DialogTemplate* Pb2TemplateGenerator::GenerateTemplateEx(ParamBlockDesc2* desc, const wchar_t* title, int width,
                                                         int mapId) {
    DlgTemplateConstructor dc;
    // Height 0 because FinishDlgTemplate fits it to the controls.
    dc.BeginDlgTemplate(title, 0, 0, width, 0, 0x50000044u);
    if (!desc)
        return dc.FinishDlgTemplate(1, 4);
    constexpr int rowHeight = 10, right = 215;
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& p = desc->GetParamDefByIndex(i);
        // Parameters without a control, or belonging to another map, get no row.
        if (p.ctrl_type == TYPE_NOCONTROL || p.map_id != mapId)
            continue;
        // The first row goes at 2 (no controls yet); controls are 8 high, so the next row goes at
        // 12.
        const int y = dc.getMaxY() + 2;
        // A control index beyond the parameter's ids gets 0xFFFF.
        auto id = [&](size_t k) { return k < p.ctrl_ids.size() ? p.ctrl_ids[k] : 0xFFFF; };
        auto label = [&](int w) {
            dc.ControlDesc(dc.AddCtrl(DlgTemplateConstructor::STATIC_TEXT, p.int_name.c_str(), styleLabel, nullptr, 4,
                                      y, w, rowHeight - 2))
                .id = 0xFFFF;
        };
        auto add = [&](int kind, const wchar_t* cls, uint32_t style, int x, int w, int ctrlId, const wchar_t* text) {
            dc.ControlDesc(dc.AddCtrl(kind, text, style, cls, x, y, w, rowHeight - 2)).id = ctrlId;
        };
        switch (p.ctrl_type) {
        case TYPE_SPINNER: {
            // Ids come in edit-and-spinner pairs, and at least one pair is laid out. Two ids give
            // a label 171 wide, an edit at 177 and a spinner at 207; six ids give a label 91 wide
            // and pairs at x 95, 135 and 175.
            int pairs = std::max<int>(1, int(p.ctrl_ids.size() / 2));
            label(right - 40 * pairs - 4);
            for (int j = 0; j < pairs; ++j) {
                int x = right - 40 * (pairs - j);
                add(DlgTemplateConstructor::EDIT, L"CustEdit", styleTabStop, x + 2, 28, id(size_t(2 * j)), L"");
                add(DlgTemplateConstructor::CUSTOM_CONTROL, L"SpinnerControl", styleChild, x + 32, 8,
                    id(size_t(2 * j + 1)), L"");
            }
            break;
        }
        case TYPE_SINGLECHEKBOX:
            label(199);
            add(DlgTemplateConstructor::BUTTON, L"Button", styleCheckBox, 205, 8, id(0), L"");
            break;
        case TYPE_COLORSWATCH:
        case TYPE_COLORSWATCH_FRGBA:
            label(171);
            add(DlgTemplateConstructor::CUSTOM_CONTROL, L"ColorSwatch", styleChild, 177, 38, id(0), L"");
            break;
        case TYPE_EDITBOX:
            label(102);
            add(DlgTemplateConstructor::EDIT, L"CustEdit", styleTabStop, 108, 107, id(0), L"");
            break;
        case TYPE_INT_COMBOBOX:
            label(102);
            add(DlgTemplateConstructor::COMBO_BOX, L"ComboBox", styleDropList, 108, 107, id(0), L"");
            break;
        case TYPE_RADIO:
        case TYPE_MULTICHEKBOX:
            label(102);
            // One check box per id, 12 units apart from x 108.
            for (size_t k = 0; k < p.ctrl_ids.size(); ++k)
                add(DlgTemplateConstructor::BUTTON, L"Button", styleCheckBox, 108 + 12 * int(k), 10, id(k), L"");
            break;
        default: // map, material, bitmap and file buttons
            label(102);
            // Remaining types get one button that reads "None".
            add(DlgTemplateConstructor::CUSTOM_CONTROL, L"CustButton", styleChild, 108, 107, id(0), L"None");
            break;
        }
    }
    return dc.FinishDlgTemplate(1, 4);
}

void Pb2TemplateGenerator::ReleaseDlgTemplate(DialogTemplate* t) { DlgTemplateConstructor::ReleaseDlgTemplate(t); }

DLGTEMPLATE ToHostDlgTemplate(const DialogTemplate& t) {
    DLGTEMPLATE host;
    host.title = t.title;
    host.style = t.style;
    // Coordinates and sizes are narrowed to short.
    host.x = short(t.x);
    host.y = short(t.y);
    host.cx = short(t.width);
    host.cy = short(t.height);
    // Every host template uses this font at 8 points.
    host.font = L"MS Shell Dlg";
    host.pointSize = 8;
    for (const DialogControl& c : t.controls) {
        DLGITEMTEMPLATE item;
        item.className = c.className;
        item.text = c.text;
        item.style = c.style;
        item.id = c.id;
        item.x = short(c.x);
        item.y = short(c.y);
        item.cx = short(c.width);
        item.cy = short(c.height);
        host.items.push_back(std::move(item));
    }
    return host;
}

// Any non-null descriptor counts as usable.
int initPBlockDesc(ParamBlockDesc2* desc) { return desc ? 1 : 0; }

} // namespace ZephraUtils
