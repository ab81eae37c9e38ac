/*
 * Holds the parameter values of one block whose layout comes from a ParamBlockDesc2: one slot per
 * parameter, one element per table entry, each element a constant value or a time-sorted key list.
 * Every typed SetValue goes through set(), which checks type, finiteness, range and validator,
 * stores a reference, key or value, then invalidates open maps and notifies dependents. Every
 * typed GetValue goes through fetch() and valueAt(), which interpolate between keys and narrow the
 * caller's validity interval. References are numbered flat across all reference-type elements in
 * descriptor order. Save writes a header chunk and one chunk per non-transient parameter. Load
 * rebuilds the block, preferring the owner class's descriptor when it still matches.
 */
#include "platform/host/paramblock.h"

#include <algorithm>
#include <cmath>

#include "platform/host/animate.h"
#include "platform/host/assetuser.h"
#include "platform/host/chunkio.h"
#include "platform/host/classdirectory.h"
#include "platform/host/mtl.h"
#include "platform/host/parammap.h"
#include "platform/host/texmap.h"

namespace {

// What kind of C++ value a get or set carries.
enum Kind { kFloat, kInt, kVec2, kVec3, kVec4, kStr, kRef, kBitmap };

// Float-family types keep their value in f[0]; TYPE_DOUBLE is stored as a float as well.
bool isFloatType(int b) { return b == TYPE_FLOAT || b == TYPE_ANGLE || b == TYPE_PCNT_FRAC || b == TYPE_WORLD || b == TYPE_DOUBLE; }
// Int-family types keep their value in i.
bool isIntType(int b) { return b == TYPE_INT || b == TYPE_BOOL || b == TYPE_TIMEVALUE; }

// Whether a value of this kind may be stored into a parameter of base type b.
bool settable(Kind k, int b) {
    // Writing is strict: an int may go into a float parameter (set() converts it), but a float is
    // refused by an int parameter. A Color or Point3 (kVec3) fits RGBA or POINT3 only.
    switch (k) {
    case kFloat: return isFloatType(b);
    case kInt: return isIntType(b) || isFloatType(b);
    case kVec2: return b == TYPE_POINT2;
    case kVec3: return b == TYPE_RGBA || b == TYPE_POINT3;
    case kVec4: return b == TYPE_FRGBA || b == TYPE_POINT4;
    case kStr: return b == TYPE_STRING || b == TYPE_FILENAME;
    case kRef: return is_ref_type(b);
    case kBitmap: return b == TYPE_BITMAP;
    }
    return false;
}

// Whether a parameter of base type b can be read as this kind.
bool gettable(Kind k, int b) {
    // Reading is looser than writing: float and int types read as each other, and 3- and
    // 4-component types read as either width.
    if (k == kFloat || k == kInt) return isFloatType(b) || isIntType(b);
    if (k == kVec3 || k == kVec4) return b == TYPE_RGBA || b == TYPE_POINT3 || b == TYPE_FRGBA || b == TYPE_POINT4;
    return settable(k, b);
}

// Counts the floats a type stores in f; 0 makes writeValue and readValue pick another encoding.
int components(int b) {
    switch (b) {
    case TYPE_POINT2: return 2;
    case TYPE_RGBA: case TYPE_POINT3: return 3;
    case TYPE_FRGBA: case TYPE_POINT4: return 4;
    default: return isFloatType(b) ? 1 : 0;
    }
}

// Every component of a vector is checked against the first component of the low and high bounds:
// with range 0..1, the colour (0.5, 1.2, 0) fails on green. Because the float test is negated, NaN
// fails it as well.
bool inRange(const ParamDef& d, const PB2Value& v) {
    if (!d.has_range) return true;
    const int b = base_type(d.type);
    if (isIntType(b)) return v.i >= d.range_low.i && v.i <= d.range_high.i;
    for (int c = 0; c < components(b); ++c)
        if (!(v.f[c] >= d.range_low.f[0] && v.f[c] <= d.range_high.f[0])) return false;
    return true;
}

// s runs from 0 at key a to 1 at key c. Ints round: 0 to 3 at s = 0.5 gives lround(1.5) = 2.
PB2Value lerp(int b, const PB2Value& a, const PB2Value& c, double s) {
    // Fields that are not interpolated, such as strings and references, come from the earlier key.
    PB2Value r = a;
    // Booleans do not blend: they keep the earlier key's value until s reaches 1.
    if (b == TYPE_BOOL) return s < 1.0 ? a : c;
    if (isIntType(b)) {
        // In double: two ints may lie further apart than an int reaches.
        r.i = int(std::lround(a.i + (double(c.i) - a.i) * s));
        return r;
    }
    // All four floats are blended whatever the type, since unused components blend harmlessly.
    for (int k = 0; k < 4; ++k) r.f[k] = float(a.f[k] + (c.f[k] - a.f[k]) * s);
    return r;
}

// Value encoding inside a block chunk, by base type.
IOResult writeValue(ISave* s, int b, const PB2Value& v) {
    // Int types are written as 32 bits, float types as their raw floats, strings and bitmaps as a
    // presence byte followed by a wide string.
    if (isIntType(b)) return s->WriteValue(std::int32_t(v.i));
    if (const int n = components(b)) return s->Write(v.f, ULONG(sizeof(float) * n));
    if (b == TYPE_STRING || b == TYPE_FILENAME) {
        s->WriteValue(std::uint8_t(v.sNull ? 0 : 1));
        return s->WriteWString(v.s.c_str());
    }
    if (b == TYPE_BITMAP) {
        s->WriteValue(std::uint8_t(v.bm ? 1 : 0));
        return s->WriteWString(v.bm ? v.bm->fileName.data() : L"");
    }
    return IO_OK;  // references are saved by the scene
}

// Mirrors writeValue; an int is also copied into f[0].
IOResult readValue(ILoad* l, int b, PB2Value& v) {
    if (isIntType(b)) {
        std::int32_t i;
        if (l->ReadValue(i) != IO_OK) return IO_ERROR;
        v.i = i;
        v.f[0] = float(i);
        return IO_OK;
    }
    // Only n floats are read; the rest of f keeps what v held.
    if (const int n = components(b)) return l->Read(v.f, ULONG(sizeof(float) * n));
    if (b == TYPE_STRING || b == TYPE_FILENAME || b == TYPE_BITMAP) {
        std::uint8_t present;
        std::wstring text;
        if (l->ReadValue(present) != IO_OK || l->ReadWString(text) != IO_OK) return IO_ERROR;
        if (b == TYPE_BITMAP) {
            // An absent bitmap leaves v.bm as it was.
            if (present) v.bm = std::make_shared<PBBitmap>(PBBitmap{MSTR(text)});
        } else {
            v.s = text;
            v.sNull = !present;
        }
    }
    return IO_OK;
}

// Chunk IDs used inside a block's own Save and Load: one header chunk, then one chunk per
// parameter.
constexpr USHORT kBlockHeaderChunk = 0x0100;
constexpr USHORT kBlockParamChunk = 0x0110;

// Deep-copies a descriptor so that a cloned block owns its own layout instead of pointing at
// another block's loaded one.
ParamBlockDesc2* copyDesc(const ParamBlockDesc2& d) {
    auto* c = new ParamBlockDesc2(d.ID, d.int_name.c_str(), d.local_name, nullptr, d.flags, d.ref_no);
    c->maps = d.maps;
    for (int i = 0; i < d.Count(); ++i) {
        const ParamDef& p = d.GetParamDefByIndex(i);
        // AddParam returns the new definition, and the whole saved ParamDef is then assigned over
        // it, so the copy keeps the original's default, range, validator and table size.
        c->AddParam(p.ID, p.int_name.c_str(), p.type, p.flags) = p;
    }
    c->cd = d.cd;  // same owner class, without registering the copy with it
    return c;
}

// Class descriptor for blocks themselves. IsPublic returns 0, so the class is not offered to
// users. Create builds an empty block through the default constructor.
class ParamBlock2ClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return new IParamBlock2(); }
    const MCHAR* ClassName() override { return L"ParamBlock2"; }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x0D8C7B21, 0x3A9F0001); }
    const MCHAR* Category() override { return L""; }
};

} // namespace

