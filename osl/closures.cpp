/*
 * Describes every closure the module offers and registers them with the shading system. kSpecs
 * holds one entry per closure id, giving its name, its scattering labels, the size of its data
 * block, where its positional arguments lie in that block, and which keywords it accepts.
 * Registration turns each entry into the shading system's parameter table and hands it over
 * together with three callbacks. prepare writes the block's header, and compare decides whether
 * two components carry equal arguments. Keyword names are interned before any closure is
 * registered, and keyword values stay out of the data block, so the header and the positional
 * fields are all these functions touch.
 */
#include "osl/closures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "osl/closure_data.h"
#include "shadinglang/runtime/oslexec.h"

namespace zephra_closures {

namespace {

// Turns an offset inside the parameter struct P into an offset from the start of the whole block,
// header included. Because the header takes 32 bytes, the N of NormalParams lies at 32 + 0.
template <class P>
constexpr int fieldAt(std::size_t offsetInParams) {
    return int(offsetof(ZephraClosure<P>, params) + offsetInParams);
}

// Pairs a field's declared type with its block offset, so each table below needs only the struct
// and the member name.
#define ZC_FIELD(P, type, member) ClosureField{FieldType::type, fieldAt<P>(offsetof(P, member))}

// Each list follows the struct's member order, because that order is the order of the shader's
// positional arguments in the parameter table.
constexpr ClosureField kNormal[] = {ZC_FIELD(NormalParams, Vector, N)};
constexpr ClosureField kNormalFloat[] = {ZC_FIELD(NormalFloatParams, Vector, N),
                                         ZC_FIELD(NormalFloatParams, Float, value)};
constexpr ClosureField kBlinn[] = {ZC_FIELD(BlinnParams, Vector, N), ZC_FIELD(BlinnParams, Float, glossiness),
                                   ZC_FIELD(BlinnParams, Float, anisotropy), ZC_FIELD(BlinnParams, Float, rotation)};
constexpr ClosureField kWard[] = {ZC_FIELD(WardParams, Vector, N), ZC_FIELD(WardParams, Vector, T),
                                  ZC_FIELD(WardParams, Float, ax), ZC_FIELD(WardParams, Float, ay)};
constexpr ClosureField kLight[] = {ZC_FIELD(LightParams, Int, first), ZC_FIELD(LightParams, Int, second)};
constexpr ClosureField kGGX[] = {ZC_FIELD(GGXParams, Vector, N), ZC_FIELD(GGXParams, Float, roughness),
                                 ZC_FIELD(GGXParams, Float, eta)};
constexpr ClosureField kHair[] = {ZC_FIELD(HairParams, Vector, N), ZC_FIELD(HairParams, Color, c1),
                                  ZC_FIELD(HairParams, Color, c2),  ZC_FIELD(HairParams, Color, c3),
                                  ZC_FIELD(HairParams, Float, f1),  ZC_FIELD(HairParams, Float, f2),
                                  ZC_FIELD(HairParams, Color, c4),  ZC_FIELD(HairParams, Float, f3),
                                  ZC_FIELD(HairParams, Float, f4)};
constexpr ClosureField kSubsurface[] = {ZC_FIELD(SubsurfaceParams, Float, a), ZC_FIELD(SubsurfaceParams, Float, g),
                                        ZC_FIELD(SubsurfaceParams, Color, c1), ZC_FIELD(SubsurfaceParams, Color, c2)};

#undef ZC_FIELD

// Folds keywords into a bit set at compile time; bits({KW_LABEL, KW_ROUGHNESS}) is 1 | 2 = 3.
constexpr KeywordSet bits(std::initializer_list<Keyword> keys) {
    KeywordSet s = 0;
    for (Keyword k : keys) s |= keywordBit(k);
    return s;
}

// Nested sets: Ward-style lobes take every lobe keyword plus highlight_glossiness, lobes take
// every glossy keyword plus the two anisotropy keywords, and GGX below adds gtr_gamma to the Ward
// set.
constexpr KeywordSet kGlossyKeywords = bits({KW_LABEL, KW_REFLECTION_GLOSSINESS, KW_SOFTEN_EDGE, KW_SUBDIVS,
                                             KW_TRACE_REFLECTIONS, KW_DOUBLE_SIDED});
constexpr KeywordSet kLobeKeywords = kGlossyKeywords | bits({KW_ANISOTROPY, KW_ANISO_ROTATION});
constexpr KeywordSet kWardKeywords = kLobeKeywords | bits({KW_HIGHLIGHT_GLOSSINESS});

// The size of the whole block, header included; this is the dataSize the conversion and the
// static_assert below compare against.
template <class P>
constexpr int sizeOf() {
    return int(sizeof(ZephraClosure<P>));
}

using SL = ScatteringLabel;
using DL = DirectionLabel;

// Indexed by closure id: closureSpec returns the entry at position id without checking its .id, so
// the entries must stay in id order. Only orennayar, reflection and emission set
// scanStopsAtDoubleSided.
constexpr ClosureSpec kSpecs[CLOSURE_COUNT] = {
    {.name = "diffuse", .id = CLOSURE_DIFFUSE, .scattering = SL::Diffuse, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NormalParams>(), .fields = kNormal, .fieldCount = 1,
     .keywords = bits({KW_LABEL, KW_ROUGHNESS, KW_DOUBLE_SIDED}), .scanStopsAtDoubleSided = false},
    {.name = "orennayar", .id = CLOSURE_ORENNAYAR, .scattering = SL::Diffuse, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NormalFloatParams>(), .fields = kNormalFloat, .fieldCount = 2,
     .keywords = bits({KW_LABEL, KW_DOUBLE_SIDED}), .scanStopsAtDoubleSided = true},
    {.name = "phong", .id = CLOSURE_PHONG, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NormalFloatParams>(), .fields = kNormalFloat, .fieldCount = 2,
     .keywords = kGlossyKeywords, .scanStopsAtDoubleSided = false},
    {.name = "zephra_blinn", .id = CLOSURE_BLINN, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<BlinnParams>(), .fields = kBlinn, .fieldCount = 4,
     .keywords = kGlossyKeywords, .scanStopsAtDoubleSided = false},
    {.name = "ward", .id = CLOSURE_WARD, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<WardParams>(), .fields = kWard, .fieldCount = 4,
     .keywords = kWardKeywords, .scanStopsAtDoubleSided = false},
    {.name = "zephra_cooktorrance", .id = CLOSURE_COOKTORRANCE, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NormalFloatParams>(), .fields = kNormalFloat, .fieldCount = 2,
     .keywords = kLobeKeywords, .scanStopsAtDoubleSided = false},
    {.name = "reflection", .id = CLOSURE_REFLECTION, .scattering = SL::Singular, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NormalFloatParams>(), .fields = kNormalFloat, .fieldCount = 2,
     .keywords = bits({KW_LABEL, KW_DOUBLE_SIDED}), .scanStopsAtDoubleSided = true},
    {.name = "refraction", .id = CLOSURE_REFRACTION, .scattering = SL::Singular, .direction = DL::Transmit,
     .sidedness = SIDE_BACK, .dataSize = sizeOf<NormalFloatParams>(), .fields = kNormalFloat, .fieldCount = 2,
     .keywords = bits({KW_LABEL, KW_GLOSSINESS, KW_SUBDIVS, KW_AUTO}), .scanStopsAtDoubleSided = false},
    {.name = "zephra_light", .id = CLOSURE_LIGHT, .scattering = SL::Singular, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<LightParams>(), .fields = kLight, .fieldCount = 2,
     .keywords = 0, .scanStopsAtDoubleSided = false},
    {.name = "transparent", .id = CLOSURE_TRANSPARENT, .scattering = SL::Singular, .direction = DL::Transmit,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NoParams>(), .fields = nullptr, .fieldCount = 0,
     .keywords = 0, .scanStopsAtDoubleSided = false},
    {.name = "emission", .id = CLOSURE_EMISSION, .scattering = SL::Singular, .direction = DL::Transmit,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NoParams>(), .fields = nullptr, .fieldCount = 0,
     .keywords = bits({KW_DOUBLE_SIDED}), .scanStopsAtDoubleSided = true},
    {.name = "background", .id = CLOSURE_BACKGROUND, .scattering = SL::Singular, .direction = DL::Transmit,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<NoParams>(), .fields = nullptr, .fieldCount = 0,
     .keywords = 0, .scanStopsAtDoubleSided = false},
    {.name = "microfacet_ggx", .id = CLOSURE_GGX, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<GGXParams>(), .fields = kGGX, .fieldCount = 3,
     .keywords = kWardKeywords | bits({KW_GTR_GAMMA}), .scanStopsAtDoubleSided = false},
    {.name = "zephra_hair", .id = CLOSURE_HAIR, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<HairParams>(), .fields = kHair, .fieldCount = 9,
     .keywords = bits({KW_LABEL, KW_SECONDARY_SPECULAR_COLOR, KW_OPAQUE_FOR_SHADOWS, KW_OPAQUE_FOR_GI,
                       KW_SIMPLIFY_FOR_GI, KW_USE_CACHED_GI, KW_LIGHT_MULTIPLIER, KW_HAIR_DIRECTION}),
     .scanStopsAtDoubleSided = false},
    {.name = "zephra_subsurface", .id = CLOSURE_SUBSURFACE, .scattering = SL::Glossy, .direction = DL::Reflect,
     .sidedness = SIDE_FRONT, .dataSize = sizeOf<SubsurfaceParams>(), .fields = kSubsurface, .fieldCount = 4,
     .keywords = 0, .scanStopsAtDoubleSided = false},
};

// The data sizes shaders and saved closure dumps rely on.
static_assert(sizeOf<NormalParams>() == 48 && sizeOf<NormalFloatParams>() == 48 && sizeOf<BlinnParams>() == 56 &&
              sizeOf<WardParams>() == 64 && sizeOf<LightParams>() == 40 && sizeOf<NoParams>() == 32 &&
              sizeOf<GGXParams>() == 56 && sizeOf<HairParams>() == 112 && sizeOf<SubsurfaceParams>() == 64);

// A keyword's attribute name and the type it is declared with to the shading system.
struct KeywordDesc {
    const char* name;
    FieldType type;
};

// Indexed by Keyword, so it must follow the enum's order. The conversion reads each value by this
// declared type, converting between int and float where the shader gave the other one.
constexpr KeywordDesc kKeywords[KW_COUNT] = {
    {"label", FieldType::String},
    {"roughness", FieldType::Float},
    {"double_sided", FieldType::Int},
    {"highlight_glossiness", FieldType::Float},
    {"reflection_glossiness", FieldType::Float},
    {"anisotropy", FieldType::Float},
    {"aniso_rotation", FieldType::Float},
    {"soften_edge", FieldType::Float},
    {"subdivs", FieldType::Int},
    {"trace_reflections", FieldType::Int},
    {"gtr_gamma", FieldType::Float},
    {"glossiness", FieldType::Float},
    {"auto", FieldType::Int},
    {"secondary_specular_color", FieldType::Color},
    {"opaque_for_shadows", FieldType::Int},
    {"opaque_for_gi", FieldType::Int},
    {"simplify_for_gi", FieldType::Int},
    {"use_cached_gi", FieldType::Int},
    {"light_multiplier", FieldType::Float},
    {"hair_direction", FieldType::Vector},
};

// TypeUnknown is reached only for a value outside the enum.
OSL::TypeDesc typeOf(FieldType t) {
    switch (t) {
    case FieldType::Int: return OSL::TypeInt;
    case FieldType::Float: return OSL::TypeFloat;
    case FieldType::Vector: return OSL::TypeVector;
    case FieldType::Color: return OSL::TypeColor;
    case FieldType::String: return OSL::TypeString;
    }
    return OSL::TypeUnknown;
}

// Byte sizes of the stored values: a vector or colour is three 4-byte floats, so 12 bytes.
int sizeOfField(FieldType t) {
    switch (t) {
    case FieldType::Int:
    case FieldType::Float: return 4;
    case FieldType::Vector:
    case FieldType::Color: return 12;
    case FieldType::String: return int(sizeof(OSL::ustring));
    }
    return 0;
}

// The parameter table the shading system takes: positional parameters with
// their storage, keywords by name only, and the block size at the end.
std::vector<OSL::ClosureParam> parameterTable(const ClosureSpec& spec) {
    // Positional entries carry their block offset and byte size. Keyword entries carry only a
    // name, with offset and size 0, since nothing of theirs is stored in the block. Phong, for
    // example, yields 2 positional entries, 6 keyword entries and the closing entry, 9 in all.
    std::vector<OSL::ClosureParam> table;
    for (int i = 0; i < spec.fieldCount; ++i) {
        const ClosureField& f = spec.fields[i];
        table.push_back({typeOf(f.type), f.offset, nullptr, sizeOfField(f.type)});
    }
    for (int k = 0; k < KW_COUNT; ++k)
        if (spec.keywords & keywordBit(Keyword(k)))
            table.push_back({typeOf(kKeywords[k].type), 0, kKeywords[k].name, 0});
    // The closing entry has an empty type and carries the block size and the header's alignment.
    table.push_back({OSL::TypeDesc(), spec.dataSize, nullptr, int(alignof(ClosureHeader))});
    return table;
}

// The shading system's callbacks: prepare ignores the services pointer and only fills the header,
// and setup has nothing to do.
void prepare(OSL::RendererServices*, int id, void* data) { prepareClosure(id, data); }
void setup(OSL::RendererServices*, int, void*) {}
// The id is not needed, because each header points at its own spec.
bool compare(int, const void* a, const void* b) {
    return closuresMergeable(static_cast<const ClosureHeader*>(a), static_cast<const ClosureHeader*>(b));
}

// Field offsets count from the start of the header, since fieldAt already added the header's size.
const char* fieldAddress(const ClosureHeader& c, const ClosureField& f) {
    return reinterpret_cast<const char*>(&c) + f.offset;
}

// "%g" keeps at most six significant digits, and its longest output fits the 32-byte buffer.
void appendFloat(std::string& out, float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    out += buf;
}

} // namespace

// k must be a real keyword, from 0 up to KW_COUNT - 1, because both lookups index the table
// directly.
const char* keywordName(Keyword k) { return kKeywords[k].name; }
FieldType keywordType(Keyword k) { return kKeywords[k].type; }

// Ids out of range give null, and the conversion drops any component whose id yields no spec.
const ClosureSpec* closureSpec(int id) { return id >= 0 && id < CLOSURE_COUNT ? &kSpecs[id] : nullptr; }

// Only the header is written. An unknown id or a null block leaves the memory untouched, and the
// positional fields after the header are never touched here.
void prepareClosure(int id, void* data) {
    const ClosureSpec* spec = closureSpec(id);
    if (!spec || !data) return;
    auto* h = static_cast<ClosureHeader*>(data);
    h->spec = spec;
    h->id = spec->id;
    h->category = CATEGORY_BSDF;
    h->scattering = spec->scattering;
    h->direction = spec->direction;
    h->sidedness = spec->sidedness;
}

// Two components match only when they share a spec and every positional field agrees. Keywords are
// not compared, because they are not part of the block.
bool closuresMergeable(const ClosureHeader* a, const ClosureHeader* b) {
    if (!a || !b || a->spec != b->spec) return false;
    for (int i = 0; i < a->spec->fieldCount; ++i) {
        const ClosureField& f = a->spec->fields[i];
        const char* pa = fieldAddress(*a, f);
        const char* pb = fieldAddress(*b, f);
        // Ints are compared exactly as stored.
        if (f.type == FieldType::Int) {
            int x, y;
            std::memcpy(&x, pa, 4);
            std::memcpy(&y, pb, 4);
            if (x != y) return false;
            continue;
        }
        // One float to compare for a Float field and three for a Vector or Color. Comparing with
        // == means a NaN never matches, while 0.0 and -0.0 do.
        const int n = sizeOfField(f.type) / 4;
        for (int k = 0; k < n; ++k) {
            float x, y;
            std::memcpy(&x, pa + 4 * k, 4);
            std::memcpy(&y, pb + 4 * k, 4);
            if (!(x == y)) return false;
        }
    }
    return true;
}

// Positional arguments only, in order. A phong with N (0, 0, 1) and exponent 20 prints "phong((0,
// 0, 1), 20)".
std::string printClosure(const ClosureHeader& c) {
    std::string out = c.spec->name;
    out += "(";
    for (int i = 0; i < c.spec->fieldCount; ++i) {
        const ClosureField& f = c.spec->fields[i];
        const char* p = fieldAddress(c, f);
        if (i) out += ", ";
        if (f.type == FieldType::Int) {
            int v;
            std::memcpy(&v, p, 4);
            out += std::to_string(v);
        } else if (f.type == FieldType::Float) {
            float v;
            std::memcpy(&v, p, 4);
            appendFloat(out, v);
        } else {
            float v[3];
            std::memcpy(v, p, sizeof v);
            out += "(";
            for (int k = 0; k < 3; ++k) {
                if (k) out += ", ";
                appendFloat(out, v[k]);
            }
            out += ")";
        }
    }
    out += ")";
    return out;
}

} // namespace zephra_closures

// Registers every id from 0 up to CLOSURE_COUNT - 1, so closureSpec never returns null inside this
// loop.
void registerZephraClosures(OSL::ShadingSystem& ss) {
    using namespace zephra_closures;
    // Interning the names first means the array the conversion compares attributes against is
    // built before any shader can make a closure.
    internClosureKeywords();
    for (int id = 0; id < CLOSURE_COUNT; ++id) {
        const ClosureSpec& spec = *closureSpec(id);
        // Each closure's table is rebuilt from its spec, so adding a keyword to a spec's set also
        // declares it to the shading system.
        const std::vector<OSL::ClosureParam> table = parameterTable(spec);
        ss.register_closure(spec.name, spec.id, table.data(), prepare, setup, compare);
    }
}
