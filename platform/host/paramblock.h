#pragma once
// IParamBlock2: a block of parameter values laid out by a ParamBlockDesc2. The
// owner reads and writes values by parameter id, time and table element; sets are
// checked against the parameter's type and range, animatable parameters keep
// keys (linear interpolation between them, constant outside), and every change is
// sent to the block's dependents as REFMSG_CHANGE with the id remembered as the
// last notified parameter. Texture-map parameters are references of the block.
#include <memory>
#include <vector>

#include "platform/host/color.h"
#include "platform/host/paramblockdesc.h"
#include "platform/host/reference.h"

class Texmap;
class Mtl;
class IParamMap2;
namespace MaxSDK::AssetManagement {
class AssetUser;
}

class IParamBlock2 : public ReferenceTarget {
public:
    explicit IParamBlock2(ParamBlockDesc2* desc = nullptr, ReferenceMaker* owner = nullptr);
    ~IParamBlock2() override;

    // Identity.
    BlockID ID() const;
    ParamBlockDesc2* GetDesc() const { return desc_; }
    int NumParams() const;
    ParamID IndextoID(int index) const;
    int IDtoIndex(ParamID id) const;
    ParamType2 GetParameterType(ParamID id) const;
    const ParamDef* FindParamDef(ParamID id) const;
    // The object that owns the block: the one it was created for, else its first dependent.
    ReferenceMaker* GetOwner() const;
    void SetOwner(ReferenceMaker* owner) { owner_ = owner; }
    // Gives the block another descriptor: parameters whose id and type are in both
    // keep their values and keys; the others take the new defaults.
    void SetDesc(ParamBlockDesc2* desc);

    // Setting values. FALSE when the id is unknown, the type does not fit, the
    // element is outside the table or the value is outside the parameter's range.
    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, double v, int tabIndex = 0) { return SetValue(id, t, float(v), tabIndex); }
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point2& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, Mtl* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, PBBitmap* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const MaxSDK::AssetManagement::AssetUser& v, int tabIndex = 0);

    // Reading values. ivalid is intersected with the time the value stays the same.
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point2& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid, int tabIndex = 0);

    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point4 GetPoint4(ParamID id, TimeValue t = 0, int tabIndex = 0);
    AColor GetAColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point2 GetPoint2(ParamID id, TimeValue t = 0, int tabIndex = 0);
    // Null while the string has never been set.
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);
    PBBitmap* GetBitmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
    MaxSDK::AssetManagement::AssetUser GetAssetUser(ParamID id, TimeValue t = 0, int tabIndex = 0);

    // Tables.
    int Count(ParamID id) const;
    // Grows with defaults or shrinks (releasing references); FALSE for a non-table.
    BOOL SetCount(ParamID id, int n);

    // Animation.
    int NumKeys(ParamID id, int tabIndex = 0) const;
    TimeValue GetKeyTime(ParamID id, int key, int tabIndex = 0) const;
    BOOL IsAnimated(ParamID id, int tabIndex = 0) const { return NumKeys(id, tabIndex) > 0; }
    void DeleteKeys(ParamID id, int tabIndex = 0);
    // The time over which every parameter keeps its value at t.
    Interval GetValidity(TimeValue t);

    // Notifications.
    ParamID LastNotifyParamID() const { return lastNotifyID_; }
    ParamID LastNotifyParamID(int& tabIndex) const { tabIndex = lastNotifyTab_; return lastNotifyID_; }
    void EnableNotifications(BOOL on) { notify_ = on != 0; }
    BOOL NotificationsEnabled() const { return notify_; }

    // Puts parameters back to their defaults (all, or one id).
    void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    void Reset(ParamID id, int tabIndex = -1, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);

    // Parameter maps showing the block (a dialog registers them; headless there are none).
    IParamMap2* GetMap(MapID id = 0) const;
    void SetMap(IParamMap2* map, MapID id = 0);

    // ReferenceTarget.
    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"ParamBlock2"; }
    int NumRefs() override;
    SClass_ID RefTargetSuperClassID(int i) override;
    RefTargetHandle GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    struct Key {
        TimeValue t;
        PB2Value v;
    };
    struct Element {
        PB2Value value;
        std::vector<Key> keys;
    };
    struct Slot {
        std::vector<Element> elems;
    };

    void initSlots();
    Slot* slot(ParamID id, const ParamDef** def = nullptr);
    const Slot* slot(ParamID id, const ParamDef** def = nullptr) const;
    Element* element(ParamID id, int tab, const ParamDef** def);
    PB2Value valueAt(const ParamDef& def, const Element& e, TimeValue t, Interval& ivalid) const;
    BOOL set(ParamID id, TimeValue t, PB2Value v, int tab, int kind);
    bool fetch(ParamID id, TimeValue t, int tab, int kind, PB2Value& out, Interval& ivalid);
    int refIndex(ParamID id, int tab) const;
    void changed(ParamID id, int tab);

    ParamBlockDesc2* desc_ = nullptr;
    std::unique_ptr<ParamBlockDesc2> loadedDesc_;  // rebuilt from a scene file when the class had none
    ReferenceMaker* owner_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<std::pair<MapID, IParamMap2*>> maps_;
    ParamID lastNotifyID_ = -1;
    int lastNotifyTab_ = -1;
    bool notify_ = true;
};

// A new block laid out by pdesc, with every parameter at its default.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner);
