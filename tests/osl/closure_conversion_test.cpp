// Closure trees into shading models: walk order and weights, what each
// closure becomes, keyword rules, the degenerate arguments, deep trees, and
// a shader compiled and run through the shading system end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "osl/closure_conversion.h"
#include "osl/closure_data.h"
#include "osl/closures.h"
#include "shading/fresnel.h"
#include "shadinglang/compiler/compiler.h"
#include "shadinglang/runtime/oslexec.h"
#include "tests/shading/shading_fixture.h"

using namespace shading_test;
using namespace zephra_closures;

namespace {

// An emission weight of kPi is expected to come out as radiance 1.
constexpr float kPi = 3.14159265f;

// A keyword argument as a shader passes it.
struct Kw {
    std::string name;
    OSL::TypeDesc type;
    // Floats, colours and vectors use these three slots, with a float using only the first.
    // integer is read only when type is TypeInt.
    float values[3] = {0, 0, 0};
    int integer = 0;
};
// The helpers zero every slot their type does not use.
Kw kwInt(std::string n, int v) { return {std::move(n), OSL::TypeInt, {}, v}; }
Kw kwFloat(std::string n, float v) { return {std::move(n), OSL::TypeFloat, {v, 0, 0}, 0}; }
Kw kwColor(std::string n, Color c) { return {std::move(n), OSL::TypeColor, {c.r, c.g, c.b}, 0}; }
Kw kwVector(std::string n, Vector v) { return {std::move(n), OSL::TypeVector, {v.x, v.y, v.z}, 0}; }

// Builds closure trees the way the shading runtime lays them out.
class Tree {
public:
    // Lays a component out as the runtime does, in the arena: the header and data sized by the
    // closure's spec, then the params copied over the params field of ZephraClosure<P>, then an
    // optional keyword array with one 16-byte value slot per keyword. The weight defaults to 1.
    template <class P>
    const OSL::ClosureComponent* component(int id, const P& params, const std::vector<Kw>& keywords = {},
                                           Color weight = Color(1.0f)) {
        const ClosureSpec* spec = closureSpec(id);
        // Unknown ids, such as 99 in the weights test, have no spec, so the size falls back to the
        // params struct's closure.
        const size_t dataSize = spec ? size_t(spec->dataSize) : sizeof(ZephraClosure<P>);
        void* mem = alloc(OSL::ClosureComponent::data_offset() + dataSize);
        auto* c = new (mem) OSL::ClosureComponent();
        c->id = id;
        c->w = OSL::Color3(weight.r, weight.g, weight.b);
        // This sets up the header from the id before the params are written; closureName,
        // printClosure and closuresMergeable read that header later.
        prepareClosure(id, c->data());
        std::memcpy(static_cast<char*>(c->data()) + offsetof(ZephraClosure<P>, params), &params, sizeof(P));
        if (!keywords.empty()) {
            auto* attrs = static_cast<OSL::ClosureKeyword*>(alloc(sizeof(OSL::ClosureKeyword) * keywords.size()));
            for (size_t i = 0; i < keywords.size(); ++i) {
                const Kw& k = keywords[i];
                // Sixteen bytes hold either three floats (12 bytes) or one int.
                void* value = alloc(16);
                if (k.type == OSL::TypeInt)
                    std::memcpy(value, &k.integer, sizeof(int));
                else
                    std::memcpy(value, k.values, sizeof k.values);
                // Built in place in arena memory; no destructor runs, and the chunks are freed
                // only when the Tree goes.
                new (&attrs[i]) OSL::ClosureKeyword{OSL::ustring(k.name), k.type, value};
            }
            c->nattrs = int(keywords.size());
            c->attrs = attrs;
        }
        return c;
    }
    const OSL::ClosureComponent* component(int id) { return component(id, NoParams{}); }
    // A null child is allowed; the weights test passes one and expects it to add nothing.
    const OSL::ClosureColor* add(const OSL::ClosureColor* a, const OSL::ClosureColor* b) {
        auto* n = new (alloc(sizeof(OSL::ClosureAdd))) OSL::ClosureAdd();
        n->id = OSL::ClosureColor::ADD;
        n->closureA = a;
        n->closureB = b;
        return n;
    }
    const OSL::ClosureColor* mul(Color w, const OSL::ClosureColor* c) {
        auto* n = new (alloc(sizeof(OSL::ClosureMul))) OSL::ClosureMul();
        n->id = OSL::ClosureColor::MUL;
        n->weight = OSL::Color3(w.r, w.g, w.b);
        n->closure = c;
        return n;
    }

private:
    // Bump allocation from large chunks, as the runtime's arena does.
    void* alloc(size_t bytes) {
        // Rounds the size up to a multiple of 16, for example 20 becomes 32, so every block starts
        // 16 bytes apart from the chunk base.
        bytes = (bytes + 15) & ~size_t(15);
        // A new chunk starts when none exists or the current one cannot fit the block, and the old
        // chunk's tail is left unused. A block larger than kChunk gets a chunk of its own size;
        // the +1 element covers the division's remainder.
        if (used_ + bytes > kChunk || chunks_.empty()) {
            chunks_.push_back(std::make_unique<std::max_align_t[]>(std::max(kChunk, bytes) / sizeof(std::max_align_t) + 1));
            used_ = 0;
        }
        void* p = reinterpret_cast<char*>(chunks_.back().get()) + used_;
        used_ += bytes;
        return p;
    }
    static constexpr size_t kChunk = 1 << 20;
    std::deque<std::unique_ptr<std::max_align_t[]>> chunks_;
    size_t used_ = 0;
};

// A shading point facing the viewer, with the list the closures go into.
struct Point : ShadingFixture {
    // The working stack handed to appendClosureModels. The deep-tree test relies on the walk
    // keeping its pending nodes here rather than on the call stack.
    ClosureWalkStack stack;
    Tree tree;

