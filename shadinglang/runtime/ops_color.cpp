// Colour ops: colours built in a named colour space, transformc between
// spaces, luminance, blackbody and wavelength colours.

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/color.h"

namespace OSL::pvt {

namespace sl = zosl::stdlib;

// rgb, RGB, linear and the system's configured colour space name all map to RGB. Any other name
// goes to the library's lookup, and false means unknown.
static bool space_of(Exec& e, ustring name, sl::ColorSpace& cs)
{
    static const ustring u_rgb("rgb"), u_RGB("RGB"), u_linear("linear");
    if (name == u_rgb || name == u_RGB || name == u_linear || name == e.ss->colorspace_name) {
        cs = sl::ColorSpace::RGB;
        return true;
    }
    return sl::colorSpaceFromName(name.string(), cs);
}

// The RGB space the shading system works in; an unknown name falls back on
// Rec.709.
static const sl::ColorSystem& system_of(Exec& e)
{
    // Uses the configured colour system when one is set.
    return e.ss->colorsystem ? *e.ss->colorsystem : sl::rec709();
}

static void unknown(Exec& e, ustring from, ustring to)
{
    e.ss->runtime_error("Unknown color space transformation \"" + from.string() + "\" -> \""
                        + to.string() + "\"");
}

// color("space", x, y, z) / color("space", c)
static void op_color_space(Exec& e, const Instr& in)
{
    // Five operands give three separate floats after the name; otherwise operand 2 is read as a
    // triple.
    Dual3 v = in.nargs == 5 ? sl::make3(getdf(e, e.arg(in, 2)), getdf(e, e.arg(in, 3)), getdf(e, e.arg(in, 4)))
                            : getd3(e, e.arg(in, 2));
    ustring name = *sptr(e, e.arg(in, 1));
    sl::ColorSpace cs;
    // For an unknown space an error is reported and the input passes through unchanged.
    if (!space_of(e, name, cs)) {
        unknown(e, name, ustring("RGB"));
        setd3(e, e.arg(in, 0), v);
        return;
    }
    setd3(e, e.arg(in, 0), sl::toRGB(cs, v, system_of(e)));
}

OpFn select_color_space(const Operand* a, int n)
{
    if ((n == 5 || n == 3) && a[1].kind == Kind::String)
        return op_color_space;
    return nullptr;
}

// transformc(r, [from,] to, c)
static void op_transformc(Exec& e, const Instr& in)
{
    // The three-operand form converts from "rgb".
    ustring from("rgb"), to;
    if (in.nargs == 4) {
        from = *sptr(e, e.arg(in, 1));
        to = *sptr(e, e.arg(in, 2));
    } else {
        to = *sptr(e, e.arg(in, 1));
    }
    // The colour is always the last operand.
    Dual3 c = getd3(e, e.arg(in, in.nargs - 1));
    sl::ColorSpace f, t;
    // Both names are looked up before the check, so the error message can name the pair.
    bool okf = space_of(e, from, f), okt = space_of(e, to, t);
    if (!okf || !okt) {
        unknown(e, from, to);
        setd3(e, e.arg(in, 0), c);
        return;
    }
    setd3(e, e.arg(in, 0), sl::transformc(f, t, c, system_of(e)));
}

static void op_luminance(Exec& e, const Instr& in)
{
    setdf(e, e.arg(in, 0), 0, sl::luminance(getd3(e, e.arg(in, 1)), system_of(e)));
}
static void op_blackbody(Exec& e, const Instr& in)
{
    setv(e, e.arg(in, 0), sl::blackbody(getf(e, e.arg(in, 1)), system_of(e)));
}
static void op_wavelength(Exec& e, const Instr& in)
{
    setv(e, e.arg(in, 0), sl::wavelength_color(getf(e, e.arg(in, 1)), system_of(e)));
}

// Accepts any operand count of at least N and checks no kinds.
template<OpFn F, int N> static OpFn sel_n(const Operand*, int n) { return n >= N ? F : nullptr; }
static OpFn sel_transformc(const Operand* a, int n)
{
    // The result must be a triple and operand 1 a string; with four operands operand 2 must be a
    // string as well.
    if ((n != 3 && n != 4) || a[0].kind != Kind::Triple || a[1].kind != Kind::String)
        return nullptr;
    if (n == 4 && a[2].kind != Kind::String)
        return nullptr;
    return op_transformc;
}

void register_noise_ops_color()
{
    add_op("transformc", sel_transformc, 0);
    add_op("luminance", sel_n<op_luminance, 2>, OpPure);
    add_op("blackbody", sel_n<op_blackbody, 2>, OpPure);
    add_op("wavelength_color", sel_n<op_wavelength, 2>, OpPure);
}

}  // namespace OSL::pvt
