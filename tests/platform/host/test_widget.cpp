/*
 * Builds the Widget test class from three static descriptions: a class descriptor that the class
 * directory can register, a parameter block description with one parameter of each supported kind,
 * and a mix-in interface description. Each function and property of the interface is served by
 * _dispatch_fn, switching on the function ID. The constructor builds the block from the block
 * description, and SetReference stores it in slot 0; slot 1 holds any other target. Clone copies
 * both references and note. Load only registers a callback that journals, after loading, whether
 * the references were connected.
 */
#include "test_widget.h"

#include "platform/host/classdirectory.h"
#include "platform/host/maxexception.h"
#include "platform/host/texmap.h"

namespace {

class WidgetClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new Widget(); }
    const MCHAR* ClassName() override { return L"Widget"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Widget::kClassID; }
    const MCHAR* Category() override { return L"Tests"; }
};

// One static descriptor is shared by every Widget; Desc, Register and both descriptions point at
// it.
WidgetClassDesc classDesc;

// P_AUTO_CONSTRUCT lets the constructor's MakeAutoParamBlocks create this block for each new
// widget.
ParamBlockDesc2 blockDesc(0, L"Widget", 0, &classDesc, P_AUTO_CONSTRUCT, 0);

// FP_MIXIN marks an interface the object implements itself, which is why GetInterface returns this
// for kOpsID.
FPInterfaceDesc opsDesc(Widget::kOpsID, L"WidgetOps", 0, &classDesc, FP_MIXIN);

// The lambda runs during static initialisation, after the three descriptions above it in this
// file, so they are filled in when the program loads.
bool declared = [] {
    // These bounds are the ones the script's range errors quote, for example "0 .. 150".
    blockDesc.AddParam(Widget::count, L"count", TYPE_INT, P_ANIMATABLE).Default(5).Range(0, 150);
    blockDesc.AddParam(Widget::gain, L"gain", TYPE_FLOAT, P_ANIMATABLE).Default(1.0f).Range(0.0f, 1000.0f);
    blockDesc.AddParam(Widget::enabled, L"enabled", TYPE_BOOL, 0).Default(true);
    // tint is TYPE_RGBA, so the script requires a Color and refuses a Point4.
    blockDesc.AddParam(Widget::tint, L"tint", TYPE_RGBA, P_ANIMATABLE).Default(Color(1.0f, 0.5f, 0.0f));
    blockDesc.AddParam(Widget::offset, L"offset", TYPE_POINT3, P_ANIMATABLE);
    blockDesc.AddParam(Widget::corner, L"corner", TYPE_POINT4, 0);
    blockDesc.AddParam(Widget::glow, L"glow", TYPE_FRGBA, P_ANIMATABLE).Default(AColor(0.f, 0.f, 0.f, 1.f));
    blockDesc.AddParam(Widget::label, L"label", TYPE_STRING, 0);
    blockDesc.AddParam(Widget::file, L"file", TYPE_FILENAME, 0).AssetType(1);
    blockDesc.AddParam(Widget::map, L"map", TYPE_TEXMAP, 0);
    // weights is a float table holding 3 entries; scripts may replace it with a table of another
    // length.
    blockDesc.AddParam(Widget::weights, L"weights", TYPE_FLOAT_TAB, 3, P_ANIMATABLE, 0).Range(-1e9f, 1e9f);
    blockDesc.AddParam(Widget::scratch, L"scratch", TYPE_STRING, P_TRANSIENT).Default(L"");
    blockDesc.AddParam(Widget::steps, L"steps", TYPE_INT_TAB, 2, 0, 0);
    blockDesc.AddParam(Widget::flags, L"flags", TYPE_BOOL, P_ANIMATABLE).Default(false);

    // Function IDs come from the Functions enum and need not follow the append order. A third
    // element in an argument entry gives that argument's default.
    opsDesc.AppendFunction(Widget::fn_scale, L"scale", TYPE_FLOAT, {{L"factor", TYPE_FLOAT}});
    opsDesc.AppendFunction(Widget::fn_describe, L"describe", TYPE_TSTR,
                           {{L"prefix", TYPE_TSTR}, {L"suffix", TYPE_TSTR, FPValue::String(L"!")}});
    opsDesc.AppendFunction(Widget::fn_fail, L"fail", TYPE_BOOL);
    opsDesc.AppendFunction(Widget::fn_sum, L"sum", TYPE_FPVALUE, {{L"values", TYPE_FPVALUE_TAB}});
    opsDesc.AppendFunction(Widget::fn_map_of, L"mapOf", TYPE_FPVALUE);
    opsDesc.AppendFunction(Widget::fn_use_map, L"useMap", TYPE_BOOL, {{L"map", TYPE_FPVALUE}});
    // With FP_NO_FUNCTION as its setter, paramCount is read-only, and a script assignment reports
    // "is read-only".
    opsDesc.AppendProperty(Widget::fn_count, FP_NO_FUNCTION, L"paramCount", TYPE_INT);
    opsDesc.AppendProperty(Widget::fn_get_note, Widget::fn_set_note, L"note", TYPE_TSTR);
    return true;
}();

} // namespace