    // The list is acquired on first use and kept, so a second convert on the same Point would
    // append to it. Side selection through getSideBRDF runs only after every closure has been
    // appended.
    GLSLBSDFList& convert(const OSL::ClosureColor* root) {
        if (!list) acquire();
        ClosureTarget t;
        t.context = &rc;
        t.pools = &pools;
        t.list = list;
        appendClosureModels(root, t, stack);
        list->getSideBRDF(rc.backSide);
        return *list;
    }
    // Casts the entry's model pointer to M, so the caller must name the type the conversion
    // created for that entry.
    template <class M>
    M& model(int i) {
        return *static_cast<M*>(list->entry(i).bsdf);
    }
    // Seen from behind: the renderer turned the normals toward the viewer.
    void fromBehind() {
        view(Vector(0, 0, -1), Vector(0, 0, 1));
        // Tells the conversion the point is seen from its back side; refraction inverts its index
        // and side-limited closures drop out.
        rc.backSide = 1;
    }
};

// A tolerance of 0 demands exact equality per channel.
void expectColor(const Color& c, const Color& e, float tol = 1e-5f, const std::string& what = "") {
    EXPECT_NEAR(c.r, e.r, tol) << what;
    EXPECT_NEAR(c.g, e.g, tol) << what;
    EXPECT_NEAR(c.b, e.b, tol) << what;
}

const Vector kUp(0, 0, 1);

// Sums the live counts in slot 0 of the five pools these tests fill. Zero after release means
// every model taken was returned.
int liveModels(ShadingModelPools& pools) {
    return pools.pool<GLSLBSDFList>().slot(0)->live + pools.pool<MyDiffuseBRDF>().slot(0)->live +
           pools.pool<MirrorBRDF>().slot(0)->live + pools.pool<LightBSDF>().slot(0)->live +
           pools.pool<GlossyGlassBRDF>().slot(0)->live;
}

} // namespace

TEST(ClosureConversion, HalfDiffusePlusFresnelMirrorInTreeOrderAndPoolsEmptyAfterRelease) {
    Point f;
    auto* diffuse = f.tree.component(CLOSURE_DIFFUSE, NormalParams{kUp});
    auto* mirror = f.tree.component(CLOSURE_REFLECTION, NormalFloatParams{kUp, 1.5f});
    GLSLBSDFList& list = f.convert(f.tree.add(f.tree.mul(Color(0.5f), diffuse), mirror));

    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.entry(0).kind, KIND_DIFFUSE);
    expectColor(list.entry(0).color, Color(0.5f));
    expectColor(f.model<MyDiffuseBRDF>(0).color(), Color(0.5f));
    EXPECT_EQ(list.entry(1).kind, KIND_MIRROR);
    // At normal incidence with eta 1.5, F = ((1.5 - 1) / (1.5 + 1))^2 = 0.2^2 = 0.04.
    const float F = fresnelDielectric(f.rc.rayDir, kUp, 1.5f);
    EXPECT_NEAR(F, 0.04f, 1e-6f);
    expectColor(list.entry(1).color, Color(1.0f));
    // The mirror entry passes on 1 - F = 0.96 and reflects F.
    expectColor(list.entry(1).transparency, Color(1.0f - F));
    expectColor(f.model<MirrorBRDF>(1).reflectColor(), Color(F));

    f.release();
    EXPECT_EQ(liveModels(f.pools), 0);
}

TEST(ClosureConversion, WeightsMultiplyDownAndNullOrUnknownComponentsAddNothing) {
    Point f;
    Tree& t = f.tree;
    auto* a = t.component(CLOSURE_EMISSION, NoParams{}, {}, Color(kPi));
    auto* b = t.component(CLOSURE_DIFFUSE, NormalParams{kUp});
    auto* unknown = t.component(99, NormalParams{kUp});
    // ((a * (1, .5, .25)) + (null + unknown)) * 2 + b
    const OSL::ClosureColor* root =
        t.add(t.mul(Color(2.0f), t.add(t.mul(Color(1, 0.5f, 0.25f), a), t.add(nullptr, unknown))), b);
    GLSLBSDFList& list = f.convert(root);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.entry(0).kind, KIND_LIGHT);
    // Weights multiply down the path: kPi times (1, 0.5, 0.25) times 2 gives (2pi, pi, 0.5pi). The
    // null branch and the unknown id 99 add no entry, which leaves two.
    expectColor(list.entry(0).weight, Color(2 * kPi, kPi, 0.5f * kPi), 1e-4f);
    EXPECT_EQ(list.entry(1).kind, KIND_DIFFUSE);
    expectColor(list.entry(1).weight, Color(1.0f));

    Point g;
    // A null root produces an empty list.
    EXPECT_EQ(g.convert(nullptr).count(), 0);
}

