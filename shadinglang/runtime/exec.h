#pragma once
// What an instruction handler sees while the interpreter runs a layer, and
// the typed accessors handlers use to read and write operands.

#include <cmath>
#include <cstring>
#include <string>

#include "shadinglang/runtime/context.h"
#include "shadinglang/runtime/group.h"
#include "shadinglang/runtime/program.h"
#include "shadinglang/runtime/shadingsys_impl.h"
#include "shadinglang/stdlib/dual.h"

namespace OSL::pvt {

enum class Flow { Normal, Break, Continue, Return, Exit };

struct Exec {
    char* heap = nullptr;
    ShadingContext* ctx = nullptr;
    ShaderGlobals* sg = nullptr;
    const ExecGroup* grp = nullptr;
    const ShaderGroup* group = nullptr;
    ShadingSystemImpl* ss = nullptr;
    int layer = 0;
    bool debugnan = false;      // check every float an instruction writes
    bool debug_uninit = false;  // check every value an instruction reads
    bool debug_layers = false;  // trace layers entered, left and skipped
    const NativeCode* native = nullptr;  // machine code to run instead, if any

    const Operand& arg(const Instr& in, int i) const { return grp->operands[in.firstarg + i]; }
    const LayerProgram& lp() const { return grp->layers[layer]; }
};

// Runs a layer (its parameter initialisation, then its main code).
void run_layer(Exec& e, int layer);
// Interpolated parameters of a layer take the renderer's per-point value if
// it has one.
void fetch_userdata(Exec& e, const LayerProgram& lp);
// Runs instructions [begin, end) of the group's code.
Flow run_range(Exec& e, int begin, int end);
// Copies one connection's value into its downstream input, running the
// upstream layer first if it has not run yet.
void satisfy_connection(Exec& e, int conn);

// A value with its screen-space derivatives.
using DF = zosl::stdlib::Dualf;

template<typename T> inline T* ptr(Exec& e, const Operand& o) { return reinterpret_cast<T*>(e.heap + o.off); }
inline float* fptr(Exec& e, const Operand& o) { return ptr<float>(e, o); }
inline int* iptr(Exec& e, const Operand& o) { return ptr<int>(e, o); }
inline ustring* sptr(Exec& e, const Operand& o) { return ptr<ustring>(e, o); }
inline const ClosureColor** cptr(Exec& e, const Operand& o) { return ptr<const ClosureColor*>(e, o); }

// Component c of element k as a dual number; scalars broadcast, ints convert.
inline DF getdf(Exec& e, const Operand& o, int c = 0, int k = 0)
{
    if (o.kind == Kind::Int)
        return DF(float(iptr(e, o)[k]));
    if (o.ncomp == 1)
        c = 0;
    const float* p = fptr(e, o) + k * o.ncomp + c;
    if (!o.dstride)
        return DF(*p);
    return DF(p[0], p[o.dstride], p[2 * o.dstride]);
}
inline float getf(Exec& e, const Operand& o, int c = 0, int k = 0)
{
    if (o.kind == Kind::Int)
        return float(iptr(e, o)[k]);
    if (o.ncomp == 1)
        c = 0;
    return fptr(e, o)[k * o.ncomp + c];
}
inline int geti(Exec& e, const Operand& o, int k = 0)
{
    if (o.kind == Kind::Int)
        return iptr(e, o)[k];
    return int(fptr(e, o)[k * o.ncomp]);
}
inline void setdf(Exec& e, const Operand& o, int c, const DF& d, int k = 0)
{
    if (o.kind == Kind::Int) {
        iptr(e, o)[k] = int(d.val);
        return;
    }
    float* p = fptr(e, o) + k * o.ncomp + c;
    p[0] = d.val;
    if (o.dstride) {
        p[o.dstride] = d.dx;
        p[2 * o.dstride] = d.dy;
    }
}
// Writes a value and clears its derivatives.
inline void setf(Exec& e, const Operand& o, int c, float v, int k = 0) { setdf(e, o, c, DF(v), k); }
inline void zero_derivs(Exec& e, const Operand& o)
{
    if (!o.dstride)
        return;
    float* p = fptr(e, o) + o.dstride;
    std::memset(p, 0, sizeof(float) * 2 * o.dstride);
}

// Triple helpers.
inline Vec3 getv(Exec& e, const Operand& o, int k = 0)
{
    return Vec3(getf(e, o, 0, k), getf(e, o, 1, k), getf(e, o, 2, k));
}
inline void setv(Exec& e, const Operand& o, const Vec3& v, int k = 0)
{
    for (int c = 0; c < 3; ++c)
        setf(e, o, c, v[c], k);
}
struct DV {
    DF x, y, z;
    DF& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const DF& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    Vec3 val() const { return Vec3(x.val, y.val, z.val); }
    Vec3 ddx() const { return Vec3(x.dx, y.dx, z.dx); }
    Vec3 ddy() const { return Vec3(x.dy, y.dy, z.dy); }
};
inline DV getdv(Exec& e, const Operand& o, int k = 0)
{
    return DV{getdf(e, o, 0, k), getdf(e, o, 1, k), getdf(e, o, 2, k)};
}
inline void setdv(Exec& e, const Operand& o, const DV& v, int k = 0)
{
    for (int c = 0; c < 3; ++c)
        setdf(e, o, c, v[c], k);
}
inline DV make_dv(const Vec3& v, const Vec3& dx, const Vec3& dy)
{
    return DV{DF(v.x, dx.x, dy.x), DF(v.y, dx.y, dy.y), DF(v.z, dx.z, dy.z)};
}
using zosl::stdlib::Dual3;
inline Dual3 getd3(Exec& e, const Operand& o, int k = 0)
{
    return zosl::stdlib::make3(getdf(e, o, 0, k), getdf(e, o, 1, k), getdf(e, o, 2, k));
}
inline void setd3(Exec& e, const Operand& o, const Dual3& v, int k = 0)
{
    for (int c = 0; c < 3; ++c)
        setdf(e, o, c, zosl::stdlib::comp(v, c), k);
}
inline Matrix44& getm(Exec& e, const Operand& o, int k = 0) { return ptr<Matrix44>(e, o)[k]; }

// Messages and errors from running shaders.
void shader_error(Exec& e, const Instr& in, const std::string& msg);
void shader_warning(Exec& e, const Instr& in, const std::string& msg);
// "file:line" of an instruction.
std::string source_location(Exec& e, const Instr& in);
// Group/layer description used in runtime error messages.
std::string layer_description(Exec& e);
const Opcode& source_op(Exec& e, const Instr& in);

// Dual-number helpers beyond the standard library's arithmetic.
inline DF div_unsafe(const DF& a, const DF& b)
{
    float inv = 1.0f / b.val;
    float q = a.val * inv;
    return DF(q, (a.dx - q * b.dx) * inv, (a.dy - q * b.dy) * inv);
}
inline DF safe_div(const DF& a, const DF& b) { return zosl::stdlib::safeDiv(a, b); }
using zosl::stdlib::chain;
inline DF dot(const DV& a, const DV& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DF dsqrt(const DF& a);
DV normalize(const DV& v);

}  // namespace OSL::pvt
