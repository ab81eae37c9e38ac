// Spline ops: spline(basis, x, [nknots,] knots) over float or triple knots,
// and splineinverse over float knots.

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/spline.h"

namespace OSL::pvt {

namespace sl = zosl::stdlib;

// Bounds the stack arrays that both ops fill with knots, so a knot operand longer than 256 entries
// is cut to its first 256.
static constexpr int kMaxKnots = 256;

// Resolves the basis and the knot count; false (reported) for an unknown basis.
static bool spline_args(Exec& e, const Instr& in, sl::SplineBasis& basis, int& nknots, const Operand*& knots)
{
    ustring name = *sptr(e, e.arg(in, 1));
    // The knots are always the last argument: with four arguments (result, basis, x, knots) they
    // sit at index 3, and with five the explicit count is at 3 and the knots at 4.
    knots = &e.arg(in, in.nargs - 1);
    nknots = knots->elements();
    if (in.nargs == 5)
        nknots = std::min(nknots, geti(e, e.arg(in, 3)));
    nknots = std::clamp(nknots, 0, kMaxKnots);
    if (!sl::splineBasisFromName(name.string(), basis)) {
        e.ss->runtime_error("unknown spline basis \"" + name.string() + "\"");
        return false;
    }
    return true;
}

static void op_spline(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    sl::SplineBasis basis;
    int n;
    const Operand* knots;
    // With an unknown basis, every component of the result is set to zero.
    if (!spline_args(e, in, basis, n, knots)) {
        for (int c = 0; c < r.ncomp; ++c)
            setf(e, r, c, 0.0f);
        return;
    }
    DF x = getdf(e, e.arg(in, 2));
    // Triple knots give a triple value. A triple result takes it whole, and any other result takes
    // only its first component.
    if (knots->kind == Kind::Triple) {
        Dual3 k[kMaxKnots];
        for (int i = 0; i < n; ++i)
            k[i] = getd3(e, *knots, i);
        Dual3 v = sl::spline(basis, x, k, n);
        if (r.kind == Kind::Triple)
            setd3(e, r, v);
        else
            setdf(e, r, 0, zosl::stdlib::comp(v, 0));
    } else {
        // Float knots give one scalar with derivatives, which is written to every component of the
        // result.
        DF k[kMaxKnots];
        for (int i = 0; i < n; ++i)
            k[i] = getdf(e, *knots, 0, i);
        DF v = sl::spline(basis, x, k, n);
        for (int c = 0; c < r.ncomp; ++c)
            setdf(e, r, c, v);
    }
}

static void op_splineinverse(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    sl::SplineBasis basis;
    int n;
    const Operand* knots;
    if (!spline_args(e, in, basis, n, knots)) {
        setf(e, r, 0, 0.0f);
        return;
    }
    // The knots are read as plain floats without derivatives, so only x carries derivatives into
    // splineinverse.
    float k[kMaxKnots];
    for (int i = 0; i < n; ++i)
        k[i] = getf(e, *knots, 0, i);
    setdf(e, r, 0, sl::splineinverse(basis, getdf(e, e.arg(in, 2)), k, n));
}

static OpFn sel_spline(const Operand* a, int n)
{
    // An operand list is accepted only with four or five arguments and a string basis. The knot
    // operand checked below is a[n - 1], matching the position spline_args reads.
    if ((n != 4 && n != 5) || a[1].kind != Kind::String || !is_fl(a[2]))
        return nullptr;
    const Operand& k = a[n - 1];
    if (k.kind != Kind::Float && k.kind != Kind::Triple)
        return nullptr;
    return op_spline;
}
static OpFn sel_splineinverse(const Operand* a, int n)
{
    if ((n != 4 && n != 5) || a[1].kind != Kind::String || a[n - 1].kind != Kind::Float)
        return nullptr;
    return op_splineinverse;
}

void register_spline_ops()
{
    add_op("spline", sel_spline, OpPure);
    add_op("splineinverse", sel_splineinverse, OpPure);
}

}  // namespace OSL::pvt
