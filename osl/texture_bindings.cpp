/*
 * Bindings live in a flat vector searched linearly by name, so bind, find and contains each scan
 * every entry.
 */
#include "osl/texture_bindings.h"

// Entries keep the order of their first binding; rebinding a name keeps its place.
void TextureBindings::bind(OIIO::ustring name, Texmap* map) {
    for (auto& entry : entries_)
        if (entry.first == name) {
            entry.second = map;
            return;
        }
    entries_.emplace_back(name, map);
}

Texmap* TextureBindings::find(OIIO::ustring name) const {
    for (const auto& entry : entries_)
        if (entry.first == name)
            return entry.second;
    return nullptr;
}

bool TextureBindings::contains(OIIO::ustring name) const {
    for (const auto& entry : entries_)
        if (entry.first == name)
            return true;
    return false;
}
