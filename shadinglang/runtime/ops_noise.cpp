// Noise ops. The named form (noise("kind", p, ...)) and the fixed-kind forms
// (noise, snoise, cellnoise, hashnoise, pnoise, psnoise) all go to the
// standard library's noise, which owns the patterns.

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/noise.h"

namespace OSL::pvt {

namespace sl = zosl::stdlib;

// Defined in ops_color.cpp and called at the end of register_noise_ops.
void register_noise_ops_color();  // ops_color.cpp

// Decoded layout of a noise instruction.
struct NoiseArgs {
    int first = 1;      // first coordinate argument
    int ncoord = 0;     // coordinate arguments (1 or 2)
    bool periodic = false;
};

// Flattens the coordinate operands into x with their derivatives: three entries per triple and one
// per float. Example: a point followed by a float gives dims 4. Returns the number of entries
// written.
static int coords(Exec& e, const Instr& in, int first, int count, DF* x)
{
    int dims = 0;
    for (int i = 0; i < count; ++i) {
        const Operand& o = e.arg(in, first + i);
        for (int c = 0; c < (o.kind == Kind::Triple ? 3 : 1); ++c)
            x[dims++] = getdf(e, o, c);
    }
    return dims;
}

// Splits the arguments after the result (and the kind name) into
// coordinates, periods and trailing option pairs.
static void layout(Exec& e, const Instr& in, int first, bool periodic, int& ncoord, int& nperiod)
{
    // Coordinates and periods run up to the first string operand, which starts the option pairs.
    // For periodic forms the first half are coordinates: pnoise(r, p, t, pp, pt) gives n 4, ncoord
    // 2 and nperiod 2, and an odd n puts the extra operand among the periods.
    int end = first;
    while (end < in.nargs && e.arg(in, end).kind != Kind::String)
        ++end;
    int n = end - first;
    if (periodic) {
        ncoord = n / 2;
        nperiod = n - ncoord;
    } else {
        ncoord = n;
        nperiod = 0;
    }
}

static void apply_options(Exec& e, const Instr& in, int from, sl::NoiseOptions& opt)
{
    // Walks name/value pairs and stops at the first name that is not a string; an unknown name
    // raises an error, but later pairs are still applied.
    for (int i = from; i + 1 < in.nargs; i += 2) {
        const Operand &k = e.arg(in, i), &v = e.arg(in, i + 1);
        if (k.kind != Kind::String)
            break;
        float vals[3];
        int n = v.kind == Kind::Triple ? 3 : 1;
        for (int c = 0; c < n; ++c)
            vals[c] = getf(e, v, c);
        // The last argument tells the library that the value came from an integer operand.
        if (!sl::setNoiseOption(opt, sptr(e, k)->string(), vals, n, v.kind == Kind::Int))
            e.ss->runtime_error("Unknown noise option \"" + sptr(e, k)->string() + "\"");
    }
}

static void run_noise(Exec& e, const Instr& in, sl::NoiseKind kind, int first, bool periodic)
{
    int ncoord, nperiod;
    layout(e, in, first, periodic, ncoord, nperiod);
    DF x[4];
    int dims = coords(e, in, first, ncoord, x);
    // Periods past the dimensions given stay zero, and only their values are kept, not their
    // derivatives.
    float period[4] = {0, 0, 0, 0};
    if (periodic) {
        DF p[4];
        coords(e, in, first + ncoord, nperiod, p);
        for (int i = 0; i < 4; ++i)
            period[i] = p[i].val;
    }
    sl::NoiseOptions opt;
    apply_options(e, in, first + ncoord + nperiod, opt);
    const Operand& r = e.arg(in, 0);
    // Options are parsed before this check, so unknown options are still reported when the
    // dimension count is out of range; the result is then left unwritten.
    if (dims < 1 || dims > 4)
        return;
    if (!r.dstride && kind != sl::NoiseKind::Gabor) {
        // Nothing reads the result's derivatives: the value alone, which the
        // library computes the same way with or without them (gabor noise
        // filters by the coordinates' derivatives, so it always takes them).
        float v[4];
        for (int k = 0; k < dims; ++k)
            v[k] = x[k].val;
        if (r.kind == Kind::Triple)
            setv(e, r, periodic ? sl::pnoiseTriple(kind, dims, v, period, opt) : sl::noiseTriple(kind, dims, v, opt));
        else
            setf(e, r, 0, periodic ? sl::pnoiseFloat(kind, dims, v, period, opt) : sl::noiseFloat(kind, dims, v, opt));
        return;
    }
    // The dual path: the coordinates' derivatives carry through the library into the result.
    if (r.kind == Kind::Triple) {
        Dual3 v = periodic ? sl::pnoiseTriple(kind, dims, x, period, opt) : sl::noiseTriple(kind, dims, x, opt);
        setd3(e, r, v);
    } else {
        DF v = periodic ? sl::pnoiseFloat(kind, dims, x, period, opt) : sl::noiseFloat(kind, dims, x, opt);
        setdf(e, r, 0, v);
    }
}

// Fixed-kind forms have their coordinates right after the result.
template<sl::NoiseKind K, bool Periodic> static void op_fixed(Exec& e, const Instr& in)
{
    run_noise(e, in, K, 1, Periodic);
}

template<bool Periodic> static void op_named(Exec& e, const Instr& in)
{
    // The kind name sits at argument 1, so the coordinates start at 2.
    ustring name = *sptr(e, e.arg(in, 1));
    sl::NoiseKind kind;
    // An unknown kind reports the source file and line of the calling opcode and leaves the result
    // unwritten.
    if (!sl::noiseKindFromName(name.string(), kind)) {
        const Opcode& op = source_op(e, in);
        e.ss->runtime_error("noise type \"" + name.string() + "\" is unknown, called from ("
                            + op.sourcefile.string() + ":" + std::to_string(op.sourceline) + ")");
        return;
    }
    run_noise(e, in, kind, 2, Periodic);
}

template<sl::NoiseKind K, bool Periodic> static OpFn sel_noise(const Operand* a, int n)
{
    // The result must be a float or a triple. A string second operand selects the named form,
    // which needs at least one operand after the name; otherwise the fixed kind K applies.
    if (n < 2 || (a[0].kind != Kind::Float && a[0].kind != Kind::Triple))
        return nullptr;
    if (a[1].kind == Kind::String)
        return n >= 3 ? op_named<Periodic> : nullptr;
    return op_fixed<K, Periodic>;
}

void register_noise_ops()
{
    using K = sl::NoiseKind;
    // Every form is pure. noise and genericnoise share one kind, as do pnoise and genericpnoise; a
    // string after the result still replaces it with the named kind.
    add_op("noise", sel_noise<K::UPerlin, false>, OpPure);
    add_op("snoise", sel_noise<K::Perlin, false>, OpPure);
    add_op("pnoise", sel_noise<K::UPerlin, true>, OpPure);
    add_op("psnoise", sel_noise<K::Perlin, true>, OpPure);
    add_op("cellnoise", sel_noise<K::Cell, false>, OpPure);
    add_op("hashnoise", sel_noise<K::Hash, false>, OpPure);
    add_op("pcellnoise", sel_noise<K::Cell, true>, OpPure);
    add_op("phashnoise", sel_noise<K::Hash, true>, OpPure);
    add_op("genericnoise", sel_noise<K::UPerlin, false>, OpPure);
    add_op("genericpnoise", sel_noise<K::UPerlin, true>, OpPure);
    register_noise_ops_color();
}

}  // namespace OSL::pvt
