/*
 * Builds the parameter descriptions of the static pool. Each slot gets nine parameters, one per
 * layout, bound to controls numbered from the slot's first control id, and the descriptor adds
 * them in slot order.
 */
#include "tweaks/static_tweak_pool.h"

namespace StaticTweakPool {
namespace {

constexpr MapID kPoolMap = 0;
constexpr float kAutoScale = -1.0f;

std::vector<int> spinnerIds(int base, int firstEdit) {
    std::vector<int> ids;
    for (int j = 0; j < 4; ++j) {
        // Edit boxes and spinners interleave: component j gets edit id base + firstEdit + j and a
        // spinner id four higher, so base 1000 with firstEdit 1 gives 1001, 1005, 1002, 1006, and
        // so on.
        ids.push_back(base + firstEdit + j);     // edit box
        ids.push_back(base + firstEdit + 4 + j); // spinner
    }
    return ids;
}

void addSlot(std::vector<ParamDef>& defs, int s) {
    const int base = firstControlId(s);
    auto add = [&](int layout, ParamType2 type) -> ParamDef& {
        ParamDef& def = defs.emplace_back();
        def.ID = paramId(s, layout);
        def.type = type;
        return def;
    };
    // Control offsets within a slot are 0 for the check box, 1-8 for the bool table, 9-16 for the
    // int table, 17-24 for the float table, 25 for the colour, 27 for the texmap, 28 for the alpha
    // colour and 29 for the string; the bitmap parameter has no control.
    add(BoolParam, TYPE_BOOL).Default(false).UI(kPoolMap, TYPE_SINGLECHEKBOX, {base + 0});
    add(BoolTable, TYPE_INT_TAB).TabSize(4).Default(0).Range(0, 1)
        .UI(kPoolMap, TYPE_SPINNER, spinnerIds(base, 1), EDITTYPE_INT, kAutoScale);
    add(IntTable, TYPE_INT_TAB).TabSize(4).Default(0).Range(-1000000000, 1000000000)
        .UI(kPoolMap, TYPE_SPINNER, spinnerIds(base, 9), EDITTYPE_INT, kAutoScale);
    add(FloatTable, TYPE_FLOAT_TAB).TabSize(4).Default(0.0f).Range(-1e9f, 1e9f)
        .UI(kPoolMap, TYPE_SPINNER, spinnerIds(base, 17), EDITTYPE_FLOAT, kAutoScale);
    add(ColorParam, TYPE_RGBA).Default(Color(0.0f, 0.0f, 0.0f)).UI(kPoolMap, TYPE_COLORSWATCH, {base + 25});
    add(BitmapParam, TYPE_BITMAP);
    add(TexmapParam, TYPE_TEXMAP).UI(kPoolMap, TYPE_TEXMAPBUTTON, {base + 27}).SubTexNo(s);
    add(AColorParam, TYPE_FRGBA).Default(AColor(0.0f, 0.0f, 0.0f, 1.0f))
        .UI(kPoolMap, TYPE_COLORSWATCH_FRGBA, {base + 28});
    add(StringParam, TYPE_STRING).Default(L"").UI(kPoolMap, TYPE_EDITBOX, {base + 29});
}

} // namespace

int layoutOf(TweakType type) {
    const int kind = tweakValueKind(type);
    if (kind < 0)
        return -1;
    // Value kinds 0..4 use the layout of the same number; 5..7 skip the bitmap.
    return kind <= 4 ? kind : kind + 1;
}

std::vector<ParamDef> paramDefs() {
    std::vector<ParamDef> defs;
    defs.reserve(kSlotCount * kParamsPerSlot);
    for (int s = 0; s < kSlotCount; ++s)
        addSlot(defs, s);
    return defs;
}

std::unique_ptr<ParamBlockDesc2> createDesc(ClassDesc2* owner, const MCHAR* blockName) {
    auto desc = std::make_unique<ParamBlockDesc2>(kBlockId, blockName, 0, owner, 0);
    for (const ParamDef& def : paramDefs())
        desc->AddParam(def.ID, def.int_name.c_str(), def.type, def.tab_size, def.flags, 0) = def;
    return desc;
}

} // namespace StaticTweakPool
