/*
 * Looks up typed entries in a shader parameter's metadata list and turns them into the texts and
 * numeric bounds that tweak widgets are built from. Each public lookup calls findLatest, which
 * asks findEntry about every alternative key and keeps the highest position. findEntry relies on
 * hasExactType to check both the type and that a value is present. The reader functions fill only
 * the fields whose key was found, so the struct defaults remain for any key that is absent.
 */
#include "tweaks/widget_metadata.h"

namespace {

enum class EntryKind { String, Int, Float };

// Requiring the matching default vector to be non-empty is what lets the callers read element 0
// without a further check.
bool hasExactType(const ShaderParameter& entry, EntryKind kind) {
    switch (kind) {
    case EntryKind::String:
        return entry.type == OIIO::TypeDesc::TypeString && !entry.sdefault.empty();
    case EntryKind::Int:
        return entry.type == OIIO::TypeDesc::TypeInt && !entry.idefault.empty();
    case EntryKind::Float:
        return entry.type == OIIO::TypeDesc::TypeFloat && !entry.fdefault.empty();
    }
    return false;
}

// Position of the first entry named key when it has the right type, else -1.
// A first entry of the wrong type hides later entries of the same name.
int findEntry(const ShaderParameter& parameter, std::string_view key, EntryKind kind) {
    const auto& metadata = parameter.metadata;
    for (std::size_t i = 0; i < metadata.size(); ++i) {
        // The name is compared as a view over its characters and length, with no temporary string
        // built for each entry.
        if (std::string_view(metadata[i].name.c_str(), metadata[i].name.size()) != key)
            continue;
        return hasExactType(metadata[i], kind) ? static_cast<int>(i) : -1;
    }
    return -1;
}

// With keys {"description", "help"}, a valid "help" at position 2 and a valid "description" at 5
// give 5. If "description" had the wrong type, it would give -1 and 2 would win. An empty key list
// returns -1.
int findLatest(const ShaderParameter& parameter, MetadataKeys keys, EntryKind kind) {
    int latest = -1;
    for (std::string_view key : keys) {
        const int position = findEntry(parameter, key, kind);
        if (position > latest)
            latest = position;
    }
    return latest;
}

} // namespace

int findStringMetadata(const ShaderParameter& parameter, MetadataKeys keys, std::string& text) {
    const int position = findLatest(parameter, keys, EntryKind::String);
    if (position >= 0)
        text = parameter.metadata[position].sdefault[0].string();
    return position;
}

int findIntMetadata(const ShaderParameter& parameter, MetadataKeys keys, int& value) {
    const int position = findLatest(parameter, keys, EntryKind::Int);
    if (position >= 0)
        value = parameter.metadata[position].idefault[0];
    return position;
}

int findFloatMetadata(const ShaderParameter& parameter, MetadataKeys keys, float& value) {
    const int position = findLatest(parameter, keys, EntryKind::Float);
    if (position >= 0)
        value = parameter.metadata[position].fdefault[0];
    return position;
}

WidgetMetadata readWidgetMetadata(const ShaderParameter& parameter) {
    WidgetMetadata result;
    findStringMetadata(parameter, {"label"}, result.label);
    findStringMetadata(parameter, {"description", "help"}, result.description);
    findStringMetadata(parameter, {"widget"}, result.widget);
    return result;
}

IntRange readIntRange(const ShaderParameter& parameter) {
    IntRange range;
    // A missing or non-int "min" leaves the default -1000000000, so a shader that gives only "max"
    // still has a lower bound.
    findIntMetadata(parameter, {"min"}, range.min);
    findIntMetadata(parameter, {"max"}, range.max);
    return range;
}

FloatRange readFloatRange(const ShaderParameter& parameter) {
    FloatRange range;
    findFloatMetadata(parameter, {"min"}, range.min);
    findFloatMetadata(parameter, {"max"}, range.max);
    return range;
}