TEST(ClosureConversion, GlossyArgumentsBecomeGlossinessAndAnisotropy) {
    struct Case {
        const char* name;
        const OSL::ClosureComponent* (*make)(Tree&);
        float glossiness;
        float anisotropy;
    };
    // Phong exponent 1 gives 1 - 0.5^0.286 ≈ 0.180, and exponents of -1 or below give 0. Ward uses
    // the mean of ax and ay as glossiness, (0.4 + 0.2) / 2 = 0.3, and 1 - 0.2/0.4 = 0.5 as
    // anisotropy. GGX gives 1 - roughness, so 0.3 becomes 0.7, and a negative roughness is limited
    // to 1.
    const Case cases[] = {
        {.name = "phong exponent 0 is the broadest lobe",
         .make = [](Tree& t) { return t.component(CLOSURE_PHONG, NormalFloatParams{kUp, 0.0f}); },
         .glossiness = 0.0f, .anisotropy = 0.0f},
        {.name = "phong exponent 1",
         .make = [](Tree& t) { return t.component(CLOSURE_PHONG, NormalFloatParams{kUp, 1.0f}); },
         .glossiness = 1.0f - std::pow(0.5f, 0.286f), .anisotropy = 0.0f},
        {.name = "phong large exponent nears a mirror",
         .make = [](Tree& t) { return t.component(CLOSURE_PHONG, NormalFloatParams{kUp, 1e9f}); },
         .glossiness = 0.9973f, .anisotropy = 0.0f},
        {.name = "phong exponent -1 has no lobe to divide by",
         .make = [](Tree& t) { return t.component(CLOSURE_PHONG, NormalFloatParams{kUp, -1.0f}); },
         .glossiness = 0.0f, .anisotropy = 0.0f},
        {.name = "phong exponent below -1",
         .make = [](Tree& t) { return t.component(CLOSURE_PHONG, NormalFloatParams{kUp, -7.0f}); },
         .glossiness = 0.0f, .anisotropy = 0.0f},
        {.name = "ward ax = ay is isotropic",
         .make = [](Tree& t) { return t.component(CLOSURE_WARD, WardParams{kUp, Vector(1, 0, 0), 0.3f, 0.3f}); },
         .glossiness = 0.3f, .anisotropy = 0.0f},
        {.name = "ward ax = ay = 0 is isotropic",
         .make = [](Tree& t) { return t.component(CLOSURE_WARD, WardParams{kUp, Vector(1, 0, 0), 0.0f, 0.0f}); },
         .glossiness = 0.0f, .anisotropy = 0.0f},
        {.name = "ward stretched",
         .make = [](Tree& t) { return t.component(CLOSURE_WARD, WardParams{kUp, Vector(1, 0, 0), 0.4f, 0.2f}); },
         .glossiness = 0.3f, .anisotropy = 0.5f},
        {.name = "ggx roughness 0.3",
         .make = [](Tree& t) { return t.component(CLOSURE_GGX, GGXParams{kUp, 0.3f, 0.0f}); },
         .glossiness = 0.7f, .anisotropy = 0.0f},
        {.name = "ggx roughness below 0 limited",
         .make = [](Tree& t) { return t.component(CLOSURE_GGX, GGXParams{kUp, -2.0f, 0.0f}); },
         .glossiness = 1.0f, .anisotropy = 0.0f},
        {.name = "blinn takes its arguments",
         .make = [](Tree& t) { return t.component(CLOSURE_BLINN, BlinnParams{kUp, 0.7f, 0.2f, 0.3f}); },
         .glossiness = 0.7f, .anisotropy = 0.2f},
        {.name = "cook-torrance glossiness",
         .make = [](Tree& t) { return t.component(CLOSURE_COOKTORRANCE, NormalFloatParams{kUp, 0.6f}); },
         .glossiness = 0.6f, .anisotropy = 0.0f},
    };
    for (const Case& c : cases) {
        Point f;
        GLSLBSDFList& list = f.convert(c.make(f.tree));
        ASSERT_EQ(list.count(), 1) << c.name;
        auto& m = f.model<GlossyBSDFBase>(0);
        EXPECT_NEAR(m.highlightGlossiness(), c.glossiness, 1e-4f) << c.name;
        EXPECT_NEAR(m.reflectionGlossiness(), c.glossiness, 1e-4f) << c.name;
        EXPECT_TRUE(std::isfinite(m.highlightParam()) && std::isfinite(m.reflectionParam())) << c.name;
        // Phong entries are not read as MicrofacetBSDF, so anisotropy is checked only for the
        // other kinds.
        if (list.entry(0).kind != KIND_PHONG) {
            EXPECT_NEAR(f.model<MicrofacetBSDF>(0).anisotropy(), c.anisotropy, 1e-5f) << c.name;
        }
    }
}

TEST(ClosureConversion, RefractionIndexSideAndKeywords) {
    struct Case {
        const char* name;
        bool back;
        float eta;
        std::vector<Kw> keywords;
        float ior;
    };
    // Seen from behind, eta 1.5 becomes 1/1.5 unless a nonzero "auto" keyword keeps it. An eta of
    // 0 stays 0 rather than being divided.
    const Case cases[] = {
        {.name = "front", .back = false, .eta = 1.5f, .keywords = {}, .ior = 1.5f},
        {.name = "back inverts", .back = true, .eta = 1.5f, .keywords = {}, .ior = 1.0f / 1.5f},
        {.name = "back with auto keeps", .back = true, .eta = 1.5f, .keywords = {kwInt("auto", 1)}, .ior = 1.5f},
        {.name = "auto 0 inverts", .back = true, .eta = 1.5f, .keywords = {kwInt("auto", 0)}, .ior = 1.0f / 1.5f},
        {.name = "back with eta 0 has nothing to invert", .back = true, .eta = 0.0f, .keywords = {}, .ior = 0.0f},
    };
    for (const Case& c : cases) {
        Point f;
        if (c.back) f.fromBehind();
        GLSLBSDFList& list =
            f.convert(f.tree.component(CLOSURE_REFRACTION, NormalFloatParams{kUp, c.eta}, c.keywords));
        ASSERT_EQ(list.count(), 1) << c.name;
        auto& glass = f.model<GlossyGlassBRDF>(0);
        EXPECT_FLOAT_EQ(glass.ior(), c.ior) << c.name;
        const Color t = list.entry(0).transparency;
        EXPECT_TRUE(std::isfinite(t.r)) << c.name;
        // The glass passes on the Fresnel share of whatever index it ended with.
        EXPECT_NEAR(t.r, fresnelDielectric(f.rc.rayDir, kUp, c.ior), 1e-6f) << c.name;
        EXPECT_EQ(glass.glossiness(), 1.0f) << c.name;
        EXPECT_EQ(glass.sampleCount(), 64) << c.name;
    }

    Point f;
    // The default is glossiness 1 with 64 samples. subdivs 3 gives 3 * 3 = 9 samples.
    f.convert(f.tree.component(CLOSURE_REFRACTION, NormalFloatParams{kUp, 1.3f},
                               {kwFloat("glossiness", 0.6f), kwInt("subdivs", 3)}));
    EXPECT_FLOAT_EQ(f.model<GlossyGlassBRDF>(0).glossiness(), 0.6f);
    EXPECT_EQ(f.model<GlossyGlassBRDF>(0).sampleCount(), 9);
}

