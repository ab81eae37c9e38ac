/*
 * Builds function-publishing descriptors: constructing one registers it with its owning class, and
 * its functions and properties are appended, then looked up by exact internal name.
 */
#include "platform/host/fpinterface.h"

#include "platform/host/classdesc.h"

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* name, StringResID, ClassDesc* owner, int f)
    : ID(id), internal_name(name ? name : L""), cd(owner), flags(f) {
    if (owner) owner->AddInterface(this);
}

FPFunctionDef& FPInterfaceDesc::AppendFunction(FunctionID id, const MCHAR* name, ParamType2 result,
                                               std::vector<FPParamDef> params) {
    // The returned reference points into the vector, so a later append that reallocates
    // invalidates it.
    FPFunctionDef& f = functions.emplace_back();
    f.ID = id;
    f.internal_name = name ? name : L"";
    f.result_type = result;
    f.params = std::move(params);
    return f;
}

FPPropDef& FPInterfaceDesc::AppendProperty(FunctionID getter, FunctionID setter, const MCHAR* name, ParamType2 type) {
    FPPropDef& p = props.emplace_back();
    p.getter_ID = getter;
    p.setter_ID = setter;
    p.internal_name = name ? name : L"";
    p.prop_type = type;
    return p;
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(const MCHAR* name) const {
    // Linear search returning the first exact match; a null name matches nothing.
    for (const FPFunctionDef& f : functions)
        if (name && f.internal_name == name) return &f;
    return nullptr;
}

const FPPropDef* FPInterfaceDesc::FindProperty(const MCHAR* name) const {
    for (const FPPropDef& p : props)
        if (name && p.internal_name == name) return &p;
    return nullptr;
}
