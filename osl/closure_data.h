#pragma once
// What one closure component carries in its data block: a 32-byte header
// written when the component is made (which closure it is, how it scatters,
// which side it answers), then the positional arguments in declaration
// order. Keyword arguments are not stored here; they travel beside the data
// as named attributes and are read by their declared type.
#include <cstddef>
#include <cstdint>
#include <string>

#include "osl/closures.h"
#include "platform/renderer/color.h"
#include "platform/renderer/vector.h"

namespace OSL {
struct ClosureKeyword;
}

namespace zephra_closures {

using ZephraUtils::Color;
using ZephraUtils::Vector;

enum class ScatteringLabel : std::int32_t { Diffuse, Glossy, Singular };
enum class DirectionLabel : std::int32_t { Reflect, Transmit };
enum Sidedness : std::int32_t { SIDE_FRONT = 1, SIDE_BACK = 2 };
enum ClosureCategory : std::int32_t { CATEGORY_BSDF = 1 };

enum class FieldType : std::int32_t { Int, Float, Vector, Color, String };

// A positional parameter: its type and where it lies in the data block.
struct ClosureField {
    FieldType type;
    int offset;
};

// The keywords any closure may take; each closure accepts a subset.
enum Keyword : int {
    KW_LABEL,
    KW_ROUGHNESS,
    KW_DOUBLE_SIDED,
    KW_HIGHLIGHT_GLOSSINESS,
    KW_REFLECTION_GLOSSINESS,
    KW_ANISOTROPY,
    KW_ANISO_ROTATION,
    KW_SOFTEN_EDGE,
    KW_SUBDIVS,
    KW_TRACE_REFLECTIONS,
    KW_GTR_GAMMA,
    KW_GLOSSINESS,
    KW_AUTO,
    KW_SECONDARY_SPECULAR_COLOR,
    KW_OPAQUE_FOR_SHADOWS,
    KW_OPAQUE_FOR_GI,
    KW_SIMPLIFY_FOR_GI,
    KW_USE_CACHED_GI,
    KW_LIGHT_MULTIPLIER,
    KW_HAIR_DIRECTION,
    KW_COUNT,
};
using KeywordSet = std::uint32_t;
constexpr KeywordSet keywordBit(Keyword k) { return KeywordSet(1) << k; }

const char* keywordName(Keyword k);
FieldType keywordType(Keyword k);
// Interns the keyword names the conversion compares attributes against.
void internClosureKeywords();

struct ClosureSpec {
    const char* name;
    ZephraClosureId id;
    ScatteringLabel scattering;
    DirectionLabel direction;
    Sidedness sidedness;
    int dataSize;                  // the whole data block, header included
    const ClosureField* fields;    // positional parameters in order
    int fieldCount;
    KeywordSet keywords;           // "label" included where the closure takes one
    bool scanStopsAtDoubleSided;   // keyword scan ends at the first "double_sided"
};

// The description of a registered closure id, or null for any other.
const ClosureSpec* closureSpec(int id);

struct ClosureHeader {
    const ClosureSpec* spec;
    ZephraClosureId id;
    ClosureCategory category;
    ScatteringLabel scattering;
    DirectionLabel direction;
    Sidedness sidedness;
};
static_assert(sizeof(ClosureHeader) == 32);

struct NoParams {};

// The data block of one component; P lists its positional arguments.
template <class P>
struct ZephraClosure {
    ClosureHeader header;
    [[no_unique_address]] P params;
};

struct NormalParams {
    Vector N;
};
struct NormalFloatParams {       // orennayar sigma, phong exponent, cooktorrance glossiness, reflection/refraction eta
    Vector N;
    float value;
};
struct BlinnParams {
    Vector N;
    float glossiness, anisotropy, rotation;
};
struct WardParams {
    Vector N, T;
    float ax, ay;
};
struct LightParams {
    int first, second;
};
struct GGXParams {
    Vector N;
    float roughness, eta;
};
struct HairParams {
    Vector N;
    Color c1, c2, c3;
    float f1, f2;
    Color c4;
    float f3, f4;
};
struct SubsurfaceParams {
    float a, g;
    Color c1, c2;
};

// Builds the component's header in place (the registration's prepare step).
void prepareClosure(int id, void* data);
// Whether two components of one closure have equal positional arguments
// (floats compared so that NaN never equals).
bool closuresMergeable(const ClosureHeader* a, const ClosureHeader* b);
// "name(arg, arg, ...)", vectors and colours as "(x, y, z)".
std::string printClosure(const ClosureHeader& closure);
inline const char* closureName(const ClosureHeader& c) { return c.spec->name; }
inline int closureSize(const ClosureHeader& c) { return c.spec->dataSize; }

template <class P>
const P& paramsOf(const void* data) {
    return static_cast<const ZephraClosure<P>*>(data)->params;
}

} // namespace zephra_closures
