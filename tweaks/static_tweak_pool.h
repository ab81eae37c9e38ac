#pragma once

#include <memory>
#include <vector>

#include "platform/host/paramblockdesc.h"
#include "tweaks/tweak_type.h"

// The fixed tweak pool of older scenes: 24 slots, each offering one parameter
// of every value layout. Scenes stored before the generated tweak blocks kept
// their values here; after loading they are moved into the generated block.
namespace StaticTweakPool {

constexpr BlockID kBlockId = 1;
constexpr int kSlotCount = 24;
constexpr int kParamsPerSlot = 9;

// Value layouts of a slot, in parameter order (k = 0..8).
enum Layout : int {
    BoolParam = 0,
    BoolTable = 1,
    IntTable = 2,
    FloatTable = 3,
    ColorParam = 4,
    BitmapParam = 5, // declared, never read or written
    TexmapParam = 6,
    AColorParam = 7,
    StringParam = 8,
};

constexpr ParamID paramId(int slot, int layout) { return static_cast<ParamID>(500 + 10 * slot + layout); }
constexpr int firstControlId(int slot) { return 1000 + 50 * slot; }

// The pool layout that carries a tweak type, or -1 for none.
int layoutOf(TweakType type);

// The 216 parameters of the pool, slot by slot.
std::vector<ParamDef> paramDefs();

// The pool descriptor of a class, named "<class name> tweaks" and registered
// with owner when one is given.
std::unique_ptr<ParamBlockDesc2> createDesc(ClassDesc2* owner, const MCHAR* blockName);

} // namespace StaticTweakPool
