#pragma once
// The instruction set: for every op name, a selector that picks the typed
// handler for the operand types at hand, plus what the specialiser needs to
// know about the op.

#include "shadinglang/runtime/exec.h"

namespace OSL::pvt {

enum OpFlags : unsigned {
    OpPure = 1,        // result depends only on its arguments: foldable
    OpSideEffect = 2,  // must run even if its results are unused
    OpNeedsSpaces = 4, // not foldable when it names a coordinate space
};

using OpSelect = OpFn (*)(const Operand* args, int nargs);

struct OpSpec {
    ustring name;
    OpSelect select = nullptr;
    Ctl ctl = Ctl::Plain;
    unsigned flags = 0;
};

// Null if the op is unknown.
const OpSpec* find_op(ustring name);

// Registration, one call per op family.
void add_op(const char* name, OpSelect select, unsigned flags, Ctl ctl = Ctl::Plain);
void register_arith_ops();
void register_math_ops();
void register_string_ops();
void register_matrix_ops();
void register_noise_ops();
void register_closure_ops();
void register_service_ops();
void register_spline_ops();

// Shared by families.
bool is_fl(const Operand& o);  // int or float-based (numbers that convert)
void copy_convert(Exec& e, const Operand& dst, const Operand& src);
// What a closure instruction keeps in Instr::aux: one more than the index
// of its call in ExecGroup::closure_calls when the name is a constant the
// registry knows as the group is built, else 0 (the name is looked up as it
// runs). argsyms: the instruction's operands as symbols of its master.
int resolve_closure_call(const ShadingSystemImpl& ss, const ShaderMaster& master, const int* argsyms,
                         const Operand* args, int nargs, ExecGroup& g);
// Works out how each resolved closure call fills its component, from the
// operands as they stand once the group's heap is laid out for good.
void plan_closure_calls(ExecGroup& g);
// Closure arithmetic, chosen by the arithmetic selectors.
OpFn select_closure_mul(const Operand* a, int n);
OpFn select_closure_add(const Operand* a, int n);
// Named-space matrix ("common" when the name is the common space); reports
// unknown names through the shader and answers false.
bool get_space_matrix(Exec& e, const Instr& in, ustring from, Matrix44& m, bool report = true);
bool get_space_inverse(Exec& e, const Instr& in, ustring to, Matrix44& m, bool report = true);
// What transform, transformv and transformn take their triple for.
enum class TransformKind { Point, Vector, Normal };
// The matrix transform*(r, [from,] to, p) or transform*(r, M, p) multiplies
// its triple by: the transformation, or for normals its normalMatrix, which
// then multiplies the normal as a vector. Unknown spaces are reported and
// give the identity.
void transform_matrix(Exec& e, const Instr& in, TransformKind how, Matrix44& m);

}  // namespace OSL::pvt
