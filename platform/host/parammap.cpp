/*
 * Connects parameter blocks to dialog controls. Every map adds itself to a process-wide list while
 * it lives, so InvalidateOpenMaps can reach it. CreateMParamMap2 makes the map first and passes it
 * as the dialog's init parameter. mapDlgProc stores it as a window property and forwards each
 * message to Dispatch. There, showValue writes block values into controls, and takeInput writes
 * control input back before the user procedure runs.
 */
#include "platform/host/parammap.h"
#include "platform/host/widepath.h"

#include <cwchar>
#include <filesystem>
#include <vector>

#include "platform/host/controls.h"
#include "platform/host/coreinterface.h"
#include "platform/host/mtlbase.h"
#include "platform/host/window_impl.h"

namespace {

constexpr const MCHAR* kMapProp = L"ParamMap2";

INT_PTR mapDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find no property and return 0.
    if (msg == WM_INITDIALOG) SetProp(hwnd, kMapProp, reinterpret_cast<HANDLE>(lParam));
    auto* map = static_cast<IParamMap2*>(GetProp(hwnd, kMapProp));
    return map ? map->Dispatch(hwnd, msg, wParam, lParam) : 0;
}

// How many controls one element of a parameter uses, and which of them holds the value.
int idsPerElement(const ParamDef& d) { return d.ctrl_type == TYPE_SPINNER ? 2 : 1; }

// Integer-like types print as whole numbers; everything else uses %g, so 0.5 shows as "0.5" and
// 10000000 as "1e+07".
std::wstring numberText(const ParamDef& d, IParamBlock2* pb, TimeValue t, int tab) {
    const int b = base_type(d.type);
    if (b == TYPE_INT || b == TYPE_BOOL || b == TYPE_TIMEVALUE) return std::to_wstring(pb->GetInt(d.ID, t, tab));
    MSTR s;
    s.printf(L"%g", double(pb->GetFloat(d.ID, t, tab)));
    return s.str();
}

} // namespace

// The container has style 0 and no size, so it is never visible; it only serves as the parent
// window of the rollups.
IMtlParams::IMtlParams() { container_ = CreateWindowEx(0, L"#32770", L"Material Editor", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); }

IMtlParams::~IMtlParams() { DestroyWindow(container_); }

std::vector<HWND> IMtlParams::Rollups() const {
    HostWindow* w = hostWindow(container_);
    // A window that is not a host window yields no rollups.
    return w ? w->children : std::vector<HWND>{};
}

namespace {
std::vector<IParamMap2*>& openMaps() {
    static std::vector<IParamMap2*> maps;
    return maps;
}
} // namespace

IParamMap2::IParamMap2(MapID id, IParamBlock2* pb, HWND dialog, ParamMap2UserDlgProc* proc)
    : id_(id), pb_(pb), hwnd_(dialog), proc_(proc) {
    openMaps().push_back(this);
}

IParamMap2::~IParamMap2() { std::erase(openMaps(), this); }

void InvalidateOpenMaps(ParamBlockDesc2* pbd, ParamID id, int tabIndex) {
    // Iterates over a copy, so a map opened or closed during a refresh cannot disturb the loop.
    for (IParamMap2* m : std::vector<IParamMap2*>(openMaps()))
        if (m->GetParamBlock() && (!pbd || m->GetParamBlock()->GetDesc() == pbd)) m->Invalidate(id, tabIndex);
}

std::vector<HWND> IParamMap2::Controls(ParamID id, int tab) const {
    std::vector<HWND> out;
    const ParamDef* d = pb_ ? pb_->FindParamDef(id) : nullptr;
    // A parameter that belongs to another map has no controls here.
    if (!d || d->map_id != id_) return out;
    const int per = idsPerElement(*d);
    for (size_t k = 0; k < d->ctrl_ids.size(); ++k) {
        // Spinners use two ids per element, so element tab owns ids 2*tab and 2*tab+1. With ids
        // {10,11,12,13}, tab 1 gives 12 and 13.
        if (tab >= 0 && int(k) / per != tab) continue;
        if (HWND c = GetDlgItem(hwnd_, d->ctrl_ids[k])) out.push_back(c);
    }
    return out;
}

