#pragma once

// The value layouts a tweak can have. The numbering is stored in scene files
// (the saved name table keeps the type of every tweak) and is the key of the
// per-type tables of the parameter pools, scripting and the user interface.
// Scoped, because several names equal host classes (Color, Texmap, AColor).
enum class TweakType : int {
    Unsupported = -1,
    Bool = 0,
    Int = 1,
    Float = 2,
    Bool2 = 3,
    Int2 = 4,
    Float2 = 5,
    Bool3 = 6,
    Int3 = 7,
    Float3 = 8,
    Bool4 = 9,
    Int4 = 10,
    Float4 = 11,
    Color = 12,
    AColor = 13,
    Texmap = 14,
    String = 15,
};

// How the components of a tweak's value are read: several tweak types share
// one kind (Int, Int2..Int4 are all integers).
enum class TweakValueKind : int {
    None = -1,
    Bool = 0,
    BoolVector = 1,
    Int = 2,
    Float = 3,
    Color = 4,
    Texmap = 5,
    AColor = 6,
    String = 7,
};

bool isTweakType(int type);

// Number of value components of a tweak type; 0 for a type outside 0..15.
int tweakComponentCount(int type);
inline int tweakComponentCount(TweakType type) { return tweakComponentCount(static_cast<int>(type)); }

// Value kind of a tweak type; -1 for a type outside 0..15.
int tweakValueKind(int type);
inline int tweakValueKind(TweakType type) { return tweakValueKind(static_cast<int>(type)); }

// Types whose components are stored as 32-bit integers (bools and integers).
bool isIntegerTweakType(TweakType type);

// Types whose components are plain floats (Float, Float2..Float4); colours excluded.
bool isFloatTweakType(TweakType type);
