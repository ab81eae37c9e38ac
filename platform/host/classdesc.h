#pragma once
// ClassDesc and ClassDesc2: a plug-in class as the host sees it. The host creates
// objects through Create, lists the class by name and category, and (ClassDesc2)
// keeps the class's parameter block descriptors and published interfaces.
#include <vector>

#include "platform/host/baseinterface.h"
#include "platform/host/maxtypes.h"

class ParamBlockDesc2;
class FPInterfaceDesc;
class ReferenceMaker;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;

    virtual int IsPublic() = 0;
    // A new object of the class; loading is set when a scene file is read.
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    // The class's interfaces by id: by default those registered with RegisterStaticInterface.
    virtual BaseInterface* GetInterface(Interface_ID id);
    void RegisterStaticInterface(BaseInterface* bi);

    // Function-publishing interfaces published by the class (mix-ins included).
    void AddInterface(FPInterfaceDesc* fpd);
    int NumInterfaces() const { return int(interfaces_.size()); }
    FPInterfaceDesc* GetInterfaceAt(int i) const { return interfaces_[size_t(i)]; }
    FPInterfaceDesc* GetFPInterface(Interface_ID id) const;

private:
    std::vector<FPInterfaceDesc*> interfaces_;
    std::vector<BaseInterface*> staticInterfaces_;
};

class ClassDesc2 : public ClassDesc {
public:
    void AddParamBlockDesc(ParamBlockDesc2* pbd);
    void RemoveParamBlockDesc(ParamBlockDesc2* pbd);
    int NumParamBlockDescs() const { return int(pbDescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const { return pbDescs_[size_t(i)]; }
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;

    // Creates the blocks flagged for automatic construction as the owner's references.
    void MakeAutoParamBlocks(ReferenceMaker* owner);
    // Puts every parameter of the owner's automatic blocks back to its default.
    void Reset(ReferenceMaker* owner, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    // Tells open rollouts showing blocks of pbd (all blocks when null) to show
    // parameter id (all when -1) again; the requests are counted for tests.
    void InvalidateUI(ParamBlockDesc2* pbd = nullptr, ParamID id = -1, int tabIndex = -1);
    int InvalidateUICount() const { return invalidateCount_; }

private:
    std::vector<ParamBlockDesc2*> pbDescs_;
    int invalidateCount_ = 0;
};
