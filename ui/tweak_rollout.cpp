/*
 * Builds the "Parameters" and "Maps" rollout dialog templates at run time, with one row of
 * controls per tweak. Each row is placed at the template's current bottom. Control ids come from
 * the block's ParamDefs. A tweak that has presets gets a drop list instead of its usual controls,
 * and that list is recorded in a PresetBindingTable by control id. TweakRolloutDlgProc reads the
 * same table: it fills the lists at WM_INITDIALOG and applies a selection through the owner's
 * tweak accessor.
 */
#include "ui/tweak_rollout.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/host/controls.h"
#include "platform/host/paramblock.h"
#include "tweaks/tweak_accessor.h"

using namespace TweakRollout;
using Ctor = ZephraUtils::DlgTemplateConstructor;

// Returns a pointer into the table's map, valid while the table is unchanged, or null for an
// unbound control.
const PresetBinding* PresetBindingTable::find(int controlId) const {
    auto it = bindings_.find(controlId);
    return it == bindings_.end() ? nullptr : &it->second;
}

namespace {

// Written as the id of any control whose ParamDef has no id for it.
constexpr int kNoId = 0xFFFF;

// Geometry of the controls of one kind of row.
constexpr int kSpinnerPairPitch = 40;
constexpr int kSpinnerEditWidth = 28;
constexpr int kSpinnerWidth = 8;
constexpr int kSpinnerGap = 2;
constexpr int kLabelGap = 2;
constexpr int kCheckBoxX = 205;
constexpr int kCheckBoxWidth = 8;
constexpr int kSwatchX = 177;
constexpr int kSwatchWidth = 38;
constexpr int kWideControlX = 108;
constexpr int kWideControlWidth = 107;
constexpr int kPresetLabelWidth = 103;
constexpr int kDropListX = 109;
constexpr int kDropListWidth = 108;
// Rows of the "Maps" rollout.
constexpr int kMapLabelWidth = 52;
constexpr int kMapAmountX = 58;
constexpr int kMapSpinnerX = 88;
constexpr int kMapSwitchX = 98;

// Adds controls of one row at a fixed y.
class RowWriter {
public:
    RowWriter(Ctor& ctor, int y) : ctor_(ctor), y_(y) {}