void IParamMap2::showValue(const ParamDef& d, int tab) {
    // Values are always shown at the core interface's current time.
    const TimeValue t = GetCOREInterface()->GetTime();
    const int per = idsPerElement(d);
    // Yields null when the parameter declares fewer ids than the index needs.
    auto control = [&](int k) { return size_t(k) < d.ctrl_ids.size() ? GetDlgItem(hwnd_, d.ctrl_ids[size_t(k)]) : nullptr; };
    switch (d.ctrl_type) {
    case TYPE_SPINNER:
        for (int e = 0; e * per < int(d.ctrl_ids.size()); ++e)
            if (tab < 0 || tab == e)
                if (HWND edit = control(e * per)) SetWindowText(edit, numberText(d, pb_, t, e).c_str());
        break;
    case TYPE_SINGLECHEKBOX:
        // The checkbox, combo box and edit box show element 0 only.
        SendMessage(control(0), BM_SETCHECK, pb_->GetInt(d.ID, t) ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case TYPE_INT_COMBOBOX: SendMessage(control(0), CB_SETCURSEL, WPARAM(pb_->GetInt(d.ID, t)), 0); break;
    case TYPE_EDITBOX: {
        const MCHAR* s = pb_->GetStr(d.ID, t);
        SetWindowText(control(0), s ? s : L"");
        break;
    }
    case TYPE_TEXMAPBUTTON: case TYPE_MTLBUTTON: {
        auto* m = dynamic_cast<MtlBase*>(pb_->GetReferenceTarget(d.ID, t));
        SetWindowText(control(0), m ? m->GetFullName().data() : L"None");
        break;
    }
    case TYPE_FILEOPENBUTTON: case TYPE_FILESAVEBUTTON: {
        const MCHAR* s = pb_->GetStr(d.ID, t);
        // Only the file name without its folder is shown; an empty or null string shows "None".
        const std::wstring leaf = s && *s ? PathToWide(WideToPath(s).filename()) : L"None";
        SetWindowText(control(0), leaf.c_str());
        break;
    }
    default: break;
    }
}

void IParamMap2::Invalidate(ParamID id, int tab) {
    // Without a descriptor or a live window there is nothing to refresh; an id below 0 refreshes
    // every parameter of this map.
    if (!pb_ || !pb_->GetDesc() || !IsWindow(hwnd_)) return;
    for (int i = 0; i < pb_->NumParams(); ++i) {
        const ParamDef& d = pb_->GetDesc()->GetParamDefByIndex(i);
        if (d.map_id == id_ && (id < 0 || d.ID == id)) showValue(d, tab);
    }
}

void IParamMap2::Enable(ParamID id, BOOL onOff, int tab) {
    for (HWND c : Controls(id, tab)) EnableWindow(c, onOff);
}

void IParamMap2::SetText(ParamID id, const MCHAR* text, int tab) {
    const std::vector<HWND> controls = Controls(id, tab);
    // Only the first matching control gets the text.
    if (!controls.empty()) SetWindowText(controls.front(), text);
}

void IParamMap2::SetTooltip(ParamID id, bool onOff, const MCHAR* text, int) {
    // Tooltips are kept per parameter id, and the element index is ignored.
    if (onOff)
        tooltips_[id] = text ? text : L"";
    else
        tooltips_.erase(id);
}

const MCHAR* IParamMap2::GetTooltip(ParamID id) const {
    auto it = tooltips_.find(id);
    return it == tooltips_.end() ? nullptr : it->second.c_str();
}

void IParamMap2::SetParamBlock(IParamBlock2* pb) {
    if (pb_ == pb) return;
    // Moves this map's registration from the old block to the new one, then rewrites every
    // control.
    if (pb_) pb_->SetMap(nullptr, id_);
    pb_ = pb;
    if (pb_) pb_->SetMap(this, id_);
    Invalidate();
}

// Writes a control's new state into its parameter; true when the control belongs to the map.
bool IParamMap2::takeInput(HWND control, unsigned code) {
    if (!pb_ || !pb_->GetDesc()) return false;
    const int cid = GetDlgCtrlID(control);
    const TimeValue t = GetCOREInterface()->GetTime();
    for (int i = 0; i < pb_->NumParams(); ++i) {
        const ParamDef& d = pb_->GetDesc()->GetParamDefByIndex(i);
        if (d.map_id != id_) continue;
        for (size_t k = 0; k < d.ctrl_ids.size(); ++k) {
            if (d.ctrl_ids[k] != cid) continue;
            // Same pairing as in Controls: for a spinner, control k belongs to element k/2.
            const int tab = int(k) / idsPerElement(d);
            switch (d.ctrl_type) {
            case TYPE_SINGLECHEKBOX:
                // The checkbox, combo box and edit box always write element 0.
                if (code == BN_CLICKED) pb_->SetValue(d.ID, t, SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
                break;
            case TYPE_INT_COMBOBOX:
                if (code == CBN_SELCHANGE) pb_->SetValue(d.ID, t, int(SendMessage(control, CB_GETCURSEL, 0, 0)));
                break;
            case TYPE_EDITBOX:
                if (code == EN_KILLFOCUS) {
                    std::vector<MCHAR> buf(size_t(GetWindowTextLength(control)) + 1);
                    GetWindowText(control, buf.data(), int(buf.size()));
                    pb_->SetValue(d.ID, t, buf.data());
                }
                break;
            case TYPE_SPINNER:
                // Only the even id of a pair, the edit box, carries text, and it is read once
                // focus leaves.
                if (code == EN_KILLFOCUS && k % 2 == 0) {
                    std::vector<MCHAR> buf(size_t(GetWindowTextLength(control)) + 1);
                    GetWindowText(control, buf.data(), int(buf.size()));
                    MCHAR* end = nullptr;
                    const double v = std::wcstod(buf.data(), &end);
                    const int b = base_type(d.type);
                    const bool integral = b == TYPE_INT || b == TYPE_BOOL || b == TYPE_TIMEVALUE;
                    // wcstod leaving end at the start means nothing parsed. For example, "abc" is
                    // refused without calling SetValue, so the stored value is shown again.
                    const BOOL ok = end != buf.data() &&
                                    (integral ? pb_->SetValue(d.ID, t, int(v), tab) : pb_->SetValue(d.ID, t, float(v), tab));
                    if (!ok) showValue(d, tab);  // a refused value shows the parameter's value again
                }
                break;
            default: break;
            }
            // Returns after the first matching control, even when its notification code was
            // ignored.
            return true;
        }
    }
    return false;
}

INT_PTR IParamMap2::Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        // The map was created without a window, so the dialog handle is recorded here before the
        // controls are filled.
        hwnd_ = hwnd;
        Invalidate();
    }
    // Only WM_COMMAND messages that carry a control handle in lParam are taken as input.
    if (msg == WM_COMMAND && lParam) takeInput(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
    // With no user procedure, TRUE is returned only for WM_INITDIALOG.
    if (!proc_) return msg == WM_INITDIALOG;
    return proc_->DlgProc(GetCOREInterface()->GetTime(), this, hwnd, msg, wParam, lParam);
}

IParamMap2* CreateMParamMap2(MapID mapId, IParamBlock2* pb, IMtlParams* ip, HINSTANCE hInst, const DLGTEMPLATE* dlg,
                             const MCHAR* title, DWORD, ParamMap2UserDlgProc* proc, int) {
    if (!dlg) return nullptr;
    // The template is copied so a title override leaves the caller's template untouched.
    DLGTEMPLATE t = *dlg;
    if (title) t.title = title;
    auto* map = new IParamMap2(mapId, pb, nullptr, proc);
    // Registered with the block before the dialog exists, so the WM_INITDIALOG refresh already
    // sees the block.
    if (pb) pb->SetMap(map, mapId);
    CreateDialogIndirectParam(hInst, &t, ip ? ip->RollupContainer() : nullptr, mapDlgProc, LPARAM(map));
    return map;
}

IParamMap2* CreateMParamMap2(MapID mapId, IParamBlock2* pb, IMtlParams* ip, HINSTANCE hInst, int dialogResource,
                             const MCHAR* title, DWORD flags, ParamMap2UserDlgProc* proc, int category) {
    // A null template from the resource lookup makes this return null.
    return CreateMParamMap2(mapId, pb, ip, hInst, FindDialogResource(hInst, dialogResource), title, flags, proc, category);
}

void DestroyMParamMap2(IParamMap2* map) {
    if (!map) return;
    // Cleared only while the block still names this map, since another map may have taken the same
    // id since.
    if (map->GetParamBlock() && map->GetParamBlock()->GetMap(map->GetMapID()) == map)
        map->GetParamBlock()->SetMap(nullptr, map->GetMapID());
    // The window goes before the user procedure is released, so any message still routed through
    // Dispatch finds the procedure alive.
    DestroyWindow(map->GetHWnd());
    if (ParamMap2UserDlgProc* proc = map->GetUserDlgProc()) proc->DeleteThis();
    delete map;
}
