/*
 * Keeps the lists a class descriptor publishes (function-publishing interfaces, static interfaces
 * and parameter block descriptors) and applies the automatic blocks to an owner. Every list
 * ignores null and duplicate entries and is searched in insertion order, the first match winning.
 */
#include "platform/host/classdesc.h"

#include <algorithm>

#include "platform/host/fpinterface.h"
#include "platform/host/paramblock.h"
#include "platform/host/parammap.h"

void ClassDesc::AddInterface(FPInterfaceDesc* fpd) {
    if (fpd && std::find(interfaces_.begin(), interfaces_.end(), fpd) == interfaces_.end())
        interfaces_.push_back(fpd);
}

FPInterfaceDesc* ClassDesc::GetFPInterface(Interface_ID id) const {
    for (FPInterfaceDesc* d : interfaces_)
        if (d->GetID() == id) return d;
    return nullptr;
}

BaseInterface* ClassDesc::GetInterface(Interface_ID id) {
    for (BaseInterface* bi : staticInterfaces_)
        if (bi->GetID() == id) return bi;
    return nullptr;
}

void ClassDesc::RegisterStaticInterface(BaseInterface* bi) {
    if (bi && std::find(staticInterfaces_.begin(), staticInterfaces_.end(), bi) == staticInterfaces_.end())
        staticInterfaces_.push_back(bi);
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    if (pbd && std::find(pbDescs_.begin(), pbDescs_.end(), pbd) == pbDescs_.end()) pbDescs_.push_back(pbd);
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* pbd) {
    pbDescs_.erase(std::remove(pbDescs_.begin(), pbDescs_.end(), pbd), pbDescs_.end());
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const {
    for (ParamBlockDesc2* d : pbDescs_)
        if (d->ID == id) return d;
    return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    if (!owner) return;
    for (ParamBlockDesc2* d : pbDescs_)
        if (d->flags & P_AUTO_CONSTRUCT) owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
}

void ClassDesc2::Reset(ReferenceMaker* owner, BOOL, BOOL) {
    if (!owner) return;
    for (ParamBlockDesc2* d : pbDescs_) {
        // Descriptors whose slot lies outside the owner's references are skipped, and the
        // dynamic_cast skips a slot that is empty or holds no parameter block.
        if (!(d->flags & P_AUTO_CONSTRUCT) || d->ref_no >= owner->NumRefs()) continue;
        if (auto* pb = dynamic_cast<IParamBlock2*>(owner->GetReference(d->ref_no))) pb->ResetAll();
    }
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd, ParamID id, int tabIndex) {
    // The count rises for every request, whatever InvalidateOpenMaps then finds.
    ++invalidateCount_;
    InvalidateOpenMaps(pbd, id, tabIndex);
}