ClassDesc2* Widget::Desc() { return &classDesc; }

void Widget::Register() { ClassDirectory::GetInstance().AddClass(&classDesc); }

// MakeAutoParamBlocks hands the new block to SetReference(0), which is how pblock is set once the
// constructor returns.
Widget::Widget() { classDesc.MakeAutoParamBlocks(this); }

// Slot 0 keeps the target only if it is a parameter block (otherwise pblock becomes null); slot 1
// takes any target; other indices are ignored.
void Widget::SetReference(int i, RefTargetHandle t) {
    if (i == 0) pblock = dynamic_cast<IParamBlock2*>(t);
    if (i == 1) other = t;
}

BaseInterface* Widget::GetInterface(Interface_ID id) {
    // The static_cast selects the FPMixinInterface base, so the caller receives the correctly
    // adjusted sub-object pointer.
    return id == kOpsID ? static_cast<FPMixinInterface*>(this) : ReferenceTarget::GetInterface(id);
}

FPInterfaceDesc* Widget::GetDesc() { return &opsDesc; }

RefResult Widget::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) {
    // The parameter ID is only meaningful when the block sent the message; any other sender
    // records -1.
    const int id = target == pblock && pblock ? pblock->LastNotifyParamID() : -1;
    received.push_back(std::to_string(message) + ":" + std::to_string(id));
    return REF_SUCCEED;
}

RefTargetHandle Widget::Clone(RemapDir& remap) {
    auto* copy = new Widget();
    // note lives in a field rather than a reference, so it is copied by hand. The references are
    // cloned through remap.
    copy->ReplaceReference(0, remap.CloneRef(pblock));
    copy->ReplaceReference(1, remap.CloneRef(other));
    copy->note = note;
    BaseClone(this, copy, remap);
    return copy;
}

FPStatus Widget::_dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) {
    switch (fid) {
    case fn_scale: {
        const FPValue& f = (*p)[0];
        // An integer factor is accepted too and converted to float.
        if (f.type != TYPE_FLOAT && f.type != TYPE_INT) throw MAXException(L"factor: Float expected");
        const float factor = f.type == TYPE_FLOAT ? f.f : float(f.i);
        // SetValue reports failure when the product leaves 0 .. 1000; gain is then left unchanged
        // and the call throws.
        if (!pblock->SetValue(gain, t, pblock->GetFloat(gain, t) * factor)) throw MAXException(L"gain: out of range");
        result = FPValue::Float(pblock->GetFloat(gain, t));
        return FPS_OK;
    }
    case fn_describe:
        // Builds prefix, a space, note, then suffix: "it is" + " " + "plain" + "!" gives "it is
        // plain!".
        result = FPValue::String((MSTR((*p)[0].s) + MSTR(L" ") + note + MSTR((*p)[1].s)).data());
        return FPS_OK;
    case fn_fail: throw MAXException(L"widget refused: nothing to do");
    case fn_sum: {
        const FPValue& v = (*p)[0];
        if (v.type != TYPE_FPVALUE_TAB || !v.tab) throw MAXException(L"values: null tab");
        double s = 0;
        // Integer elements are read from i and all others from f, so {1, 2.5, 3} sums to 6.5.
        for (const FPValue& e : *v.tab) s += e.type == TYPE_INT ? e.i : e.f;
        result = FPValue::Double(s);
        return FPS_OK;
    }
    case fn_map_of: {
        Texmap* m = pblock->GetTexmap(map, t);
        // With no map set, the result is Undefined, which the script sees as nil.
        result = m ? FPValue::FromTexmap(m) : FPValue::Undefined();
        return FPS_OK;
    }
    case fn_use_map: {
        const FPValue& v = (*p)[0];
        // Only a texture map or undefined (a script nil) passes; a number such as 3 raises this
        // message.
        if (v.type != TYPE_TEXMAP && !v.IsUndefined()) throw MAXException(L"Map, undefined or null expected");
        // The result tells the script whether the block accepted the new map.
        result = FPValue::Bool(pblock->SetValue(map, t, v.IsUndefined() ? static_cast<Texmap*>(nullptr) : v.map) != 0);
        return FPS_OK;
    }
    case fn_count: result = FPValue::Int(pblock->NumParams()); return FPS_OK;
    case fn_get_note: result = FPValue::String(note.c_str()); return FPS_OK;
    case fn_set_note: note = (*p)[0].s.str(); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

IOResult Widget::Load(ILoad* iload) {
    // No data is read here. The callback runs only after the whole scene has loaded, when the
    // references can be checked.
    afterLoad.w = this;
    iload->RegisterPostLoadCallback(&afterLoad);
    return IO_OK;
}

void Widget::AfterLoad::proc(ILoad*) {
    // loadJournal is static, so entries from every widget collect in one list, each giving the
    // priority and which references were connected.
    loadJournal.push_back(std::to_string(priority) + (w->pblock ? " block" : " no block") + (w->other ? " other" : ""));
}