    void label(const std::wstring& text, int width) {
        // The label is padded with kLeaderLength dots, and the control's width cuts it off,
        // drawing a dotted leader up to the control.
        const std::wstring leader = text + std::wstring(std::size_t(kLeaderLength), L'.');
        add(Ctor::STATIC_TEXT, leader.c_str(), kLabelStyle, L"Static", kLabelX, width, kNoId);
    }
    void add(int kind, const wchar_t* text, uint32_t style, const wchar_t* className, int x, int width, int id) {
        // Every control in the row shares the row's y and kRowHeight.
        ctor_.ControlDesc(ctor_.AddCtrl(kind, text, style, className, x, y_, width, kRowHeight)).id = id;
    }

private:
    Ctor& ctor_;
    int y_;
};

// Falls back to kNoId when the ParamDef lists fewer ids than the row asks for.
int idAt(const ParamDef& def, std::size_t k) { return k < def.ctrl_ids.size() ? def.ctrl_ids[k] : kNoId; }

std::wstring displayName(const Tweak& tweak) { return FromUTF8(tweak.getDisplayName().str()); }

int presetCount(const Tweak& tweak) {
    const TweakPresetArray* presets = tweak.getPresets();
    return presets ? presets->count() : 0;
}

void addSpinnerRow(RowWriter& row, const Tweak& tweak, const ParamDef& def) {
    // Each pair uses two ids, an edit and a spinner. 6 ids give 3 pairs, and fewer than 2 still
    // give one pair.
    const int pairs = std::max(1, int(def.ctrl_ids.size() / 2));
    // The pairs end at the row's end; the label stops 2 units before the first.
    const int firstEditX = kRowEnd - kSpinnerPairPitch * pairs + kLabelGap;
    // The label fills the space from kLabelX to 2 units before the first edit.
    row.label(displayName(tweak), firstEditX - kLabelGap - kLabelX);
    for (int j = 0; j < pairs; ++j) {
        const int x = firstEditX + kSpinnerPairPitch * j;
        row.add(Ctor::EDIT, L"", kEditStyle, L"CustEdit", x, kSpinnerEditWidth, idAt(def, std::size_t(2 * j)));
        row.add(Ctor::CUSTOM_CONTROL, L"", kSpinnerStyle, L"SpinnerControl", x + kSpinnerEditWidth + kSpinnerGap,
                kSpinnerWidth, idAt(def, std::size_t(2 * j + 1)));
    }
}

void addWideRow(RowWriter& row, const Tweak& tweak, int kind, const wchar_t* className, uint32_t style,
                const std::wstring& text, int id) {
    row.label(displayName(tweak), kWideControlX - kLabelGap - kLabelX);
    row.add(kind, text.c_str(), style, className, kWideControlX, kWideControlWidth, id);
}

// One tweak's row by its parameter's control kind; false when the kind has no row.
bool addControlRow(RowWriter& row, const Tweak& tweak, const ParamDef& def) {
    switch (def.ctrl_type) {
    case TYPE_SPINNER:
        addSpinnerRow(row, tweak, def);
        return true;
    case TYPE_SINGLECHEKBOX:
        row.label(displayName(tweak), kCheckBoxX - kLabelGap - kLabelX);
        row.add(Ctor::BUTTON, L"", kCheckBoxStyle, L"Button", kCheckBoxX, kCheckBoxWidth, idAt(def, 0));
        return true;
    case TYPE_COLORSWATCH:
    case TYPE_COLORSWATCH_FRGBA:
        row.label(displayName(tweak), kSwatchX - kLabelGap - kLabelX);
        row.add(Ctor::CUSTOM_CONTROL, L"", kButtonStyle, L"ColorSwatch", kSwatchX, kSwatchWidth, idAt(def, 0));
        return true;
    case TYPE_EDITBOX:
        addWideRow(row, tweak, Ctor::EDIT, L"CustEdit", kEditStyle, L"", idAt(def, 0));
        return true;
    case TYPE_TEXMAPBUTTON:
        addWideRow(row, tweak, Ctor::CUSTOM_CONTROL, L"CustButton", kButtonStyle, L"", idAt(def, 0));
        return true;
    case TYPE_FILEOPENBUTTON: {
        const std::string& value = tweak.getStringValue().str();
        // The button shows only the file's name, or "None" when no file is set.
        const std::wstring shown = value.empty() ? L"None" : FromUTF8(std::filesystem::path(value).filename().native());
        addWideRow(row, tweak, Ctor::CUSTOM_CONTROL, L"CustButton", kButtonStyle, shown, idAt(def, 0));
        return true;
    }
    default:
        // Other control kinds add no row. The caller ignores the result, so the next tweak's row
        // takes this row's place.
        return false;
    }
}

} // namespace

ZephraUtils::DialogTemplate* buildParametersTemplate(TweakEnumerator& tweaks, IParamBlock2* block,
                                                     PresetBindingTable& bindings) {
    Ctor ctor;
    ctor.BeginDlgTemplate(L"Parameters", 0, 0, ShaderDialog::kRolloutWidth, kTemplateHeight, kTemplateStyle);
    tweaks.reset();
    while (tweaks.next()) {
        Tweak& tweak = *tweaks.current();
        // A tweak's parameter id equals its enumeration index. Tweaks whose id the block does not
        // define get no row.
        const ParamID id = ParamID(tweaks.index());
        const ParamDef* def = block ? block->FindParamDef(id) : nullptr;
        if (!def)
            continue;
        // getMaxY is the bottom of everything added so far, so each row lands under the one before
        // it.
        RowWriter row(ctor, ctor.getMaxY());
        if (presetCount(tweak) > 0) {
            row.label(displayName(tweak), kPresetLabelWidth);
            row.add(Ctor::COMBO_BOX, L"", kDropListStyle, L"ComboBox", kDropListX, kDropListWidth, idAt(*def, 0));
            // Refreshes the tweak from the block at time 0 before the tweak is bound, ahead of
            // fillPresetLists selecting its preset index.
            tweak.readFromParamBlock(block, id, 0);
            // The binding holds pointers to the block and the tweak, so both must outlive every
            // dialog that uses the table.
            bindings.insert(idAt(*def, 0), PresetBinding{block, &tweak, id});
        } else {
            addControlRow(row, tweak, *def);
        }
    }
    return ctor.FinishDlgTemplate(kFinishFit, kFinishMargin);
}

