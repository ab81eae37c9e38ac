#pragma once
// Widget: a small scene class for the host tests. One parameter block with a
// parameter of every kind the host supports, a second reference to any object,
// and a published mix-in interface ("WidgetOps").
#include "platform/host/chunkio.h"
#include "platform/host/classdesc.h"
#include "platform/host/fpinterface.h"
#include "platform/host/paramblock.h"

class Widget : public ReferenceTarget, public FPMixinInterface {
public:
    enum Params : ParamID {
        count = 0, gain, enabled, tint, offset, corner, glow, label, file, map, weights, scratch, steps, flags
    };
    enum Functions : FunctionID { fn_scale = 0, fn_describe, fn_fail, fn_count, fn_get_note, fn_set_note, fn_sum, fn_map_of, fn_use_map };
    static constexpr Class_ID kClassID{0x51D0E7A1, 0x0B2C3D4E};
    static constexpr Interface_ID kOpsID{0x6E0F1A2B, 0x3C4D5E6F};

    Widget();
    static ClassDesc2* Desc();
    static void Register();

    IParamBlock2* pblock = nullptr;
    ReferenceTarget* other = nullptr;
    std::wstring note = L"plain";
    // Messages this widget received, as "message:lastParamId".
    std::vector<std::string> received;

    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = L"Widget"; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : i == 1 ? other : nullptr; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    BaseInterface* GetInterface(Interface_ID id) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    FPInterfaceDesc* GetDesc() override;
    IOResult Load(ILoad* iload) override;

    // Runs after a scene load; records whether the references were connected by then.
    struct AfterLoad : PostLoadCallback {
        Widget* w = nullptr;
        int priority = 5;
        void proc(ILoad*) override;
        int Priority() override { return priority; }
    } afterLoad;
    static inline std::vector<std::string> loadJournal;

protected:
    void SetReference(int i, RefTargetHandle t) override;
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};