// One static descriptor serves every call; ClassID() of each block comes from it.
ClassDesc* GetParamBlock2Desc() {
    static ParamBlock2ClassDesc desc;
    return &desc;
}

// The block keeps pdesc as a pointer and does not copy it, so the descriptor must outlive the
// block.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    return new IParamBlock2(pdesc, owner);
}

// Slots are filled with defaults at once, so gets work before any set.
IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) { initSlots(); }

IParamBlock2::~IParamBlock2() {
    // Open rollouts stop showing a block that goes away.
    for (auto [mapId, map] : std::vector<std::pair<MapID, IParamMap2*>>(maps_))
        if (map && map->GetParamBlock() == this) map->SetParamBlock(nullptr);
}

// Builds one slot per parameter in descriptor order. A table gets tab_size elements, with a
// negative size treated as 0; any other parameter gets exactly one. Reference types start null and
// other types start at the default. No references are released here, so callers that hold
// references release them first.
void IParamBlock2::initSlots() {
    slots_.clear();
    if (!desc_) return;
    slots_.resize(size_t(desc_->Count()));
    for (int i = 0; i < desc_->Count(); ++i) {
        const ParamDef& d = desc_->GetParamDefByIndex(i);
        const int n = is_tab(d.type) ? std::max(d.tab_size, 0) : 1;
        Element e;
        e.value = is_ref_type(d.type) ? PB2Value() : d.def;
        slots_[size_t(i)].elems.assign(size_t(n), e);
    }
}

