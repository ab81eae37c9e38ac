/*
 * Answers per-type questions about tweak types from a sixteen-row table indexed by the TweakType
 * number: how many value components a type has and which value kind reads them. Every lookup first
 * checks the number with isTweakType, so a type outside the table, including Unsupported, gets 0
 * components and the kind None.
 */
#include "tweaks/tweak_type.h"

namespace {

struct TypeRow {
    int components;
    TweakValueKind valueKind;
};

// Row order must follow the TweakType numbering, since the enum value is the index; Color, for
// example, is row 12 with three components.
constexpr TypeRow kTypeTable[16] = {
    {1, TweakValueKind::Bool},       // Bool
    {1, TweakValueKind::Int},        // Int
    {1, TweakValueKind::Float},      // Float
    {2, TweakValueKind::BoolVector}, // Bool2
    {2, TweakValueKind::Int},        // Int2
    {2, TweakValueKind::Float},      // Float2
    {3, TweakValueKind::BoolVector}, // Bool3
    {3, TweakValueKind::Int},        // Int3
    {3, TweakValueKind::Float},      // Float3
    {4, TweakValueKind::BoolVector}, // Bool4
    {4, TweakValueKind::Int},        // Int4
    {4, TweakValueKind::Float},      // Float4
    {3, TweakValueKind::Color},      // Color
    {4, TweakValueKind::AColor},     // AColor
    {1, TweakValueKind::Texmap},     // Texmap
    {1, TweakValueKind::String},     // String
};

} // namespace

bool isTweakType(int type) { return type >= 0 && type < 16; }

int tweakComponentCount(int type) { return isTweakType(type) ? kTypeTable[type].components : 0; }

int tweakValueKind(int type) {
    return static_cast<int>(isTweakType(type) ? kTypeTable[type].valueKind : TweakValueKind::None);
}

// Bool, Bool2 to Bool4, Int and Int2 to Int4 qualify; Color, AColor and Texmap do not, because
// each has a value kind of its own.
bool isIntegerTweakType(TweakType type) {
    const auto kind = static_cast<TweakValueKind>(tweakValueKind(type));
    return kind == TweakValueKind::Bool || kind == TweakValueKind::BoolVector || kind == TweakValueKind::Int;
}

bool isFloatTweakType(TweakType type) { return tweakValueKind(type) == static_cast<int>(TweakValueKind::Float); }
