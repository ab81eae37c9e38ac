#pragma once
// MtlBase: what materials, texture maps and UV generators share: a name, a
// G-buffer id, validity and update before a render, a reset to defaults, the
// parameter dialog the material editor shows, and saving of that base data.
#include "platform/host/reference.h"

class ParamDlg;
class IMtlParams;

class MtlBase : public ReferenceTarget {
public:
    const MSTR& GetName() const { return name_; }
    void SetName(const MSTR& name) { name_ = name; }
    // The name as the host shows it to the user.
    virtual MSTR GetFullName() { return name_; }

    ULONG GetGBufID() const { return gbufID_; }
    void SetGBufID(ULONG id) { gbufID_ = id; }

    // Prepares the object for evaluation at t and narrows valid to how long that holds.
    virtual void Update(TimeValue t, Interval& valid) = 0;
    virtual void Reset() = 0;
    virtual Interval Validity(TimeValue t) = 0;
    virtual ParamDlg* CreateParamDlg(HWND, IMtlParams*) { return nullptr; }

    // Copies the host-level data (name, G-buffer id).
    MtlBase& operator=(const MtlBase& from);

    // Writes and reads the base data (name, G-buffer id) in the current chunk.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    MSTR name_;
    ULONG gbufID_ = 0;
};

// Dialog a material editor shows for one object; the headless host never opens one.
class ParamDlg {
public:
    virtual ~ParamDlg() = default;
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* m) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    virtual void SetTime(TimeValue) {}
    virtual void ReloadDialog() {}
    virtual void DeleteThis() = 0;
    virtual void ActivateDlg(BOOL) {}
};