// Without a descriptor these return -1, 0 or null, and every lookup below fails.
BlockID IParamBlock2::ID() const { return desc_ ? desc_->ID : BlockID(-1); }
int IParamBlock2::NumParams() const { return desc_ ? desc_->Count() : 0; }
ParamID IParamBlock2::IndextoID(int index) const { return desc_ ? desc_->IndextoID(index) : ParamID(-1); }
int IParamBlock2::IDtoIndex(ParamID id) const { return desc_ ? desc_->IDtoIndex(id) : -1; }
const ParamDef* IParamBlock2::FindParamDef(ParamID id) const { return desc_ ? desc_->FindParamDef(id) : nullptr; }

ParamType2 IParamBlock2::GetParameterType(ParamID id) const {
    const ParamDef* d = FindParamDef(id);
    return d ? d->type : ParamType2(-1);
}

// Falls back to the first dependent when no owner was given; null when there is neither.
ReferenceMaker* IParamBlock2::GetOwner() const {
    if (owner_) return owner_;
    auto deps = Dependents();
    return deps.empty() ? nullptr : deps.front();
}

Class_ID IParamBlock2::ClassID() { return GetParamBlock2Desc()->ClassID(); }

// The index is also checked against slots_, so a descriptor and slot list that disagree give null
// instead of reading past the end.
IParamBlock2::Slot* IParamBlock2::slot(ParamID id, const ParamDef** def) {
    const int i = IDtoIndex(id);
    if (i < 0 || size_t(i) >= slots_.size()) return nullptr;
    if (def) *def = &desc_->GetParamDefByIndex(i);
    return &slots_[size_t(i)];
}

const IParamBlock2::Slot* IParamBlock2::slot(ParamID id, const ParamDef** def) const {
    return const_cast<IParamBlock2*>(this)->slot(id, def);
}

// tab selects the table entry; a non-table parameter only accepts tab 0.
IParamBlock2::Element* IParamBlock2::element(ParamID id, int tab, const ParamDef** def) {
    Slot* s = slot(id, def);
    if (!s || tab < 0 || size_t(tab) >= s->elems.size()) return nullptr;
    return &s->elems[size_t(tab)];
}

// References are numbered over reference-type parameters in descriptor order, each element taking
// one number. With a texmap table of 3, then a float, then a material, the material's tab 0 is
// reference 3.
int IParamBlock2::refIndex(ParamID id, int tab) const {
    int index = 0;
    for (int i = 0; i < NumParams(); ++i) {
        const ParamDef& d = desc_->GetParamDefByIndex(i);
        if (d.ID == id) return index + tab;
        if (is_ref_type(d.type)) index += int(slots_[size_t(i)].elems.size());
    }
    return -1;
}

BOOL IParamBlock2::set(ParamID id, TimeValue t, PB2Value v, int tab, int kind) {
    const ParamDef* d = nullptr;
    Element* e = element(id, tab, &d);
    if (!e) return FALSE;
    // Checks run in this order: type, finiteness, conversion, range, validator.
    const int b = base_type(d->type);
    if (!settable(Kind(kind), b)) return FALSE;
    // NaN and infinity are no parameter's value: they would spread through
    // everything computed from it, and are refused like a value out of range.
    if (kind == kFloat || kind == kVec2 || kind == kVec3 || kind == kVec4)
        for (float c : v.f)
            if (!std::isfinite(c)) return FALSE;
    // An int stored into a float parameter becomes a float, so the range check below tests it as a
    // float.
    if (kind == kInt && isFloatType(b)) v = PB2Value::Float(float(v.i));
    // A float also keeps PB2Value::truncate of itself in i.
    if (kind == kFloat) v.i = PB2Value::truncate(v.f[0]);
    // Booleans are stored as 0 or 1: setting 5 stores 1.
    if (b == TYPE_BOOL) v.i = v.i != 0;
    if (!inRange(*d, v)) return FALSE;
    // The validator sees the converted value and the owner found by GetOwner.
    if (d->validator && !d->validator->Validate(v, GetOwner(), id, tab)) return FALSE;

    if (kind == kRef) {
        if (b == TYPE_TEXMAP && v.r && !dynamic_cast<Texmap*>(v.r)) return FALSE;
        if (b == TYPE_MTL && v.r && !dynamic_cast<Mtl*>(v.r)) return FALSE;
        // ReplaceReference takes the reference number from refIndex, so the new target lands in
        // this element and the old one is released.
        ReplaceReference(refIndex(id, tab), v.r);
    } else if (d->IsAnimatable() && (Animating() || !e->keys.empty())) {
        // Keys stay sorted by time. A set at an existing key time replaces that key; with keys at
        // 0 and 100, a set at 50 inserts between them.
        auto it = std::lower_bound(e->keys.begin(), e->keys.end(), t, [](const Key& k, TimeValue x) { return k.t < x; });
        if (it != e->keys.end() && it->t == t)
            it->v = v;
        else
            e->keys.insert(it, Key{t, v});
    } else {
        // Unanimated values are constant, so t is ignored here.
        e->value = v;
    }
    changed(id, tab);
    return TRUE;
}

