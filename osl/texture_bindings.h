#pragma once
// The host texture maps one shader object wired to its shader's texture
// inputs, by the name the shader looks them up with. Each object owns its
// table, so two objects whose inputs share a name each reach their own map and
// rebuilding one object's table never touches another's. The table changes
// only while the object builds its group, when none of its shading runs.
#include <utility>
#include <vector>

#include "shadinglang/runtime/oslconfig.h"

class Texmap;

class TextureBindings {
public:
    // A second binding of a name replaces the first.
    void bind(OIIO::ustring name, Texmap* map);
    void clear() { entries_.clear(); }
    // The map bound to the name, or null.
    Texmap* find(OIIO::ustring name) const;
    bool contains(OIIO::ustring name) const;
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<OIIO::ustring, Texmap*>> entries_;
};