// A refraction and a reflection of one index about one normal are one
// dielectric: nothing passes straight through. Other pairs stay layers.
TEST(ClosureConversion, RefractionAndReflectionOfOneIndexAreOneDielectric) {
    struct Case {
        const char* name;
        bool back;
        bool reflectionFirst;
        float reflectionEta;
        Vector reflectionNormal;
        int models;          // in the list, the glass first
        bool dielectric;
    };
    // A reflection merges with a refraction only when its index and normal match; the order of the
    // two in the sum does not matter.
    const Case cases[] = {
        {.name = "front", .back = false, .reflectionFirst = false, .reflectionEta = 1.5f, .reflectionNormal = kUp,
         .models = 2, .dielectric = true},
        {.name = "front, reflection written first", .back = false, .reflectionFirst = true, .reflectionEta = 1.5f,
         .reflectionNormal = kUp, .models = 2, .dielectric = true},
        {.name = "back: the glass alone", .back = true, .reflectionFirst = false, .reflectionEta = 1.5f,
         .reflectionNormal = kUp, .models = 1, .dielectric = true},
        {.name = "another index", .back = false, .reflectionFirst = false, .reflectionEta = 1.3f,
         .reflectionNormal = kUp, .models = 2, .dielectric = false},
        {.name = "another normal", .back = false, .reflectionFirst = false, .reflectionEta = 1.5f,
         .reflectionNormal = normalize(Vector(0, 0.2f, 1)), .models = 2, .dielectric = false},
    };
    for (const Case& c : cases) {
        Point f;
        if (c.back) f.fromBehind();
        auto* refr = f.tree.component(CLOSURE_REFRACTION, NormalFloatParams{kUp, 1.5f}, {}, Color(0.9f, 0.7f, 0.5f));
        auto* refl = f.tree.component(CLOSURE_REFLECTION, NormalFloatParams{c.reflectionNormal, c.reflectionEta});
        GLSLBSDFList& list = f.convert(c.reflectionFirst ? f.tree.add(refl, refr) : f.tree.add(refr, refl));
        ASSERT_EQ(list.count(), c.models) << c.name;
        if (!c.dielectric) {
            EXPECT_GT(list.listTransparency().maxComponent(), 0.0f) << c.name << ": layers pass light on";
            continue;
        }
        EXPECT_EQ(list.entry(0).kind, KIND_GLASS) << c.name;
        // A dielectric passes nothing straight through, so the list transparency is exactly zero.
        expectColor(list.listTransparency(), Color(), 0.0f, c.name);
        if (c.back) {
            // Seen from behind, the mirror is dropped and the glass alone passes nothing on.
            expectColor(list.entry(0).transparency, Color(), 0.0f, c.name + std::string(": all light refracts"));
            continue;
        }
        const float F = fresnelDielectric(f.rc.rayDir, kUp, 1.5f);
        // From the front, the glass entry carries F and its paired mirror reflects F while passing
        // nothing itself.
        expectColor(list.entry(0).transparency, Color(F), 1e-6f, c.name);
        EXPECT_EQ(list.entry(1).kind, KIND_MIRROR) << c.name;
        expectColor(list.entry(1).transparency, Color(), 0.0f, c.name);
        expectColor(f.model<MirrorBRDF>(1).reflectColor(), Color(F), 1e-6f, c.name);
    }

    // One reflection makes one dielectric: a second refraction stays a layer of its own.
    Point f;
    auto* refl = f.tree.component(CLOSURE_REFLECTION, NormalFloatParams{kUp, 1.5f});
    auto refr = [&f] { return f.tree.component(CLOSURE_REFRACTION, NormalFloatParams{kUp, 1.5f}); };
    // The one reflection pairs with the first refraction. The second refraction keeps its own
    // entry after the mirror: glass, mirror, glass.
    GLSLBSDFList& list = f.convert(f.tree.add(refl, f.tree.add(refr(), refr())));
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.entry(0).kind, KIND_GLASS);
    EXPECT_EQ(list.entry(1).kind, KIND_MIRROR);
    EXPECT_EQ(list.entry(2).kind, KIND_GLASS);
}