// The last changed id and tab let listeners find out what changed.
void IParamBlock2::changed(ParamID id, int tab) {
    lastNotifyID_ = id;
    lastNotifyTab_ = tab;
    // Open rollouts show the new value before dependents react to it.
    for (auto& [mapId, map] : maps_)
        if (map) map->Invalidate(id, tab);
    // Dependents hear of the change only while notify_ is set; open maps are always invalidated.
    if (notify_) NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tab) { return set(id, t, PB2Value::Float(v), tab, kFloat); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tab) { return set(id, t, PB2Value::Int(v), tab, kInt); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tab) { return set(id, t, PB2Value::Vec(v.r, v.g, v.b), tab, kVec3); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tab) { return set(id, t, PB2Value::Vec(v.x, v.y, v.z), tab, kVec3); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point4& v, int tab) { return set(id, t, PB2Value::Vec(v.x, v.y, v.z, v.w), tab, kVec4); }
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AColor& v, int tab) { return set(id, t, PB2Value::Vec(v.r, v.g, v.b, v.a), tab, kVec4); }
// A Point2 is carried as a vector with third component 0.
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point2& v, int tab) { return set(id, t, PB2Value::Vec(v.x, v.y, 0), tab, kVec2); }
// A null string is stored as an empty string.
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tab) { return set(id, t, PB2Value::Str(v ? v : L""), tab, kStr); }

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, Texmap* v, int tab) {
    PB2Value x;
    x.r = v;
    return set(id, t, x, tab, kRef);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, Mtl* v, int tab) {
    PB2Value x;
    x.r = v;
    return set(id, t, x, tab, kRef);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tab) {
    PB2Value x;
    x.r = v;
    return set(id, t, x, tab, kRef);
}
// The block keeps its own shared copy of the bitmap record; a null pointer stores no bitmap.
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, PBBitmap* v, int tab) {
    PB2Value x;
    if (v) x.bm = std::make_shared<PBBitmap>(*v);
    return set(id, t, x, tab, kBitmap);
}
// Only the asset's file name is stored, as a string.
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MaxSDK::AssetManagement::AssetUser& v, int tab) {
    return SetValue(id, t, v.GetFileName().data(), tab);
}

// Before the first key the first key's value holds back to negative infinity, and after the last
// key the last key's value holds on to positive infinity. Between keys the value is interpolated
// and valid only at t: with keys (0, 0) and (100, 10), t = 25 gives s = 0.25, value 2.5 and
// validity [25, 25]. An element without keys leaves ivalid unchanged.
PB2Value IParamBlock2::valueAt(const ParamDef& d, const Element& e, TimeValue t, Interval& ivalid) const {
    if (e.keys.empty()) return e.value;
    const auto& k = e.keys;
    if (t <= k.front().t) {
        ivalid &= Interval(TIME_NegInfinity, k.front().t);
        return k.front().v;
    }
    if (t >= k.back().t) {
        ivalid &= Interval(k.back().t, TIME_PosInfinity);
        return k.back().v;
    }
    auto hi = std::upper_bound(k.begin(), k.end(), t, [](TimeValue x, const Key& key) { return x < key.t; });
    auto lo = hi - 1;
    ivalid &= Interval(t, t);
    // In double: keys may lie further apart than an int reaches.
    return lerp(base_type(d.type), lo->v, hi->v, (double(t) - lo->t) / (double(hi->t) - lo->t));
}

// An int parameter read as a float fills f[0]. A float parameter read as an int truncates toward
// zero, so 2.7 and -2.7 give 2 and -2. A 3-component parameter read as 4 components gets w = 1 for
// an RGBA colour and 0 for a Point3.
bool IParamBlock2::fetch(ParamID id, TimeValue t, int tab, int kind, PB2Value& out, Interval& ivalid) {
    const ParamDef* d = nullptr;
    Element* e = element(id, tab, &d);
    if (!e || !gettable(Kind(kind), base_type(d->type))) return false;
    out = valueAt(*d, *e, t, ivalid);
    const int b = base_type(d->type);
    if (kind == kFloat && isIntType(b)) out.f[0] = float(out.i);
    if (kind == kInt && isFloatType(b)) out.i = int(out.f[0]);
    if (kind == kVec4 && (b == TYPE_RGBA || b == TYPE_POINT3)) out.f[3] = b == TYPE_RGBA ? 1.0f : 0.0f;
    return true;
}

// Each generated overload leaves v untouched and returns FALSE when fetch fails.
#define PB_GET(TYPE, KIND, ASSIGN)                                                                  \
    BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, TYPE& v, Interval& ivalid, int tab) {     \
        PB2Value x;                                                                                \
        if (!fetch(id, t, tab, KIND, x, ivalid)) return FALSE;                                     \
        ASSIGN;                                                                                    \
        return TRUE;                                                                               \
    }