ZephraUtils::DialogTemplate* buildMapsTemplate(TweakEnumerator& tweaks, IParamBlock2* block) {
    Ctor ctor;
    ctor.BeginDlgTemplate(L"Maps", 0, 0, ShaderDialog::kRolloutWidth, kTemplateHeight, kTemplateStyle);
    tweaks.reset();
    while (tweaks.next()) {
        const Tweak& tweak = *tweaks.current();
        // Texmap tweaks get no row here.
        if (tweak.getType() == TweakType::Texmap)
            continue;
        // Each tweak owns three parameters in a row: map, amount and on/off. Index 4 uses ids 12,
        // 13 and 14.
        const ParamID first = ParamID(3 * tweaks.index());
        const ParamDef* map = block ? block->FindParamDef(first) : nullptr;
        const ParamDef* amount = block ? block->FindParamDef(ParamID(first + 1)) : nullptr;
        const ParamDef* enabled = block ? block->FindParamDef(ParamID(first + 2)) : nullptr;
        // A parameter missing from the block leaves its control with kNoId.
        auto id = [](const ParamDef* def, std::size_t k) { return def ? idAt(*def, k) : kNoId; };
        RowWriter row(ctor, ctor.getMaxY());
        row.label(displayName(tweak), kMapLabelWidth);
        row.add(Ctor::EDIT, L"", kEditStyle, L"CustEdit", kMapAmountX, kSpinnerEditWidth, id(amount, 0));
        row.add(Ctor::CUSTOM_CONTROL, L"", kSpinnerStyle, L"SpinnerControl", kMapSpinnerX, kSpinnerWidth, id(amount, 1));
        row.add(Ctor::BUTTON, L"", kCheckBoxStyle, L"Button", kMapSwitchX, kCheckBoxWidth, id(enabled, 0));
        row.add(Ctor::CUSTOM_CONTROL, L"", kButtonStyle, L"CustButton", kWideControlX, kWideControlWidth, id(map, 0));
    }
    return ctor.FinishDlgTemplate(kFinishFit, kFinishMargin);
}

INT_PTR TweakRolloutDlgProc::DlgProc(TimeValue, IParamMap2*, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        fillPresetLists(hWnd);
        return TRUE;
    case WM_COMMAND: {
        // Only selection changes in bound drop lists are handled. All other commands return 0.
        const PresetBinding* binding = bindings_->find(int(LOWORD(wParam)));
        if (!binding || HIWORD(wParam) != CBN_SELCHANGE)
            return 0;
        // For a combo-box notification, lParam is the combo's own window.
        const LRESULT index = SendMessage(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0);
        if (index != CB_ERR)
            applyPreset(*binding, int(index));
        return TRUE;
    }
    case ShaderDialog::kSelectPreset:
        // wParam names the drop list and lParam the preset to select, without running applyPreset.
        SendDlgItemMessage(hWnd, int(wParam), CB_SETCURSEL, WPARAM(lParam), 0);
        return TRUE;
    default:
        return 0;
    }
}

void TweakRolloutDlgProc::fillPresetLists(HWND hWnd) {
    for (const auto& [controlId, binding] : *bindings_) {
        HWND combo = GetDlgItem(hWnd, controlId);
        const TweakPresetArray* presets = binding.tweak->getPresets();
        if (!combo || !presets)
            continue;
        SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < presets->count(); ++i)
            SendMessage(combo, CB_ADDSTRING, 0, LPARAM(FromUTF8((*presets)[i].label.str()).c_str()));
        // The list opens on the tweak's current preset index.
        SendMessage(combo, CB_SETCURSEL, WPARAM(binding.tweak->getPresetIndex()), 0);
    }
}

// The choice goes through the object's scripting interface by its 0-based
// operation, so it sets exactly the tweak shown; the interface's errors stay
// inside this procedure.
void TweakRolloutDlgProc::applyPreset(const PresetBinding& binding, int index) {
    const TweakPresetArray* presets = binding.tweak->getPresets();
    // An index outside the preset list, or a binding without a block, changes nothing.
    if (!presets || index < 0 || index >= presets->count() || !binding.block)
        return;
    ReferenceMaker* owner = binding.block->GetOwner();
    auto* accessor = owner ? dynamic_cast<TweakAccessorInterface*>(owner->GetInterface(TweakAccessorInterface::kInterfaceId))
                           : nullptr;
    if (!accessor)
        return;
    // Preset UI updates stay off while the value is set. The catch below makes sure they are
    // switched back on even when setTweakValue throws a std::exception.
    accessor->setPresetUIUpdate(0);
    try {
        accessor->setTweakValue(int(binding.paramId), (*presets)[index].value);
    } catch (const std::exception&) {
        // A refused preset leaves the value as it was; the list shows the choice.
    }
    accessor->setPresetUIUpdate(1);
}
