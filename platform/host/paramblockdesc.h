#pragma once
// ParamBlockDesc2: the description of a parameter block (its id, name, flags, the
// class that owns it, and its parameters in declaration order). Blocks created
// from it take its defaults, ranges and flags.
#include <deque>
#include <string>
#include <vector>

#include "platform/host/paramdef.h"

class ClassDesc2;

// A parameter map the block is shown in (the dialog template and title it uses).
struct ParamMapInfo {
    MapID id = 0;
    int dialogTemplate = 0;  // 0: generated at run time
    StringResID title = 0;
};

class ParamBlockDesc2 {
public:
    // A descriptor with an owner class is registered with that class.
    ParamBlockDesc2(BlockID id, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, int flags,
                    int ref_no = 0);
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    BlockID ID;
    std::wstring int_name;
    StringResID local_name = 0;
    ClassDesc2* cd = nullptr;
    int flags = 0;
    int ref_no = 0;
    std::vector<ParamMapInfo> maps;

    // Declares a parameter; returns its definition for defaults, range and control.
    // Redeclaring an id replaces nothing and returns the existing definition.
    ParamDef& AddParam(ParamID id, const MCHAR* int_name, ParamType2 type, int flags, StringResID local_name = 0);
    ParamDef& AddParam(ParamID id, const MCHAR* int_name, ParamType2 type, int tab_size, int flags, StringResID local_name);
    void AddMap(MapID id, int dialogTemplate, StringResID title) { maps.push_back({id, dialogTemplate, title}); }
    // The definition of a declared parameter, to change its options (default,
    // range, control) after declaration: desc.ParamOption(id).Range(0, 10).
    ParamDef& ParamOption(ParamID id) { return GetParamDef(id); }

    int Count() const { return int(params_.size()); }
    int IDtoIndex(ParamID id) const;
    ParamID IndextoID(int index) const;
    // The definition of a declared parameter; a missing id returns null.
    ParamDef* FindParamDef(ParamID id);
    const ParamDef* FindParamDef(ParamID id) const;
    ParamDef& GetParamDef(ParamID id);  // id must be declared
    ParamDef& GetParamDefByIndex(int index) { return params_[size_t(index)]; }
    const ParamDef& GetParamDefByIndex(int index) const { return params_[size_t(index)]; }
    // The id of the parameter with this internal name (exact match), or -1.
    ParamID NameToIndex(const MCHAR* name) const;

    // Sets the owner class and registers the descriptor with it.
    void SetClassDesc(ClassDesc2* owner);

    // Used by a parameter map to show a file name's initial folder.
    void SetInitFile(ParamID id, const MCHAR* file);

private:
    std::deque<ParamDef> params_;  // stable addresses while parameters are added
};