// The Texmap overload returns TRUE with null when the reference is not a texmap.
PB_GET(float, kFloat, v = x.f[0])
PB_GET(int, kInt, v = x.i)
PB_GET(Color, kVec3, v = Color(x.f[0], x.f[1], x.f[2]))
PB_GET(Point3, kVec3, v = Point3(x.f[0], x.f[1], x.f[2]))
PB_GET(Point4, kVec4, v = Point4(x.f[0], x.f[1], x.f[2], x.f[3]))
PB_GET(AColor, kVec4, v = AColor(x.f[0], x.f[1], x.f[2], x.f[3]))
PB_GET(Point2, kVec2, v = Point2(x.f[0], x.f[1]))
PB_GET(ReferenceTarget*, kRef, v = x.r)
PB_GET(Texmap*, kRef, v = dynamic_cast<Texmap*>(x.r))
#undef PB_GET

BOOL IParamBlock2::GetValue(ParamID id, TimeValue, const MCHAR*& v, Interval&, int tab) {
    // Strings ignore t and any keys and read the constant value. The pointer refers to the block's
    // own storage and is null when the string is marked absent.
    const ParamDef* d = nullptr;
    Element* e = element(id, tab, &d);
    if (!e || !settable(kStr, base_type(d->type))) return FALSE;
    v = e->value.sNull ? nullptr : e->value.s.c_str();
    return TRUE;
}

// These helpers drop the validity and return their starting value (0, a default object, null, or
// AColor 0,0,0,0) when the get fails.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tab) { float v = 0; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
int IParamBlock2::GetInt(ParamID id, TimeValue t, int tab) { int v = 0; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tab) { Color v; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tab) { Point3 v; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tab) { Point4 v; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
AColor IParamBlock2::GetAColor(ParamID id, TimeValue t, int tab) { AColor v(0, 0, 0, 0); Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
Point2 IParamBlock2::GetPoint2(ParamID id, TimeValue t, int tab) { Point2 v; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tab) { const MCHAR* v = nullptr; Interval iv = FOREVER; GetValue(id, t, v, iv, tab); return v; }
Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tab) { return dynamic_cast<Texmap*>(GetReferenceTarget(id, t, tab)); }
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tab) { return dynamic_cast<Mtl*>(GetReferenceTarget(id, t, tab)); }

ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tab) {
    ReferenceTarget* v = nullptr;
    Interval iv = FOREVER;
    GetValue(id, t, v, iv, tab);
    return v;
}

// Returns a pointer into the block's shared copy; the block keeps ownership. Time is ignored.
PBBitmap* IParamBlock2::GetBitmap(ParamID id, TimeValue, int tab) {
    const ParamDef* d = nullptr;
    Element* e = element(id, tab, &d);
    return e && base_type(d->type) == TYPE_BITMAP ? e->value.bm.get() : nullptr;
}

// An unknown id gives asset type 0, and a missing string gives an empty file name.
MaxSDK::AssetManagement::AssetUser IParamBlock2::GetAssetUser(ParamID id, TimeValue t, int tab) {
    const ParamDef* d = FindParamDef(id);
    const MCHAR* s = GetStr(id, t, tab);
    return {s ? s : L"", MaxSDK::AssetManagement::AssetType(d ? d->asset_type : 0)};
}

// 0 for an unknown id, 1 for a non-table parameter.
int IParamBlock2::Count(ParamID id) const {
    const Slot* s = slot(id);
    return s ? int(s->elems.size()) : 0;
}

// Only tables can be resized. Shrinking releases the references of the removed entries first, last
// one first, because the reference numbers reach them only while the elements still exist: going
// from 5 to 2 releases 4, 3 and 2. New entries start null for references and at the default
// otherwise. The tab -1 in the notification stands for the whole table.
BOOL IParamBlock2::SetCount(ParamID id, int n) {
    const ParamDef* d = nullptr;
    Slot* s = slot(id, &d);
    if (!s || !is_tab(d->type) || n < 0) return FALSE;
    if (is_ref_type(d->type))
        for (int k = int(s->elems.size()) - 1; k >= n; --k) ReplaceReference(refIndex(id, k), nullptr);
    Element e;
    e.value = is_ref_type(d->type) ? PB2Value() : d->def;
    s->elems.resize(size_t(n), e);
    changed(id, -1);
    return TRUE;
}

int IParamBlock2::NumKeys(ParamID id, int tab) const {
    const Slot* s = slot(id);
    return s && tab >= 0 && size_t(tab) < s->elems.size() ? int(s->elems[size_t(tab)].keys.size()) : 0;
}

