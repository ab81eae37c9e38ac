#include "osl/closure_conversion.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "osl/closure_data.h"
#include "platform/renderer/context.h"
#include "platform/renderer/plugin_interface.h"
#include "platform/renderer/render_sequence.h"
#include "shading/fresnel.h"
#include "shading/shading_model_pools.h"
#include "shadinglang/runtime/oslclosure.h"

namespace zephra_closures {

const OSL::ustring* internedKeywords() {
    static const std::array<OSL::ustring, KW_COUNT> names = [] {
        std::array<OSL::ustring, KW_COUNT> n;
        for (int k = 0; k < KW_COUNT; ++k) n[k] = OSL::ustring(keywordName(Keyword(k)));
        return n;
    }();
    return names.data();
}

void internClosureKeywords() { internedKeywords(); }

} // namespace zephra_closures

namespace {

using namespace ZephraUtils;
using namespace zephra_closures;
using OSL::TypeDesc;

constexpr float kInvPi = 1.0f / 3.1415927f;
// Below this a closure's index of refraction means "no Fresnel weighting".
constexpr float kMinEta = 0.000001f;

// Keyword values are read by the type the closure declares for them: an int
// given as a float (or the reverse) is converted, anything else is ignored.
bool isScalar(const TypeDesc& t, TypeDesc::BASETYPE base) {
    return t.basetype == base && t.aggregate == TypeDesc::SCALAR && t.arraylen == 0;
}

bool readInt(const OSL::ClosureKeyword& kw, int& out) {
    if (!kw.value) return false;
    if (isScalar(kw.type, TypeDesc::INT)) {
        std::memcpy(&out, kw.value, sizeof out);
        return true;
    }
    if (isScalar(kw.type, TypeDesc::FLOAT)) {
        float f;
        std::memcpy(&f, kw.value, sizeof f);
        if (std::isnan(f)) return false;
        out = int(std::clamp(double(f), double(INT_MIN), double(INT_MAX)));
        return true;
    }
    return false;
}

bool readFloat(const OSL::ClosureKeyword& kw, float& out) {
    if (!kw.value) return false;
    if (isScalar(kw.type, TypeDesc::FLOAT)) {
        std::memcpy(&out, kw.value, sizeof out);
        return true;
    }
    if (isScalar(kw.type, TypeDesc::INT)) {
        int i;
        std::memcpy(&i, kw.value, sizeof i);
        out = float(i);
        return true;
    }
    return false;
}

// Colours, vectors, points and normals alike: three floats.
bool readTriple(const OSL::ClosureKeyword& kw, float out[3]) {
    if (!kw.value || kw.type.basetype != TypeDesc::FLOAT || kw.type.aggregate != TypeDesc::VEC3 ||
        kw.type.arraylen != 0)
        return false;
    std::memcpy(out, kw.value, 3 * sizeof(float));
    return true;
}

// What a component's keywords may set: the record's fields and the few
// values some closures keep to themselves.
struct KeywordValues {
    explicit KeywordValues(ClosureParams& p) : params(p) {}
    ClosureParams& params;
    float roughness = 0.0f;
    float glossiness = 1.0f;
    int autoEta = 0;
    Color secondarySpecular;
    bool secondarySpecularGiven = false;
    int opaqueForShadows = 0;
    int opaqueForGI = 0;
    int simplifyForGI = 0;
    int useCachedGI = 1;
    float lightMultiplier = 1.0f;
    Vector hairDirection;
    bool hairDirectionGiven = false;
};

void apply(Keyword k, const OSL::ClosureKeyword& kw, KeywordValues& v) {
    ClosureParams& p = v.params;
    float triple[3];
    switch (k) {
    case KW_LABEL: break;
    case KW_ROUGHNESS: readFloat(kw, v.roughness); break;
    case KW_DOUBLE_SIDED: readInt(kw, p.double_sided); break;
    case KW_HIGHLIGHT_GLOSSINESS: readFloat(kw, p.highlight_glossiness); break;
    case KW_REFLECTION_GLOSSINESS: readFloat(kw, p.reflection_glossiness); break;
    case KW_ANISOTROPY: readFloat(kw, p.anisotropy); break;
    case KW_ANISO_ROTATION: readFloat(kw, p.aniso_rotation); break;
    case KW_SOFTEN_EDGE: readFloat(kw, p.soften_edge); break;
    case KW_SUBDIVS: readInt(kw, p.subdivs); break;
    case KW_TRACE_REFLECTIONS: readInt(kw, p.trace_reflections); break;
    case KW_GTR_GAMMA: readFloat(kw, p.gtr_gamma); break;
    case KW_GLOSSINESS:
        if (readFloat(kw, v.glossiness)) p.reflection_glossiness = v.glossiness;
        break;
    case KW_AUTO: readInt(kw, v.autoEta); break;
    case KW_SECONDARY_SPECULAR_COLOR:
        if (readTriple(kw, triple)) {
            v.secondarySpecular = Color(triple[0], triple[1], triple[2]);
            v.secondarySpecularGiven = true;
        }
        break;
    case KW_OPAQUE_FOR_SHADOWS: readInt(kw, v.opaqueForShadows); break;
    case KW_OPAQUE_FOR_GI: readInt(kw, v.opaqueForGI); break;
    case KW_SIMPLIFY_FOR_GI: readInt(kw, v.simplifyForGI); break;
    case KW_USE_CACHED_GI: readInt(kw, v.useCachedGI); break;
    case KW_LIGHT_MULTIPLIER: readFloat(kw, v.lightMultiplier); break;
    case KW_HAIR_DIRECTION:
        if (readTriple(kw, triple)) {
            v.hairDirection = Vector(triple[0], triple[1], triple[2]);
            v.hairDirectionGiven = true;
        }
        break;
    case KW_COUNT: break;
    }
}

// Attributes are taken in the order the shader gave them, so a repeated
// keyword's last value wins, except where the closure ends its scan at the
// first "double_sided".
void scanKeywords(const OSL::ClosureComponent& c, const ClosureSpec& spec, KeywordValues& v) {
    if (!spec.keywords || c.nattrs <= 0) return;
    const OSL::ustring* names = internedKeywords();
    for (int i = 0; i < c.nattrs; ++i) {
        const OSL::ClosureKeyword& kw = c.attrs[i];
        for (int k = 0; k < KW_COUNT; ++k) {
            if (!(spec.keywords & keywordBit(Keyword(k))) || kw.key != names[k]) continue;
            apply(Keyword(k), kw, v);
            if (k == KW_DOUBLE_SIDED && spec.scanStopsAtDoubleSided) return;
            break;
        }
    }
}

// Phong exponent to glossiness, 1 - (1 / (e + 1))^0.286. Exponents at or
// below 0 (meaningless for a lobe, and a division by zero at -1) give the
// broadest lobe, glossiness 0.
float phongGlossiness(float exponent) {
    if (!(exponent > 0.0f)) return 0.0f;
    return 1.0f - std::pow(1.0f / (exponent + 1.0f), 0.286f);
}

// (ax - ay) / max(ax, ay); a lobe without roughness (both 0) is isotropic.
float wardAnisotropy(float ax, float ay) {
    const float m = std::max(ax, ay);
    return m > 0.0f ? (ax - ay) / m : 0.0f;
}

Color fresnelTransparency(const ZephraContext& rc, const Vector& n, float eta) {
    if (!(eta > kMinEta)) return Color();
    return Color(1.0f - fresnelDielectric(rc.rayDir, n, eta));
}

// What the environment shows along the current ray; black when no context
// can be spawned for it.
Color environmentAlong(ZephraContext& rc) {
    ZephraContext* nrc = rc.newSpawnContext(SPAWN_ENVIRONMENT, Color(1.0f), RAY_NO_CHANNELS, rc.rayDir);
    if (!nrc) return Color();
    nrc->setRay(rc.p, rc.rayDir, 0.0, 1e18);
    nrc->inherited = rc.inherited;
    nrc->rayParamFlags = rc.rayParamFlags & 1u;
    Color env;
    if (rc.sequence) {
        rc.sequence->computeEnvironment(*nrc);
        env = nrc->result.color;
    }
    nrc->releaseContext();
    return env;
}

// The hair's keyword, else the instance's hair geometry, else world up laid
// into the surface.
Vector hairDirection(const ZephraContext& rc, const Vector& n, const KeywordValues& v) {
    if (v.hairDirectionGiven) return v.hairDirection;
    if (rc.instance)
        if (auto* hair = dynamic_cast<HairDirectionInterface*>(rc.instance->getInterface(EXT_HAIR_DIRECTION)))
            return hair->getHairDirection(rc);
    const Vector d(-n.x * n.z, -n.y * n.z, n.x * n.x + n.y * n.y);
    const float len = d.length();
    return len < 0.000001f ? Vector(0, 0, 1) : d / len;
}

bool hairOpaqueForRay(const ZephraContext& rc, const KeywordValues& v) {
    const uint32_t f = rc.rayFlags;
    return (v.opaqueForShadows && (f & RAY_SHADOW) && !(f & RAY_LIGHT_OPAQUE)) || (v.opaqueForGI && (f & RAY_GI));
}

void appendHair(const HairParams& h, const Color& w, KeywordValues& kv, ShadingModelPools& pools) {
    const ZephraContext& rc = *kv.params.context;
    HairColors colors;
    colors.overall = h.c1;
    colors.transmission = hairOpaqueForRay(rc, kv) ? Color() : h.c2;
    colors.direction = hairDirection(rc, kv.params.normal, kv);
    HairOptions o;
    o.weight = w;
    o.primarySpecular = h.c3;
    o.secondarySpecular = kv.secondarySpecular;
    o.diffuse = h.c4;
    o.primaryGlossiness = std::min(h.f1, 0.999f);
    o.secondaryGlossiness = std::min(h.f2, 0.999f);
    o.transmissionGlossinessLength = std::min(h.f3, 0.999f);
    o.transmissionGlossinessWidth = std::min(h.f4, 0.999f);
    o.simplifyForGI = kv.simplifyForGI;
    o.useCachedGI = kv.useCachedGI;
    o.secondaryFromTransmission = kv.secondarySpecularGiven ? 0 : 1;
    o.lightMultiplier = kv.lightMultiplier;
    MaxHairBSDF::setupModel(pools, kv.params, colors, o, w);
}

// The Fresnel reflectance of the last dielectric seen at the point: both
// halves of a pair need it from the front, and it is worked out once.
struct DielectricFresnel {
    Vector normal;
    float eta = 0.0f;
    float reflectance = 0.0f;
    bool known = false;
};

float dielectricReflectance(const ZephraContext& rc, const Vector& n, float eta, DielectricFresnel& last) {
    if (!last.known || last.eta != eta || !(last.normal == n))
        last = {.normal = n, .eta = eta, .reflectance = fresnelDielectric(rc.rayDir, n, eta), .known = true};
    return last.reflectance;
}

// A refraction alone passes on its Fresnel reflectance to the layers below.
// As half of a dielectric it passes on nothing: from outside its reflection
// half takes that share, and from inside all light leaves by refraction (or
// by total internal reflection, which the glass model traces itself), as in
// the renderer's own glass.
Color refractionTransparency(const ZephraContext& rc, const Vector& n, float eta, DielectricRole role,
                             DielectricFresnel& last) {
    if (role == DielectricRole::None) return Color(fresnelDielectric(rc.rayDir, n, eta));
    if (rc.backSide) return Color();
    return Color(dielectricReflectance(rc, n, eta, last));
}

// The reflection half of a dielectric: from outside an opaque mirror of the
// Fresnel reflectance, whatever it does not reflect being refracted by the
// other half; from inside nothing, the glass model answering for the pair.
void appendDielectricReflection(const NormalFloatParams& a, const Color& w, KeywordValues& kv,
                                const OSL::ClosureComponent& c, const ClosureSpec& spec, ShadingModelPools& pools,
                                DielectricFresnel& last) {
    ClosureParams& p = kv.params;
    const ZephraContext& rc = *p.context;
    if (rc.backSide) return;
    scanKeywords(c, spec, kv);
    p.color = w * dielectricReflectance(rc, a.N, a.value, last);
    p.transparency = Color();
    MirrorBRDF::setupModel(pools, p, p.color);
}

void convertComponent(const OSL::ClosureComponent& c, const ClosureSpec* spec, const Color& w, DielectricRole role,
                      const ClosureTarget& t, DielectricFresnel& lastDielectric) {
    ZephraContext& rc = *t.context;
    ShadingModelPools& pools = *t.pools;
    ClosureParams p;
    p.context = &rc;
    p.list = t.list;
    p.color = w;
    p.normal = rc.normal;
    p.tangentSource = t.tangentSource;
    KeywordValues kv(p);
    const void* data = c.data();

    switch (spec->id) {
    case CLOSURE_DIFFUSE:
        p.normal = paramsOf<NormalParams>(data).N;
        scanKeywords(c, *spec, kv);
        MyDiffuseBRDF::setupModel(pools, p, kv.roughness, w);
        break;
    case CLOSURE_ORENNAYAR: {
        const auto& a = paramsOf<NormalFloatParams>(data);
        p.normal = a.N;
        scanKeywords(c, *spec, kv);
        MyDiffuseBRDF::setupModel(pools, p, a.value, w);
        break;
    }
    case CLOSURE_PHONG: {
        const auto& a = paramsOf<NormalFloatParams>(data);
        p.normal = a.N;
        p.highlight_glossiness = p.reflection_glossiness = phongGlossiness(a.value);
        scanKeywords(c, *spec, kv);
        PhongBSDF::setupModel(pools, p, w);
        break;
    }
    case CLOSURE_BLINN: {
        const auto& a = paramsOf<BlinnParams>(data);
        p.normal = a.N;
        p.highlight_glossiness = p.reflection_glossiness = a.glossiness;
        p.anisotropy = a.anisotropy;
        p.aniso_rotation = a.rotation;
        scanKeywords(c, *spec, kv);
        BlinnBSDF::setupModel(pools, p, w);
        break;
    }
    case CLOSURE_WARD: {
        const auto& a = paramsOf<WardParams>(data);
        p.normal = a.N;
        p.tangent = a.T;
        p.highlight_glossiness = p.reflection_glossiness = (a.ax + a.ay) / 2.0f;
        p.anisotropy = wardAnisotropy(a.ax, a.ay);
        p.tangentSource = nullptr;
        scanKeywords(c, *spec, kv);
        WardBSDF::setupModel(pools, p, w);
        break;
    }
    case CLOSURE_COOKTORRANCE: {
        const auto& a = paramsOf<NormalFloatParams>(data);
        p.normal = a.N;
        p.highlight_glossiness = p.reflection_glossiness = a.value;
        scanKeywords(c, *spec, kv);
        CookTorranceBSDF::setupModel(pools, p, w);
        break;
    }
    case CLOSURE_REFLECTION: {
        const auto& a = paramsOf<NormalFloatParams>(data);
        p.normal = a.N;
        if (role == DielectricRole::Reflection) {
            appendDielectricReflection(a, w, kv, c, *spec, pools, lastDielectric);
            break;
        }
        p.transparency = fresnelTransparency(rc, a.N, a.value);
        scanKeywords(c, *spec, kv);
        MirrorBRDF::setupModel(pools, p, w);
        break;
    }
    case CLOSURE_REFRACTION: {
        const auto& a = paramsOf<NormalFloatParams>(data);
        p.normal = a.N;
        p.reflection_glossiness = 1.0f;
        scanKeywords(c, *spec, kv);
        // Seen from the back the ray leaves the medium; an index of 0 or
        // less has no inverse and refracts nothing either way.
        float eta = a.value;
        if (!(kv.autoEta > 0) && rc.backSide && eta > kMinEta) eta = 1.0f / eta;
        p.transparency = refractionTransparency(rc, a.N, eta, role, lastDielectric);
        GlossyGlassBRDF::setupModel(pools, p, kv.glossiness, eta, p.subdivs, w);
        break;
    }
    case CLOSURE_LIGHT: {
        const auto& a = paramsOf<LightParams>(data);
        p.double_sided = a.first;
        LightBSDF::setupModel(pools, p, a.second, 1, w);
        break;
    }
    case CLOSURE_TRANSPARENT: ShadingModelPools::setTransparency(*t.list, w, 1); break;
    case CLOSURE_EMISSION:
        scanKeywords(c, *spec, kv);
        p.color = w * kInvPi;
        LightBSDF::setupModel(pools, p, p.double_sided, 0, w);
        break;
    case CLOSURE_BACKGROUND:
        p.color = w * environmentAlong(rc);
        p.double_sided = 1;
        LightBSDF::setupModel(pools, p, 1, 0, w);
        break;
    case CLOSURE_GGX: {
        const auto& a = paramsOf<GGXParams>(data);
        p.normal = a.N;
        p.highlight_glossiness = p.reflection_glossiness = std::clamp(1.0f - a.roughness, 0.0f, 1.0f);
        p.transparency = fresnelTransparency(rc, a.N, a.eta);
        scanKeywords(c, *spec, kv);
        GGXBSDF::setupModel(pools, p, w);
        break;
    }
    case CLOSURE_HAIR: {
        const auto& a = paramsOf<HairParams>(data);
        p.normal = a.N;
        scanKeywords(c, *spec, kv);
        appendHair(a, w, kv, pools);
        break;
    }
    case CLOSURE_SUBSURFACE: {
        const auto& a = paramsOf<SubsurfaceParams>(data);
        GLSLFastSSS2BSDF::setupModel(pools, p, std::min(a.a, 1.0f), std::clamp(a.g, -0.99f, 0.99f), a.c1, a.c2, 0, 0,
                                     w);
        break;
    }
    case CLOSURE_COUNT: break;
    }
}

Color colorOf(const OSL::Color3& c) { return Color(c.x, c.y, c.z); }

// The components of the tree in walk order, with the weights carried down to
// them. The node in hand is followed down multiply nodes and first children
// without a trip through the stack: only second children wait there, so the
// usual tree of one component or a short sum barely touches it.
void collectLeaves(const OSL::ClosureColor* root, ClosureWalkStack& stack) {
    std::vector<ClosureWalkStack::Node>& waiting = stack.nodes;
    waiting.clear();
    stack.leaves.clear();
    ClosureWalkStack::Node n{root, Color(1.0f)};
    for (;;) {
        while (n.closure) {
            switch (n.closure->id) {
            case OSL::ClosureColor::MUL: {
                const auto* mul = static_cast<const OSL::ClosureMul*>(n.closure);
                n = {mul->closure, n.weight * colorOf(mul->weight)};
                break;
            }
            case OSL::ClosureColor::ADD: {
                const auto* add = static_cast<const OSL::ClosureAdd*>(n.closure);
                waiting.push_back({add->closureB, n.weight});
                n.closure = add->closureA;
                break;
            }
            default: {
                // Components the module does not know add nothing.
                const auto* comp = static_cast<const OSL::ClosureComponent*>(n.closure);
                if (const ClosureSpec* spec = closureSpec(comp->id))
                    stack.leaves.push_back({comp, spec, n.weight * colorOf(comp->w), DielectricRole::None});
                n.closure = nullptr;
                break;
            }
            }
        }
        if (waiting.empty()) return;
        n = waiting.back();
        waiting.pop_back();
    }
}

// The index and normal of a component of the given kind that can be half of
// a dielectric: one with a Fresnel index.
const NormalFloatParams* dielectricHalf(const ClosureWalkStack::Leaf& leaf, ZephraClosureId kind) {
    if (leaf.spec->id != kind) return nullptr;
    const auto& a = paramsOf<NormalFloatParams>(leaf.component->data());
    return a.value > kMinEta ? &a : nullptr;
}

// Pairs each Fresnel reflection with the first refraction, not yet paired,
// of the same index about the same normal: `refraction(N, eta) +
// reflection(N, eta)` is one dielectric surface, and shading its halves as
// separate layers would let light through that neither half lets through.
// The pair takes the renderer's layout whichever half the shader wrote
// first: the refraction's model, then the reflection's.
void pairDielectrics(std::vector<ClosureWalkStack::Leaf>& leaves) {
    // Shaders that add closures in a loop make long lists: the search for
    // partners ends once no refraction is left unpaired.
    size_t unpaired = 0;
    for (const ClosureWalkStack::Leaf& leaf : leaves)
        if (dielectricHalf(leaf, CLOSURE_REFRACTION)) ++unpaired;
    for (size_t i = 0; i < leaves.size() && unpaired > 0; ++i) {
        // A reflection already paired may have moved here in a swap.
        if (leaves[i].role != DielectricRole::None) continue;
        const NormalFloatParams* r = dielectricHalf(leaves[i], CLOSURE_REFLECTION);
        if (!r) continue;
        for (size_t j = 0; j < leaves.size(); ++j) {
            if (leaves[j].role != DielectricRole::None) continue;
            const NormalFloatParams* t = dielectricHalf(leaves[j], CLOSURE_REFRACTION);
            if (!t || t->value != r->value || !(t->N == r->N)) continue;
            leaves[i].role = DielectricRole::Reflection;
            leaves[j].role = DielectricRole::Refraction;
            --unpaired;
            if (i < j) std::swap(leaves[i], leaves[j]);
            break;
        }
    }
}

} // namespace

void appendClosureModels(const OSL::ClosureColor* root, const ClosureTarget& target, ClosureWalkStack& stack) {
    if (!root || !target.context || !target.pools || !target.list) return;
    collectLeaves(root, stack);
    if (stack.leaves.size() > 1) pairDielectrics(stack.leaves);
    DielectricFresnel lastDielectric;
    for (const ClosureWalkStack::Leaf& leaf : stack.leaves)
        convertComponent(*leaf.component, leaf.spec, leaf.weight, leaf.role, target, lastDielectric);
}
