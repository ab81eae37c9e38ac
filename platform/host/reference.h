#pragma once
// References: a ReferenceMaker holds numbered references to ReferenceTargets; a
// target knows its dependents and tells them about changes (NotifyDependents),
// which each receives in NotifyRefChanged and passes on to its own dependents.
// A target that loses its last dependent through ReplaceReference is deleted.
#include <vector>

#include "platform/host/animatable.h"

class ReferenceTarget;
class ReferenceMaker;
class ISave;
class ILoad;
class RemapDir;

using RefTargetHandle = ReferenceTarget*;
using RefMakerHandle = ReferenceMaker*;
using PartID = ULONG;
using RefMessage = unsigned int;

enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };

// Part masks of a change.
inline constexpr PartID PART_TOPO = 1 << 0;
inline constexpr PartID PART_GEOM = 1 << 1;
inline constexpr PartID PART_TEXMAP = 1 << 2;
inline constexpr PartID PART_MTL = 1 << 3;
inline constexpr PartID PART_DISPLAY = 1 << 10;
inline constexpr PartID PART_ALL = 0x800037FF;

// Messages.
inline constexpr RefMessage REFMSG_CHANGE = 0x50;
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
inline constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0xFC;
inline constexpr RefMessage REFMSG_USER = 0x00010000;

inline constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFFF;

class ReferenceMaker : public Animatable {
public:
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int) { return nullptr; }
    // The super class a target of reference `which` must have (0: any target).
    // The references of a loaded scene are checked against it before they are
    // connected, since a maker relies on the kind of what it holds.
    virtual SClass_ID RefTargetSuperClassID(int which) {
        (void)which;
        return 0;
    }

    // Makes reference `which` point to newTarget. The maker becomes a dependent of
    // the new target; the old target loses this dependent and, when delOld is set
    // and it has no dependents left, is deleted.
    RefResult ReplaceReference(int which, RefTargetHandle newTarget, BOOL delOld = TRUE);
    RefResult DeleteReference(int which) { return ReplaceReference(which, nullptr); }
    RefResult DeleteAllRefsFromMe();

    // Drops every reference (releasing orphaned targets) and then the object.
    virtual void DeleteMe();

    // A target this maker references changed; partID may be changed by the handler.
    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message, BOOL propagate) = 0;

    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }

    virtual BOOL IsRefTarget() { return FALSE; }

protected:
    friend class ReferenceTarget;
    // Stores the target of reference i; only the reference machinery calls it.
    virtual void SetReference(int, RefTargetHandle) {}

private:
    // Every target this maker is registered with (once per reference), so that a
    // maker destroyed without DeleteMe still leaves no dangling dependent behind.
    std::vector<ReferenceTarget*> targets_;
};

class ReferenceTarget : public ReferenceMaker {
public:
    ~ReferenceTarget() override;

    BOOL IsRefTarget() override { return TRUE; }
    void DeleteMe() override;

    // Sends a message to every dependent, in the order they first referenced this
    // target; a dependent that returns REF_SUCCEED passes it on to its own
    // dependents (depth first) when propagate is set and it is itself a target.
    RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE,
                               RefTargetHandle hTarg = nullptr);

    // Each dependent once, in the order it first referenced this target.
    std::vector<ReferenceMaker*> Dependents() const;
    int NumDependents() const { return int(dependents_.size()); }

    // A copy of this target whose references are remapped through remap.
    virtual RefTargetHandle Clone(RemapDir& remap);
    // Copies the host-level data of `from` (nothing in this host) and registers the copy.
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

private:
    friend class ReferenceMaker;
    // Clears every dependent's references to this target.
    void detachDependents();
    void addDependent(ReferenceMaker* m);
    void removeDependent(ReferenceMaker* m);
    std::vector<ReferenceMaker*> dependents_;
};

// Maps originals to their clones during one Clone operation, so that an object
// referenced twice is cloned once.
class RemapDir {
public:
    virtual ~RemapDir() = default;
    virtual RefTargetHandle FindMapping(RefTargetHandle from) = 0;
    virtual void AddEntry(RefTargetHandle from, RefTargetHandle to) = 0;
    // The clone of `from`, cloning it on first request; null stays null.
    virtual RefTargetHandle CloneRef(RefTargetHandle from);
};

// The remap directory of one clone operation.
class DefaultRemapDir : public RemapDir {
public:
    RefTargetHandle FindMapping(RefTargetHandle from) override;
    void AddEntry(RefTargetHandle from, RefTargetHandle to) override;

private:
    std::vector<std::pair<RefTargetHandle, RefTargetHandle>> map_;
};
