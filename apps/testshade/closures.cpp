// The closures testshade offers shaders, with their parameter layouts. The
// driver only builds and prints closure trees; nothing is rendered.

#include "simplerend.h"

namespace testshade {

using namespace OSL;

namespace {

// Layout shared by the closures that take no arguments: emission, background, transparent and
// holdout.
struct EmptyParams { int unused; };
struct NParams { Vec3 N; };
struct NLabelParams { Vec3 N; ustring label; };
struct NFloatLabelParams { Vec3 N; float f; ustring label; };
// Shared by oren_nayar, reflection and refraction. The member order only fixes the offsets; the
// argument order is the order of the entries in the table below.
struct NFloatParams { Vec3 N; float f; };
struct WardParams { Vec3 N, T; float ax, ay; };
// The distribution name is the first argument here, ahead of the normal.
struct MicrofacetParams { ustring dist; Vec3 N, U; float xalpha, yalpha, eta; int refract; };
struct DebugParams { ustring tag; };
// The keyword members come first in the struct but are registered last, after all positional
// entries. Offsets make the struct order irrelevant to the argument order: five scalars, then five
// five-element arrays, then five keyword parameters.
struct ParamTest {
    int int_key;
    float float_key;
    Vec3 color_key, vector_key;
    ustring string_key;
    int int_param;
    float float_param;
    Vec3 color_param;
    Vec3 vector_param;
    ustring string_param;
    // No CLOSURE_*_PARAM macro is used for the arrays. Each is written out as a ClosureParam with
    // a TypeDesc of array length 5, the field's offset, a null key (so the argument is positional)
    // and the field's byte size, for example sizeof(int) * 5 = 20 for int_array.
    int int_array[5];
    Vec3 vector_array[5];
    Vec3 color_array[5];
    float float_array[5];
    ustring string_array[5];
};

}  // namespace

void register_closures(ShadingSystem* ss)
{
    // The enumerators take the values 0 to 13 in table order, so each closure gets a distinct id.
    enum { EMISSION, BACKGROUND, DIFFUSE, OREN_NAYAR, TRANSLUCENT, PHONG, WARD, MICROFACET,
           REFLECTION, REFRACTION, TRANSPARENT, DEBUG, HOLDOUT, PARAMETER_TEST };
    struct Builtin {
        const char* name;
        int id;
        // 24 slots is more than any list needs; the longest, parameter_test, uses 16: 5 scalars, 5
        // arrays, 5 keyword parameters and the finish entry. Unused trailing slots are
        // zero-initialised.
        ClosureParam params[24];
    };
    // With static storage, the table and the params arrays passed by pointer below stay valid for
    // the whole run.
    static const Builtin builtins[] = {
        {"emission", EMISSION, {CLOSURE_FINISH_PARAM(EmptyParams)}},
        {"background", BACKGROUND, {CLOSURE_FINISH_PARAM(EmptyParams)}},
        {"diffuse", DIFFUSE, {CLOSURE_VECTOR_PARAM(NLabelParams, N),
                              CLOSURE_STRING_KEYPARAM_AT(NLabelParams, label, "label"),
                              CLOSURE_FINISH_PARAM(NLabelParams)}},
        {"oren_nayar", OREN_NAYAR, {CLOSURE_VECTOR_PARAM(NFloatParams, N), CLOSURE_FLOAT_PARAM(NFloatParams, f),
                                    CLOSURE_FINISH_PARAM(NFloatParams)}},
        {"translucent", TRANSLUCENT, {CLOSURE_VECTOR_PARAM(NParams, N), CLOSURE_FINISH_PARAM(NParams)}},
        {"phong", PHONG, {CLOSURE_VECTOR_PARAM(NFloatLabelParams, N), CLOSURE_FLOAT_PARAM(NFloatLabelParams, f),
                          CLOSURE_STRING_KEYPARAM_AT(NFloatLabelParams, label, "label"),
                          CLOSURE_FINISH_PARAM(NFloatLabelParams)}},
        {"ward", WARD, {CLOSURE_VECTOR_PARAM(WardParams, N), CLOSURE_VECTOR_PARAM(WardParams, T),
                        CLOSURE_FLOAT_PARAM(WardParams, ax), CLOSURE_FLOAT_PARAM(WardParams, ay),
                        CLOSURE_FINISH_PARAM(WardParams)}},
        {"microfacet", MICROFACET, {CLOSURE_STRING_PARAM(MicrofacetParams, dist),
                                    CLOSURE_VECTOR_PARAM(MicrofacetParams, N),
                                    CLOSURE_VECTOR_PARAM(MicrofacetParams, U),
                                    CLOSURE_FLOAT_PARAM(MicrofacetParams, xalpha),
                                    CLOSURE_FLOAT_PARAM(MicrofacetParams, yalpha),
                                    CLOSURE_FLOAT_PARAM(MicrofacetParams, eta),
                                    CLOSURE_INT_PARAM(MicrofacetParams, refract),
                                    CLOSURE_FINISH_PARAM(MicrofacetParams)}},
        {"reflection", REFLECTION, {CLOSURE_VECTOR_PARAM(NFloatParams, N), CLOSURE_FLOAT_PARAM(NFloatParams, f),
                                    CLOSURE_FINISH_PARAM(NFloatParams)}},
        {"refraction", REFRACTION, {CLOSURE_VECTOR_PARAM(NFloatParams, N), CLOSURE_FLOAT_PARAM(NFloatParams, f),
                                    CLOSURE_FINISH_PARAM(NFloatParams)}},
        {"transparent", TRANSPARENT, {CLOSURE_FINISH_PARAM(EmptyParams)}},
        {"debug", DEBUG, {CLOSURE_STRING_PARAM(DebugParams, tag), CLOSURE_FINISH_PARAM(DebugParams)}},
        {"holdout", HOLDOUT, {CLOSURE_FINISH_PARAM(EmptyParams)}},
        {"parameter_test", PARAMETER_TEST,
         {CLOSURE_INT_PARAM(ParamTest, int_param), CLOSURE_FLOAT_PARAM(ParamTest, float_param),
          CLOSURE_COLOR_PARAM(ParamTest, color_param), CLOSURE_VECTOR_PARAM(ParamTest, vector_param),
          CLOSURE_STRING_PARAM(ParamTest, string_param),
          {TypeDesc(TypeDesc::INT, 5), int(offsetof(ParamTest, int_array)), nullptr, int(sizeof(int) * 5)},
          {TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::VECTOR, 5), int(offsetof(ParamTest, vector_array)), nullptr, int(sizeof(Vec3) * 5)},
          {TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::COLOR, 5), int(offsetof(ParamTest, color_array)), nullptr, int(sizeof(Vec3) * 5)},
          {TypeDesc(TypeDesc::FLOAT, 5), int(offsetof(ParamTest, float_array)), nullptr, int(sizeof(float) * 5)},
          {TypeDesc(TypeDesc::STRING, 5), int(offsetof(ParamTest, string_array)), nullptr, int(sizeof(ustring) * 5)},
          CLOSURE_INT_KEYPARAM_AT(ParamTest, int_key, "int_key"),
          CLOSURE_FLOAT_KEYPARAM_AT(ParamTest, float_key, "float_key"),
          CLOSURE_COLOR_KEYPARAM_AT(ParamTest, color_key, "color_key"),
          CLOSURE_VECTOR_KEYPARAM_AT(ParamTest, vector_key, "vector_key"),
          CLOSURE_STRING_KEYPARAM_AT(ParamTest, string_key, "string_key"), CLOSURE_FINISH_PARAM(ParamTest)}},
    };
    // Each closure is registered under its name with its id and its layout. The same two null
    // arguments are passed for every closure.
    for (const Builtin& b : builtins)
        ss->register_closure(b.name, b.id, b.params, nullptr, nullptr);
}

}  // namespace testshade