// Two dielectrics of different index at one point, their halves interleaved:
// each mirror reflects its own pair's Fresnel share.
TEST(ClosureConversion, InterleavedDielectricsKeepTheirOwnReflectance) {
    Point f;
    Tree& t = f.tree;
    auto refr = [&t](float eta) { return t.component(CLOSURE_REFRACTION, NormalFloatParams{kUp, eta}); };
    auto refl = [&t](float eta) { return t.component(CLOSURE_REFLECTION, NormalFloatParams{kUp, eta}); };
    // The entries come out as both glasses, 1.5 then 1.3, followed by both mirrors in the same
    // order. Each mirror is checked against its own index's F, about 0.04 for 1.5 and 0.017 for
    // 1.3.
    GLSLBSDFList& list = f.convert(t.add(t.add(refr(1.5f), refr(1.3f)), t.add(refl(1.5f), refl(1.3f))));
    ASSERT_EQ(list.count(), 4);
    const float etas[] = {1.5f, 1.3f};
    for (int i = 0; i < 2; ++i) {
        const float F = fresnelDielectric(f.rc.rayDir, kUp, etas[i]);
        EXPECT_EQ(list.entry(i).kind, KIND_GLASS) << i;
        expectColor(list.entry(i).transparency, Color(F), 1e-6f, "glass");
        ASSERT_EQ(list.entry(2 + i).kind, KIND_MIRROR) << i;
        expectColor(f.model<MirrorBRDF>(2 + i).reflectColor(), Color(F), 1e-6f, "mirror");
    }
}

TEST(ClosureConversion, ReflectionWithoutIndexIsAFullMirror) {
    Point f;
    // With no index there is no Fresnel split, so the mirror reflects all light and passes none
    // on.
    GLSLBSDFList& list = f.convert(f.tree.component(CLOSURE_REFLECTION, NormalFloatParams{kUp, 0.0f}));
    expectColor(list.entry(0).transparency, Color(0.0f));
    expectColor(f.model<MirrorBRDF>(0).reflectColor(), Color(1.0f));
}

TEST(ClosureConversion, EmissionAndLightsEmitTheirWeight) {
    // Emission of weight pi is radiance 1 and is hidden from GI rays; a
    // zephra_light emits for them too.
    for (uint32_t flags : {0u, uint32_t(RAY_GI)}) {
        Point f;
        f.rc.rayFlags = flags;
        Tree& t = f.tree;
        GLSLBSDFList& list = f.convert(t.add(t.component(CLOSURE_EMISSION, NoParams{}, {kwInt("double_sided", 0)},
                                                         Color(kPi)),
                                             t.component(CLOSURE_LIGHT, LightParams{1, 0}, {}, Color(2.0f))));
        ASSERT_EQ(list.count(), 2);
        auto& emission = f.model<LightBSDF>(0);
        // On a GI ray the emission is hidden and comes out black; otherwise kPi divided by kPi
        // gives 1.
        expectColor(emission.emission(), flags ? Color(0.0f) : Color(1.0f), 1e-6f, "emission");
        EXPECT_EQ(emission.backEmission(), 0);
        EXPECT_EQ(emission.doubleSided(), 0);
        auto& light = f.model<LightBSDF>(1);
        expectColor(light.emission(), Color(2.0f), 1e-6f, "zephra_light");
        EXPECT_EQ(light.doubleSided(), 1);
        EXPECT_EQ(light.backEmission(), 0);
    }
}

namespace {

// A render sequence whose environment is one colour, or that can spawn no context.
class EnvironmentSequence : public ContextPoolSequence {
public:
    // Fills the spawned context's result with a fixed colour and records the flags and direction
    // it was asked with.
    void computeEnvironment(ZephraContext& rc) override {
        rc.result.color = env;
        seenFlags = rc.rayFlags;
        seenDir = rc.rayDir;
    }
    // When exhausted, no context can be spawned, which the background closure must survive.
    ZephraContext* acquireContext(const ZephraContext& from) override {
        return exhausted ? nullptr : ContextPoolSequence::acquireContext(from);
    }
    Color env{0.2f, 0.4f, 0.6f};
    bool exhausted = false;
    uint32_t seenFlags = 0;
    Vector seenDir;
};

} // namespace

