#pragma once
// Parameter maps: a rollout (a headless dialog) whose controls show the
// parameters of one block that declare the map's id. The map writes values into
// the controls when it opens and whenever a parameter changes, and writes what the
// user does with a control (a click, a selection, edited text) back into the
// block before the rollout's own dialog procedure sees the message.
#include <map>
#include <string>
#include <vector>

#include "platform/host/dialog.h"
#include "platform/host/paramblock.h"

class IParamMap2;

inline constexpr int ROLLUP_CAT_STANDARD = 4000;

// The module's part of a rollout's message handling.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget*) {}
    virtual void Update(TimeValue) {}
};

// The material editor's side of an object's parameter dialog: the rollups it shows.
class IMtlParams {
public:
    IMtlParams();
    virtual ~IMtlParams();
    HWND RollupContainer() const { return container_; }
    // Rollups in the order they were added.
    std::vector<HWND> Rollups() const;

private:
    HWND container_ = nullptr;
};

class IParamMap2 {
public:
    IParamMap2(MapID id, IParamBlock2* pb, HWND dialog, ParamMap2UserDlgProc* proc);
    ~IParamMap2();
    IParamMap2(const IParamMap2&) = delete;
    IParamMap2& operator=(const IParamMap2&) = delete;

    MapID GetMapID() const { return id_; }
    HWND GetHWnd() const { return hwnd_; }
    IParamBlock2* GetParamBlock() const { return pb_; }
    // Shows another block of the same layout.
    void SetParamBlock(IParamBlock2* pb);
    ParamMap2UserDlgProc* GetUserDlgProc() const { return proc_; }
    void SetUserDlgProc(ParamMap2UserDlgProc* proc) { proc_ = proc; }

    // Rewrites the controls of one parameter (or all) from the block.
    void Invalidate(ParamID id = -1, int tabIndex = -1);
    void Enable(ParamID id, BOOL onOff, int tabIndex = -1);
    // Sets the text of a button-like control (texture-map and file buttons).
    void SetText(ParamID id, const MCHAR* text, int tabIndex = -1);
    void SetTooltip(ParamID id, bool onOff, const MCHAR* text = nullptr, int tabIndex = -1);
    // The tooltip of a parameter's control, or null when it has none.
    const MCHAR* GetTooltip(ParamID id) const;
    // The controls showing a parameter (for a table, element tabIndex's).
    std::vector<HWND> Controls(ParamID id, int tabIndex = -1) const;

    // Runs a message through the map and then the user procedure.
    INT_PTR Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void showValue(const ParamDef& def, int tab);
    bool takeInput(HWND control, unsigned code);

    MapID id_;
    IParamBlock2* pb_;
    HWND hwnd_;
    ParamMap2UserDlgProc* proc_;
    std::map<ParamID, std::wstring> tooltips_;
};

// Opens a rollout for block pb's parameters of map mapId, from a template or a
// dialog resource of module hInst, inside the material editor's rollups.
IParamMap2* CreateMParamMap2(MapID mapId, IParamBlock2* pb, IMtlParams* ip, HINSTANCE hInst, const DLGTEMPLATE* dlg,
                             const MCHAR* title, DWORD rollFlags, ParamMap2UserDlgProc* proc = nullptr,
                             int category = ROLLUP_CAT_STANDARD);
IParamMap2* CreateMParamMap2(MapID mapId, IParamBlock2* pb, IMtlParams* ip, HINSTANCE hInst, int dialogResource,
                             const MCHAR* title, DWORD rollFlags, ParamMap2UserDlgProc* proc = nullptr,
                             int category = ROLLUP_CAT_STANDARD);
// Closes the rollout; the user procedure is released with DeleteThis.
void DestroyMParamMap2(IParamMap2* map);
// Refreshes every open map whose block is laid out by pbd (any block when null).
void InvalidateOpenMaps(ParamBlockDesc2* pbd, ParamID id = -1, int tabIndex = -1);