// Invalid ids, entries or key numbers give 0, the same as a key at time 0.
TimeValue IParamBlock2::GetKeyTime(ParamID id, int key, int tab) const {
    const Slot* s = slot(id);
    if (!s || tab < 0 || size_t(tab) >= s->elems.size()) return 0;
    const auto& keys = s->elems[size_t(tab)].keys;
    return key >= 0 && size_t(key) < keys.size() ? keys[size_t(key)].t : 0;
}

// An element without keys is left alone and sends no notification.
void IParamBlock2::DeleteKeys(ParamID id, int tab) {
    const ParamDef* d = nullptr;
    Element* e = element(id, tab, &d);
    if (!e || e->keys.empty()) return;
    Interval iv = FOREVER;
    e->value = valueAt(*d, *e, 0, iv);  // keep the value the parameter had at time 0
    e->keys.clear();
    changed(id, tab);
}

// The result is the intersection over all elements. Constant elements do not narrow it; one
// element between keys narrows it to [t, t].
Interval IParamBlock2::GetValidity(TimeValue t) {
    Interval iv = FOREVER;
    for (int i = 0; i < NumParams(); ++i)
        for (const Element& e : slots_[size_t(i)].elems) valueAt(desc_->GetParamDefByIndex(i), e, t, iv);
    return iv;
}

void IParamBlock2::ResetAll(BOOL, BOOL) {
    // References are released while the old slots still define their numbering, before initSlots
    // discards them.
    for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr);
    initSlots();
    lastNotifyID_ = -1;
    for (auto& [mapId, map] : maps_)
        if (map) map->Invalidate();
    if (notify_) NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// A negative tab resets every entry. The table size stays the same.
void IParamBlock2::Reset(ParamID id, int tab, BOOL, BOOL) {
    const ParamDef* d = nullptr;
    Slot* s = slot(id, &d);
    if (!s) return;
    for (int k = 0; k < int(s->elems.size()); ++k) {
        if (tab >= 0 && k != tab) continue;
        if (is_ref_type(d->type)) {
            ReplaceReference(refIndex(id, k), nullptr);
        } else {
            s->elems[size_t(k)].value = d->def;
            s->elems[size_t(k)].keys.clear();
        }
    }
    changed(id, tab);
}

IParamMap2* IParamBlock2::GetMap(MapID id) const {
    for (auto& [mid, map] : maps_)
        if (mid == id) return map;
    return nullptr;
}

// Each MapID has one entry; replacing a map keeps its place in the list. Null maps stay listed and
// are skipped by the loops.
void IParamBlock2::SetMap(IParamMap2* map, MapID id) {
    for (auto& entry : maps_)
        if (entry.first == id) {
            entry.second = map;
            return;
        }
    maps_.emplace_back(id, map);
}

// References of parameters that the new layout drops or retypes are released first, while the old
// descriptor still defines their numbering. Slots whose parameter keeps its ID and type are then
// carried over: from {1: float, 2: int} to {2: int, 3: float}, parameter 2 keeps its values and
// parameter 3 starts at its default.
void IParamBlock2::SetDesc(ParamBlockDesc2* desc) {
    if (desc == desc_) return;
    // Release references held by parameters the new layout does not keep.
    for (int i = 0; i < NumParams(); ++i) {
        const ParamDef& d = desc_->GetParamDefByIndex(i);
        const ParamDef* nd = desc ? desc->FindParamDef(d.ID) : nullptr;
        if (is_ref_type(d.type) && !(nd && nd->type == d.type))
            for (int k = 0; k < int(slots_[size_t(i)].elems.size()); ++k) ReplaceReference(refIndex(d.ID, k), nullptr);
    }
    std::vector<Slot> old;
    old.swap(slots_);
    ParamBlockDesc2* oldDesc = desc_;
    std::unique_ptr<ParamBlockDesc2> keepAlive;
    // A block-owned loaded descriptor must live until the copy loop below has read it, so it is
    // moved into keepAlive and destroyed on return. It stays owned when it is itself the new
    // descriptor.
    if (loadedDesc_.get() != desc) keepAlive = std::move(loadedDesc_);
    desc_ = desc;
    initSlots();
    // With no old or no new layout there is nothing to carry over.
    if (!oldDesc || !desc) return;
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& nd = desc->GetParamDefByIndex(i);
        const int oi = oldDesc->IDtoIndex(nd.ID);
        if (oi >= 0 && oldDesc->GetParamDefByIndex(oi).type == nd.type) slots_[size_t(i)] = std::move(old[size_t(oi)]);
    }
}

// The count changes whenever a reference table is resized.
int IParamBlock2::NumRefs() {
    int n = 0;
    for (int i = 0; i < NumParams(); ++i)
        if (is_ref_type(desc_->GetParamDefByIndex(i).type)) n += int(slots_[size_t(i)].elems.size());
    return n;
}

