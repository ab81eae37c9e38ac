/*
 * Keeps both sides of each reference in step. A maker lists the targets it is registered with, and
 * a target lists its dependents, once per reference held. ReplaceReference updates both lists
 * together with the maker's slot. detachDependents clears every holder when a target goes.
 * RemapDir pairs originals with clones, so each target is cloned once.
 */
#include "platform/host/reference.h"

#include <algorithm>

namespace {

// Removes only the first match, since a maker appears once per reference it holds.
template <class T>
void eraseOne(std::vector<T*>& v, T* x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it != v.end()) v.erase(it);
}

} // namespace

ReferenceMaker::~ReferenceMaker() {
    // Released without DeleteMe: unregister, and free targets nobody else uses.
    std::vector<ReferenceTarget*> targets;
    // The list is moved out so the loop works on a copy that releasing targets cannot change.
    targets.swap(targets_);
    for (size_t k = 0; k < targets.size(); ++k) {
        ReferenceTarget* t = targets[k];
        t->removeDependent(this);
        // A target held by several references appears several times and is freed only at its last
        // occurrence; e.g. [A, A] unregisters twice and frees A after the second.
        const bool heldAgain = std::find(targets.begin() + long(k) + 1, targets.end(), t) != targets.end();
        if (!heldAgain && t->dependents_.empty()) t->DeleteThis();
    }
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newTarget, BOOL delOld) {
    if (which < 0 || which >= NumRefs()) return REF_FAIL;
    ReferenceTarget* old = GetReference(which);
    if (old == newTarget) return REF_SUCCEED;
    // Registering the new target first matters when the old target is its only other holder:
    // deleting the old one then leaves the new one with this dependent instead of freeing it.
    if (newTarget) {
        newTarget->addDependent(this);
        targets_.push_back(newTarget);
    }
    SetReference(which, newTarget);
    if (old) {
        old->removeDependent(this);
        eraseOne(targets_, old);
        if (delOld && old->dependents_.empty()) old->DeleteMe();
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
    for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr, TRUE);
    return REF_SUCCEED;
}

void ReferenceMaker::DeleteMe() {
    DeleteAllRefsFromMe();
    DeleteThis();
}

ReferenceTarget::~ReferenceTarget() { detachDependents(); }

void ReferenceTarget::DeleteMe() {
    // Dependents hear of the deletion while their references still point here.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, NOTIFY_ALL, FALSE);
    detachDependents();
    ReferenceMaker::DeleteMe();
}

void ReferenceTarget::detachDependents() {
    while (!dependents_.empty()) {
        ReferenceMaker* m = dependents_.front();
        // Each slot of this maker that points here is cleared. The maker then leaves both lists
        // completely, so the loop ends once every dependent is handled.
        for (int i = 0; i < m->NumRefs(); ++i)
            if (m->GetReference(i) == this) m->SetReference(i, nullptr);
        dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), m), dependents_.end());
        m->targets_.erase(std::remove(m->targets_.begin(), m->targets_.end(), this), m->targets_.end());
    }
}

void ReferenceTarget::addDependent(ReferenceMaker* m) { dependents_.push_back(m); }
void ReferenceTarget::removeDependent(ReferenceMaker* m) { eraseOne(dependents_, m); }

std::vector<ReferenceMaker*> ReferenceTarget::Dependents() const {
    std::vector<ReferenceMaker*> unique;
    for (ReferenceMaker* m : dependents_)
        if (std::find(unique.begin(), unique.end(), m) == unique.end()) unique.push_back(m);
    return unique;
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle hTarg) {
    if (!hTarg) hTarg = this;
    // The loop iterates a deduplicated snapshot, so a maker with several references hears once,
    // and handlers may change the live list.
    for (ReferenceMaker* dep : Dependents()) {
        // A handler may drop its reference; skip dependents that are gone by then.
        if (std::find(dependents_.begin(), dependents_.end(), dep) == dependents_.end()) continue;
        if (sclass != NOTIFY_ALL && dep->SuperClassID() != sclass) continue;
        // Each dependent gets its own copy of partID; any change it makes is what its own
        // dependents receive.
        PartID part = partID;
        const RefResult r = dep->NotifyRefChanged(changeInt, hTarg, part, message, propagate);
        if (propagate && r != REF_STOP && dep->IsRefTarget())
            static_cast<ReferenceTarget*>(dep)->NotifyDependents(changeInt, part, message, sclass, propagate, nullptr);
    }
    return REF_SUCCEED;
}

RefTargetHandle ReferenceTarget::Clone(RemapDir&) { return nullptr; }

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {
    if (from && to) remap.AddEntry(from, to);
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle from) {
    if (!from) return nullptr;
    if (RefTargetHandle done = FindMapping(from)) return done;
    RefTargetHandle to = from->Clone(*this);
    // Clone may already have registered the pair through BaseClone, so the entry is only added
    // when it is missing.
    if (to && !FindMapping(from)) AddEntry(from, to);
    return to;
}

RefTargetHandle DefaultRemapDir::FindMapping(RefTargetHandle from) {
    for (auto& [a, b] : map_)
        if (a == from) return b;
    return nullptr;
}

void DefaultRemapDir::AddEntry(RefTargetHandle from, RefTargetHandle to) { map_.emplace_back(from, to); }
