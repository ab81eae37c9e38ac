/*
 * Implements the block descriptor, which keeps its parameters in a deque in declaration order and
 * finds them by id with a linear scan. A descriptor given an owner class registers itself with
 * that class once.
 */
#include "platform/host/paramblockdesc.h"

#include <stdexcept>

#include "platform/host/classdesc.h"

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* name, StringResID local, ClassDesc2* owner, int f,
                                 int refNo)
    : ID(id), int_name(name ? name : L""), local_name(local), flags(f), ref_no(refNo) {
    // A null name is stored as an empty string; registration goes through SetClassDesc, so it
    // happens only when an owner is given.
    if (owner) SetClassDesc(owner);
}

ParamDef& ParamBlockDesc2::AddParam(ParamID id, const MCHAR* name, ParamType2 type, int pflags,
                                    StringResID local) {
    // Redeclaring an id keeps the first definition's name, type and flags.
    if (ParamDef* existing = FindParamDef(id)) return *existing;
    ParamDef& d = params_.emplace_back();
    d.ID = id;
    d.int_name = name ? name : L"";
    d.type = type;
    d.flags = pflags;
    d.local_name = local;
    return d;
}

ParamDef& ParamBlockDesc2::AddParam(ParamID id, const MCHAR* name, ParamType2 type, int tabSize, int pflags,
                                    StringResID local) {
    // Even when the id already existed, tab_size is overwritten here, so the last declaration's
    // table size wins.
    ParamDef& d = AddParam(id, name, type, pflags, local);
    d.tab_size = tabSize;
    return d;
}

// Linear scan; the first parameter with the id wins, and -1 means not declared.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].ID == id) return int(i);
    return -1;
}

ParamID ParamBlockDesc2::IndextoID(int index) const {
    return index >= 0 && index < Count() ? params_[size_t(index)].ID : ParamID(-1);
}

ParamDef* ParamBlockDesc2::FindParamDef(ParamID id) {
    const int i = IDtoIndex(id);
    return i < 0 ? nullptr : &params_[size_t(i)];
}

const ParamDef* ParamBlockDesc2::FindParamDef(ParamID id) const {
    const int i = IDtoIndex(id);
    return i < 0 ? nullptr : &params_[size_t(i)];
}

ParamDef& ParamBlockDesc2::GetParamDef(ParamID id) {
    if (ParamDef* d = FindParamDef(id)) return *d;
    // Thrown so a caller never gets a reference to nothing, as in ParamOption on an undeclared id.
    throw std::out_of_range("parameter id not declared in the block descriptor");
}

// Despite its name, this returns the matching parameter's id, not its position.
ParamID ParamBlockDesc2::NameToIndex(const MCHAR* name) const {
    if (!name) return -1;
    for (const ParamDef& d : params_)
        if (d.int_name == name) return d.ID;
    return -1;
}

void ParamBlockDesc2::SetClassDesc(ClassDesc2* owner) {
    // Setting the same owner again returns here, so the class never gets this descriptor added
    // twice.
    if (cd == owner) return;
    cd = owner;
    if (owner) owner->AddParamBlockDesc(this);
}

void ParamBlockDesc2::SetInitFile(ParamID id, const MCHAR* file) {
    if (ParamDef* d = FindParamDef(id)) d->init_file = file ? file : L"";
}