// Walks the same flat numbering as refIndex; an out-of-range r gives 0.
SClass_ID IParamBlock2::RefTargetSuperClassID(int r) {
    for (int i = 0; i < NumParams() && r >= 0; ++i) {
        const ParamDef& d = desc_->GetParamDefByIndex(i);
        if (!is_ref_type(d.type)) continue;
        if (r < int(slots_[size_t(i)].elems.size())) {
            switch (base_type(d.type)) {
            case TYPE_TEXMAP: return TEXMAP_CLASS_ID;
            case TYPE_MTL: return MATERIAL_CLASS_ID;
            default: return 0;
            }
        }
        r -= int(slots_[size_t(i)].elems.size());
    }
    return 0;
}

RefTargetHandle IParamBlock2::GetReference(int r) {
    for (int i = 0; i < NumParams() && r >= 0; ++i) {
        if (!is_ref_type(desc_->GetParamDefByIndex(i).type)) continue;
        auto& elems = slots_[size_t(i)].elems;
        if (r < int(elems.size())) return elems[size_t(r)].value.r;
        r -= int(elems.size());
    }
    return nullptr;
}

// Only stores the pointer in the element; an out-of-range r does nothing.
void IParamBlock2::SetReference(int r, RefTargetHandle target) {
    for (int i = 0; i < NumParams() && r >= 0; ++i) {
        if (!is_ref_type(desc_->GetParamDefByIndex(i).type)) continue;
        auto& elems = slots_[size_t(i)].elems;
        if (r < int(elems.size())) {
            elems[size_t(r)].value.r = target;
            return;
        }
        r -= int(elems.size());
    }
}

// Only records which parameter and table entry hold the target that changed; the first match wins
// and other messages are ignored.
RefResult IParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    if (message != REFMSG_CHANGE) return REF_SUCCEED;
    for (int i = 0; i < NumParams(); ++i) {
        auto& elems = slots_[size_t(i)].elems;
        for (size_t k = 0; k < elems.size(); ++k)
            if (elems[k].value.r == hTarget) {
                lastNotifyID_ = desc_->GetParamDefByIndex(i).ID;
                lastNotifyTab_ = int(k);
                return REF_SUCCEED;
            }
    }
    return REF_SUCCEED;
}

RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
    auto* copy = new IParamBlock2();
    // A block with a loaded descriptor gives the copy its own deep copy; otherwise both share the
    // class's descriptor.
    if (loadedDesc_) {
        copy->loadedDesc_.reset(copyDesc(*loadedDesc_));
        copy->desc_ = copy->loadedDesc_.get();
    } else {
        copy->desc_ = desc_;
    }
    copy->slots_ = slots_;
    for (Slot& s : copy->slots_)
        for (Element& e : s.elems) e.value.r = nullptr;  // rewired below through the remap
    BaseClone(this, copy, remap);
    // Counts come from this block, whose layout is the same as the copy's.
    for (int i = 0; i < NumRefs(); ++i) copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
    return copy;
}

IOResult IParamBlock2::Save(ISave* s) {
    // A block without a descriptor writes nothing.
    if (!desc_) return IO_OK;
    s->BeginChunk(kBlockHeaderChunk);
    // Load uses the owner class's id to look its descriptor up again.
    const Class_ID owner = desc_->cd ? desc_->cd->ClassID() : Class_ID();
    s->WriteValue(std::int16_t(desc_->ID));
    s->WriteValue(std::uint32_t(owner.PartA()));
    s->WriteValue(std::uint32_t(owner.PartB()));
    s->WriteValue(std::int32_t(desc_->flags));
    s->WriteWString(desc_->int_name.c_str());
    s->EndChunk();
    for (int i = 0; i < NumParams(); ++i) {
        const ParamDef& d = desc_->GetParamDefByIndex(i);
        if (d.IsTransient()) continue;
        const int b = base_type(d.type);
        const auto& elems = slots_[size_t(i)].elems;
        // Each parameter chunk holds id, type, flags, name and element count, then for each
        // element its value, its key count and the keys with their times.
        s->BeginChunk(kBlockParamChunk);
        s->WriteValue(std::int16_t(d.ID));
        s->WriteValue(std::int32_t(d.type));
        s->WriteValue(std::int32_t(d.flags));
        s->WriteWString(d.int_name.c_str());
        s->WriteValue(std::int32_t(elems.size()));
        for (const Element& e : elems) {
            writeValue(s, b, e.value);
            s->WriteValue(std::int32_t(e.keys.size()));
            for (const Key& k : e.keys) {
                s->WriteValue(std::int32_t(k.t));
                writeValue(s, b, k.v);
            }
        }
        if (s->EndChunk() != IO_OK) return IO_ERROR;
    }
    return IO_OK;
}

