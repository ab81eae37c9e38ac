#pragma once
// Function publishing: an interface describes its functions and properties in an
// FPInterfaceDesc; scripts call them by id through FPInterface::Invoke with the
// arguments in an FPParams. A mix-in interface (FP_MIXIN) is implemented by each
// object of the class and found with GetInterface(Interface_ID).
#include <string>
#include <vector>

#include "platform/host/baseinterface.h"
#include "platform/host/fpvalue.h"

class ClassDesc;

inline constexpr FunctionID FP_NO_FUNCTION = -1;

enum : int { FP_CORE = 0x1, FP_MIXIN = 0x2 };

enum FPStatus { FPS_FAIL = 0, FPS_OK = 1, FPS_NO_SUCH_FUNCTION = -1, FPS_ACTION_DISABLED = -2 };

// One declared parameter of a published function.
struct FPParamDef {
    std::wstring internal_name;
    ParamType2 type = TYPE_FPVALUE;
    bool keyArg = false;   // a keyword argument, optional
    FPValue defaultValue;  // used when a keyword argument is not given

    FPParamDef(const MCHAR* name, ParamType2 t) : internal_name(name ? name : L""), type(t) {}
    // A keyword argument with its default.
    FPParamDef(const MCHAR* name, ParamType2 t, FPValue def)
        : internal_name(name ? name : L""), type(t), keyArg(true), defaultValue(std::move(def)) {}
};

struct FPFunctionDef {
    FunctionID ID = FP_NO_FUNCTION;
    std::wstring internal_name;
    ParamType2 result_type = TYPE_VOID;
    std::vector<FPParamDef> params;
};

struct FPPropDef {
    FunctionID getter_ID = FP_NO_FUNCTION;
    FunctionID setter_ID = FP_NO_FUNCTION;  // FP_NO_FUNCTION: read-only
    std::wstring internal_name;
    ParamType2 prop_type = TYPE_VOID;
};

class FPInterfaceDesc : public BaseInterface {
public:
    FPInterfaceDesc(Interface_ID id, const MCHAR* int_name, StringResID descr, ClassDesc* cd, int flags);

    Interface_ID ID;
    std::wstring internal_name;
    ClassDesc* cd = nullptr;
    int flags = 0;
    std::vector<FPFunctionDef> functions;
    std::vector<FPPropDef> props;

    Interface_ID GetID() override { return ID; }
    FPFunctionDef& AppendFunction(FunctionID id, const MCHAR* name, ParamType2 result, std::vector<FPParamDef> params = {});
    FPPropDef& AppendProperty(FunctionID getter, FunctionID setter, const MCHAR* name, ParamType2 type);
    const FPFunctionDef* FindFunction(const MCHAR* name) const;
    const FPPropDef* FindProperty(const MCHAR* name) const;
};

// The arguments of one call, in declared order. Reading past the given arguments
// raises the table's out-of-range exception.
class FPParams {
public:
    Tab<FPValue> params;
    FPParams() = default;
    FPParams(std::initializer_list<FPValue> values) { for (const FPValue& v : values) params.push_back(v); }
    FPValue& operator[](int i) { return params[i]; }
    int Count() const { return params.Count(); }
};

class FPInterface : public BaseInterface {
public:
    virtual FPInterfaceDesc* GetDesc() = 0;
    Interface_ID GetID() override { FPInterfaceDesc* d = GetDesc(); return d ? d->ID : NULLINTERFACE_ID; }

    // Calls function fid. A MAXException raised by the function passes through to
    // the caller (the script engine turns it into a script error).
    FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p = nullptr) {
        return _dispatch_fn(fid, t, result, p);
    }
    FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* p = nullptr) { return Invoke(fid, 0, result, p); }

protected:
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) = 0;
};

// An interface implemented by every object of a class (its descriptor has FP_MIXIN).
class FPMixinInterface : public FPInterface {};