TEST(ClosureConversion, BackgroundShowsTheEnvironmentAlongTheRay) {
    for (bool exhausted : {false, true}) {
        Point f;
        EnvironmentSequence seq;
        seq.exhausted = exhausted;
        f.rc.sequence = &seq;
        f.view(Vector(0.6f, 0, -0.8f), kUp);
        GLSLBSDFList& list = f.convert(f.tree.component(CLOSURE_BACKGROUND, NoParams{}, {}, Color(0.5f)));
        ASSERT_EQ(list.count(), 1);
        auto& light = f.model<LightBSDF>(0);
        // A weight of 0.5 times the environment (0.2, 0.4, 0.6) gives (0.1, 0.2, 0.3). With no
        // context the emission stays black.
        expectColor(light.emission(), exhausted ? Color(0.0f) : Color(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(light.backEmission(), 1);
        if (!exhausted) {
            EXPECT_EQ(seq.seenFlags, uint32_t(RAY_NO_CHANNELS));
            EXPECT_EQ(seq.seenDir, f.rc.rayDir);
            // Every spawned context must be handed back once the environment is read.
            EXPECT_FALSE(std::count(seq.used.begin(), seq.used.end(), true)); // spawned context released
        }
    }
}

TEST(ClosureConversion, SubsurfaceAndHairArgumentsAreLimited) {
    Point f;
    f.convert(f.tree.component(CLOSURE_SUBSURFACE, SubsurfaceParams{3.0f, 2.0f, Color(0.5f), Color(0.25f)}));
    auto& sss = f.model<GLSLFastSSS2BSDF>(0);
    // The asymmetry argument is limited to 0.99, and all scattering here goes to the single
    // colour.
    EXPECT_FLOAT_EQ(sss.asymmetry(), 0.99f);
    expectColor(sss.multipleColor(), Color(0.0f)); // all single scattering
    expectColor(sss.singleColor(), Color(0.25f));

    struct Case {
        const char* name;
        Vector normal;
        std::vector<Kw> keywords;
        uint32_t flags;
        Vector direction;
        bool transmits;
    };
    // With no keyword, world up is laid into the surface. For normal (0.6, 0, 0.8): up - 0.8 * n =
    // (-0.48, 0, 0.36), which normalises to (-0.8, 0, 0.6). When the normal is up itself, that
    // projection vanishes and up is used.
    const Case cases[] = {
        {.name = "up facing normal falls back to up", .normal = kUp, .keywords = {}, .flags = 0,
         .direction = kUp, .transmits = true},
        {.name = "world up laid into a tilted surface", .normal = Vector(0.6f, 0, 0.8f), .keywords = {},
         .flags = 0, .direction = Vector(-0.8f, 0, 0.6f), .transmits = true},
        {.name = "keyword direction", .normal = kUp, .keywords = {kwVector("hair_direction", Vector(1, 0, 0))},
         .flags = 0, .direction = Vector(1, 0, 0), .transmits = true},
        {.name = "opaque for shadows on a shadow ray", .normal = kUp,
         .keywords = {kwInt("opaque_for_shadows", 1)}, .flags = RAY_SHADOW, .direction = kUp, .transmits = false},
        {.name = "not opaque when emitters hide what is behind", .normal = kUp,
         .keywords = {kwInt("opaque_for_shadows", 1)}, .flags = RAY_SHADOW | RAY_LIGHT_OPAQUE, .direction = kUp,
         .transmits = true},
        {.name = "opaque for GI on a GI ray", .normal = kUp, .keywords = {kwInt("opaque_for_gi", 1)},
         .flags = RAY_GI, .direction = kUp, .transmits = false},
    };
    for (const Case& c : cases) {
        Point h;
        // The view direction is set opposite the normal, so the point faces the viewer.
        h.view(-c.normal, c.normal);
        h.rc.rayFlags = c.flags;
        HairParams p{.N = c.normal, .c1 = Color(1.0f), .c2 = Color(0.5f), .c3 = Color(0.1f), .f1 = 2.0f,
                     .f2 = 0.5f, .c4 = Color(0.2f), .f3 = 0.5f, .f4 = 0.5f};
        h.convert(h.tree.component(CLOSURE_HAIR, p, c.keywords));
        auto& hair = h.model<MaxHairBSDF>(0);
        EXPECT_NEAR(hair.direction().x, c.direction.x, 1e-5f) << c.name;
        EXPECT_NEAR(hair.direction().y, c.direction.y, 1e-5f) << c.name;
        EXPECT_NEAR(hair.direction().z, c.direction.z, 1e-5f) << c.name;
        EXPECT_EQ(!hair.lobeColor(MaxHairBSDF::LOBE_TRANSMISSION).isBlack(), c.transmits) << c.name;
    }
}

namespace {

// Offers only the hair-direction interface and answers (0, 1, 0), which the test expects the hair
// to take over its normal-based default.
class FakeHairInstance : public PluginBase, public HairDirectionInterface {
public:
    PluginInterface* getInterface(int id) override { return id == EXT_HAIR_DIRECTION ? this : nullptr; }
    Vector getHairDirection(const ZephraContext&) const override { return Vector(0, 1, 0); }
};

} // namespace

TEST(ClosureConversion, HairDirectionFromTheInstance) {
    Point f;
    FakeHairInstance instance;
    f.rc.instance = &instance;
    HairParams p{.N = kUp, .c1 = Color(1.0f), .c2 = Color(0.5f), .c3 = Color(0.1f), .f1 = 0.5f, .f2 = 0.5f,
                 .c4 = Color(0.2f), .f3 = 0.5f, .f4 = 0.5f};
    f.convert(f.tree.component(CLOSURE_HAIR, p));
    EXPECT_EQ(f.model<MaxHairBSDF>(0).direction(), Vector(0, 1, 0));
}

TEST(ClosureConversion, KeywordRules) {
    struct Case {
        const char* name;
        int id;
        std::vector<Kw> keywords;
        bool back;
        // What to look at in the single resulting model.
        bool (*check)(Point&);
    };
    // A roughness of 0.5 gives an Oren-Nayar A of 1 - 0.5 * 0.25 / (0.25 + 0.33) ≈ 0.78448. A
    // float subdivs of 3.7 becomes 3, and 3 * 3 = 9 samples. A colour-typed roughness is ignored,
    // so A stays 1. Diffuse reads the last double_sided, while orennayar and reflection stop at
    // the first.
    const Case cases[] = {
        {.name = "a later duplicate wins", .id = CLOSURE_DIFFUSE,
         .keywords = {kwFloat("roughness", 0.2f), kwFloat("roughness", 0.5f)}, .back = false,
         .check = [](Point& f) { return std::fabs(f.model<MyDiffuseBRDF>(0).orenNayarA() - 0.78448f) < 1e-4f; }},
        {.name = "an int keyword given a float is converted", .id = CLOSURE_PHONG,
         .keywords = {kwFloat("subdivs", 3.7f)}, .back = false,
         .check = [](Point& f) { return f.model<PhongBSDF>(0).getNumSamples(f.rc, 1) == 9; }},
        {.name = "a float keyword given an int is converted", .id = CLOSURE_PHONG,
         .keywords = {kwInt("reflection_glossiness", 1)}, .back = false,
         .check = [](Point& f) { return f.model<PhongBSDF>(0).reflectionGlossiness() == 1.0f; }},
        {.name = "a keyword of another type is ignored", .id = CLOSURE_DIFFUSE,
         .keywords = {kwColor("double_sided", Color(0.0f)), kwColor("roughness", Color(0.5f))}, .back = true,
         .check = [](Point& f) { return f.list->entry(0).brdf != nullptr && f.model<MyDiffuseBRDF>(0).orenNayarA() == 1.0f; }},
        {.name = "a keyword the closure does not take is ignored", .id = CLOSURE_PHONG,
         .keywords = {kwFloat("highlight_glossiness", 0.9f)}, .back = false,
         .check = [](Point& f) { return f.model<PhongBSDF>(0).highlightGlossiness() == 0.0f; }},
        {.name = "diffuse: the last double_sided counts", .id = CLOSURE_DIFFUSE,
         .keywords = {kwInt("double_sided", 0), kwInt("double_sided", 1)}, .back = true,
         .check = [](Point& f) { return f.list->entry(0).brdf != nullptr; }},
        {.name = "orennayar: the scan ends at the first double_sided", .id = CLOSURE_ORENNAYAR,
         .keywords = {kwInt("double_sided", 0), kwInt("double_sided", 1)}, .back = true,
         .check = [](Point& f) { return f.list->entry(0).brdf == nullptr; }},
        {.name = "reflection: the scan ends at the first double_sided", .id = CLOSURE_REFLECTION,
         .keywords = {kwInt("double_sided", 0), kwInt("double_sided", 1)}, .back = true,
         .check = [](Point& f) { return f.model<MirrorBRDF>(0).disabled(); }},
    };
    for (const Case& c : cases) {
        Point f;
        if (c.back) f.fromBehind();
        // Diffuse takes only a normal; the other closures get a normal and a float of 0.
        const OSL::ClosureComponent* comp =
            c.id == CLOSURE_DIFFUSE ? f.tree.component(c.id, NormalParams{kUp}, c.keywords)
                                    : f.tree.component(c.id, NormalFloatParams{kUp, 0.0f}, c.keywords);
        GLSLBSDFList& list = f.convert(comp);
        ASSERT_EQ(list.count(), 1) << c.name;
        EXPECT_TRUE(c.check(f)) << c.name;
    }
}

TEST(ClosureConversion, TransparentSetsTheListTransparencyWhateverTheOrder) {
    Point f;
    Tree& t = f.tree;
    auto* diffuse = t.component(CLOSURE_DIFFUSE, NormalParams{kUp});
    auto* clear1 = t.component(CLOSURE_TRANSPARENT, NoParams{}, {}, Color(0.2f));
    auto* clear2 = t.component(CLOSURE_TRANSPARENT, NoParams{}, {}, Color(0.5f));
    // A later transparent replaces an earlier one; a closure after it does not undo it.
    GLSLBSDFList& list = f.convert(t.add(t.add(clear1, clear2), t.mul(Color(0.5f), diffuse)));
    // The result is 0.5 rather than 0.2 or their sum 0.7, because the later transparent replaces
    // the earlier one.
    expectColor(list.listTransparency(), Color(0.5f));
    expectColor(list.getTransparencyColor(f.rc), Color(0.5f));

    Point g;
    auto* d = g.tree.component(CLOSURE_DIFFUSE, NormalParams{kUp});
    auto* c = g.tree.component(CLOSURE_TRANSPARENT, NoParams{}, {}, Color(0.5f));
    GLSLBSDFList& other = g.convert(g.tree.add(g.tree.mul(Color(0.5f), d), c));
    expectColor(other.listTransparency(), Color(0.5f));
}

TEST(ClosureConversion, DeepSumsAndProductsDoNotRecurse) {
    Point f;
    Tree& t = f.tree;
    // Far deeper than a render thread's stack would take with one frame per level.
    constexpr int kDepth = 500'000;
    const OSL::ClosureColor* product = t.component(CLOSURE_DIFFUSE, NormalParams{kUp});
    // Every product level has weight 1, so the diffuse keeps weight 1 however deep it sits.
    for (int i = 0; i < kDepth; ++i) product = t.mul(Color(1.0f), product);
    const OSL::ClosureColor* sum = product;
    auto* clear = t.component(CLOSURE_TRANSPARENT, NoParams{}, {}, Color(0.25f));
    for (int i = 0; i < kDepth; ++i) sum = t.add(sum, clear); // as "Ci += transparent()" in a loop
    GLSLBSDFList& list = f.convert(sum);
    ASSERT_EQ(list.count(), 1);
    // The same transparent added 500,000 times still gives 0.25, since each one replaces the last
    // rather than summing.
    expectColor(list.listTransparency(), Color(0.25f));
}

// ---- through the shading system ----

namespace {

// Compiles against the stdosl.h in the source tree. A failure is recorded, but whatever text the
// compiler left is still returned.
std::string compileSource(const std::string& source) {
    OSL::OSLCompiler compiler;
    std::string oso;
    const bool ok = compiler.compile_buffer(source, oso, {}, ZOSL_SOURCE_DIR "/shadinglang/shaders/stdosl.h");
    EXPECT_TRUE(ok) << source;
    return oso;
}

} // namespace

TEST(ClosureRegistration, EveryClosureIsKnownWithItsParameters) {
    OSL::RendererServices renderer;
    OSL::ShadingSystem* ss = OSL::ShadingSystem::create(&renderer, nullptr, nullptr);
    registerZephraClosures(*ss);
    struct Expect {
        const char* name;
        int positional;
        int keywords;
    };
    // Indexed by closure id, so the order must match the id numbering.
    const Expect expected[CLOSURE_COUNT] = {
        {"diffuse", 1, 3},        {"orennayar", 2, 2},        {"phong", 2, 6},        {"zephra_blinn", 4, 6},
        {"ward", 4, 9},           {"zephra_cooktorrance", 2, 8}, {"reflection", 2, 2}, {"refraction", 2, 4},
        {"zephra_light", 2, 0},   {"transparent", 0, 0},      {"emission", 0, 1},     {"background", 0, 0},
        {"microfacet_ggx", 3, 10}, {"zephra_hair", 9, 8},     {"zephra_subsurface", 4, 0},
    };
    for (int id = 0; id < CLOSURE_COUNT; ++id) {
        const char* name = expected[id].name;
        int gotId = -1;
        const OSL::ClosureParam* params = nullptr;
        ASSERT_TRUE(ss->query_closure(&name, &gotId, &params)) << expected[id].name;
        EXPECT_EQ(gotId, id) << name;
        // Positional parameters first, with storage after the header; then
        // the keywords, by name only.
        for (int i = 0; i < expected[id].positional; ++i) {
            // Positional parameters have no key and must lie between the header's end and the
            // spec's dataSize. Keywords, which follow them, have a name and no storage of their
            // own.
            EXPECT_EQ(params[i].key, nullptr) << name;
            EXPECT_GE(params[i].offset, int(sizeof(ClosureHeader))) << name;
            EXPECT_LE(params[i].offset + params[i].field_size, closureSpec(id)->dataSize) << name;
        }
        for (int i = 0; i < expected[id].keywords; ++i) {
            const OSL::ClosureParam& k = params[expected[id].positional + i];
            ASSERT_NE(k.key, nullptr) << name;
            EXPECT_EQ(k.field_size, 0) << name << " " << k.key;
        }
    }
    OSL::ShadingSystem::destroy(ss);
}

TEST(ClosureRegistration, AShaderResultBecomesModels) {
    OSL::RendererServices renderer;
    OSL::ShadingSystem* ss = OSL::ShadingSystem::create(&renderer, nullptr, nullptr);
    registerZephraClosures(*ss);
    const std::string oso = compileSource(R"(
        surface coat(float rough = 0.5, color tint = color(0.8, 0.6, 0.4)) {
            Ci = tint * diffuse(N, "roughness", rough, "label", "base")
               + reflection(N, 1.5, "double_sided", 0)
               + zephra_hair(N, color(1), color(0.5), color(0.1), 0.5, 0.5, color(0.2), 0.5, 0.5,
                             "hair_direction", vector(1, 0, 0), "secondary_specular_color", color(0.3));
        })");
    ASSERT_TRUE(ss->LoadMemoryCompiledShader("coat", oso));
    ss->ShaderGroupBegin("g");
    ASSERT_TRUE(ss->Shader("surface", "coat", "l"));
    ASSERT_TRUE(ss->ShaderGroupEnd());
    OSL::ShadingContext* ctx = ss->get_context();
    OSL::ShaderGlobals sg{};
    sg.N = sg.Ng = OSL::Vec3(0, 0, 1);
    sg.I = OSL::Vec3(0, 0, -1);
    ASSERT_TRUE(ss->execute(ctx, *ss->state(), sg));

    Point f;
    GLSLBSDFList& list = f.convert(sg.Ci);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.entry(0).kind, KIND_DIFFUSE);
    expectColor(list.entry(0).color, Color(0.8f, 0.6f, 0.4f));
    // Roughness 0.5 gives the same A of 0.78448 as in the keyword rules.
    EXPECT_NEAR(f.model<MyDiffuseBRDF>(0).orenNayarA(), 0.78448f, 1e-4f);
    EXPECT_EQ(list.entry(1).kind, KIND_MIRROR);
    // 0.96 is 1 - 0.04, the Fresnel share of eta 1.5 at normal incidence.
    expectColor(list.entry(1).transparency, Color(0.96f));
    EXPECT_EQ(list.entry(2).kind, KIND_HAIR);
    // The hair is the third entry, and its hair_direction keyword sets the direction.
    EXPECT_EQ(f.model<MaxHairBSDF>(0 + 2).direction(), Vector(1, 0, 0));
    f.release();
    EXPECT_EQ(liveModels(f.pools), 0);
    // The context goes back before the shading system is destroyed.
    ss->release_context(ctx);
    OSL::ShadingSystem::destroy(ss);
}

TEST(ClosureData, HeaderNamesPrintsAndMerges) {
    Tree t;
    auto* a = t.component(CLOSURE_DIFFUSE, NormalParams{Vector(0, 1, 0)});
    auto* b = t.component(CLOSURE_DIFFUSE, NormalParams{Vector(0, 1, 0)});
    auto* c = t.component(CLOSURE_DIFFUSE, NormalParams{Vector(1, 0, 0)});
    auto* nan = t.component(CLOSURE_ORENNAYAR, NormalFloatParams{kUp, std::nanf("")});
    auto* refr = t.component(CLOSURE_REFRACTION, NormalFloatParams{kUp, 1.5f});
    auto header = [](const OSL::ClosureComponent* x) { return static_cast<const ClosureHeader*>(x->data()); };
    EXPECT_STREQ(closureName(*header(a)), "diffuse");
    // The diffuse closure takes 48 bytes, header and normal together.
    EXPECT_EQ(closureSize(*header(a)), 48);
    EXPECT_EQ(printClosure(*header(a)), "diffuse((0, 1, 0))");
    EXPECT_EQ(printClosure(*header(refr)), "refraction((0, 0, 1), 1.5)");
    EXPECT_EQ(header(a)->scattering, ScatteringLabel::Diffuse);
    EXPECT_EQ(header(refr)->direction, DirectionLabel::Transmit);
    EXPECT_EQ(header(refr)->sidedness, SIDE_BACK);
    // Equal normals merge and different normals do not. A null never merges, and NaN arguments
    // never merge even with themselves, since NaN compares unequal.
    EXPECT_TRUE(closuresMergeable(header(a), header(b)));
    EXPECT_FALSE(closuresMergeable(header(a), header(c)));
    EXPECT_FALSE(closuresMergeable(header(a), nullptr));
    EXPECT_FALSE(closuresMergeable(header(nan), header(nan)));
}