namespace {

// Holds one parsed parameter chunk until Load knows which descriptor to use.
struct LoadedParam {
    ParamDef def;
    std::vector<std::pair<PB2Value, std::vector<std::pair<TimeValue, PB2Value>>>> elems;
};

// Element counts and key counts are bounded by what the chunk can hold, so a
// damaged count cannot make the loader allocate without limit.
IOResult readParam(ILoad* l, LoadedParam& p) {
    std::int16_t id;
    std::int32_t type, flags, count;
    std::wstring name;
    if (l->ReadValue(id) || l->ReadValue(type) || l->ReadValue(flags) || l->ReadWString(name) || l->ReadValue(count))
        return IO_ERROR;
    // The count may be at most one more than the bytes left, so with 10 bytes left up to 11
    // elements pass. A non-table parameter must have exactly one element.
    if (count < 0 || ULONG(count) > l->BytesLeftInChunk() + 1 || (!is_tab(type) && count != 1)) {
        l->SetError("parameter block: bad element count");
        return IO_ERROR;
    }
    p.def.ID = id;
    p.def.type = ParamType2(type);
    p.def.flags = flags;
    p.def.int_name = name;
    // A loaded descriptor is built from this definition, so tab_size makes initSlots create the
    // saved number of entries.
    p.def.tab_size = count;
    const int b = base_type(type);
    for (int k = 0; k < count; ++k) {
        auto& e = p.elems.emplace_back();
        std::int32_t nkeys;
        if (readValue(l, b, e.first) || l->ReadValue(nkeys)) return IO_ERROR;
        // Each key needs at least 4 bytes for its time, so 40 bytes left allow at most 10 keys.
        if (nkeys < 0 || ULONG(nkeys) > l->BytesLeftInChunk() / 4) {
            l->SetError("parameter block: bad key count");
            return IO_ERROR;
        }
        for (int j = 0; j < nkeys; ++j) {
            std::int32_t t;
            PB2Value v;
            if (l->ReadValue(t) || readValue(l, b, v)) return IO_ERROR;
            e.second.emplace_back(t, v);
        }
    }
    return IO_OK;
}

} // namespace

IOResult IParamBlock2::Load(ILoad* l) {
    // These defaults stand when no header chunk is found.
    std::int16_t blockId = -1;
    std::uint32_t ownerA = 0xFFFFFFFF, ownerB = 0xFFFFFFFF;
    std::int32_t flags = 0;
    std::wstring name;
    std::vector<LoadedParam> params;
    IOResult res;
    while ((res = l->OpenChunk()) == IO_OK) {
        if (l->CurChunkID() == kBlockHeaderChunk) {
            if (l->ReadValue(blockId) || l->ReadValue(ownerA) || l->ReadValue(ownerB) || l->ReadValue(flags) ||
                l->ReadWString(name))
                return IO_ERROR;
        } else if (l->CurChunkID() == kBlockParamChunk) {
            // Chunks with other IDs are skipped by CloseChunk.
            if (readParam(l, params.emplace_back()) != IO_OK) return IO_ERROR;
        }
        l->CloseChunk();
    }
    if (res == IO_ERROR) return IO_ERROR;

    // Prefer the owner class's own descriptor when it still describes every saved
    // parameter with the same type; otherwise keep the layout the file describes.
    ParamBlockDesc2* found = nullptr;
    // Only a ClassDesc2 can supply block descriptors.
    if (auto* cd = dynamic_cast<ClassDesc2*>(ClassDirectory::GetInstance().FindClass(Class_ID(ownerA, ownerB))))
        found = cd->GetParamBlockDescByID(blockId);
    // Any saved parameter that is missing or has another type drops the class descriptor. Extra
    // parameters in the class descriptor are fine and get their defaults.
    for (const LoadedParam& p : params) {
        const ParamDef* d = found ? found->FindParamDef(p.def.ID) : nullptr;
        if (!d || d->type != p.def.type) found = nullptr;
    }
    if (found) {
        // The class's descriptor is borrowed; loadedDesc_ is left as it was.
        desc_ = found;
    } else {
        // Otherwise the block builds and owns a descriptor from the saved definitions.
        loadedDesc_ = std::make_unique<ParamBlockDesc2>(blockId, name.c_str(), 0, nullptr, flags);
        for (const LoadedParam& p : params) loadedDesc_->AddParam(p.def.ID, p.def.int_name.c_str(), p.def.type, p.def.flags) = p.def;
        desc_ = loadedDesc_.get();
    }
    initSlots();
    for (const LoadedParam& p : params) {
        // The slot always exists, since every saved id is in desc_, whether it was checked above
        // or built from the saved definitions.
        Slot* s = slot(p.def.ID);
        // The saved element count replaces whatever initSlots created.
        s->elems.clear();
        for (const auto& [value, keys] : p.elems) {
            Element& e = s->elems.emplace_back();
            e.value = value;
            for (const auto& [t, v] : keys) e.keys.push_back({t, v});
            // valueAt and set() rely on keys in ascending time.
            std::sort(e.keys.begin(), e.keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
        }
    }
    return IO_OK;
}
