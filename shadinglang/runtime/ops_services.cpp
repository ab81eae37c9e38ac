// Ops answered by the renderer or the shading system: attributes, ray
// types, messages between layers, texture lookups, traced rays, and
// questions about the group's own wiring.

#include <cstring>

#include "shadinglang/runtime/opcodes.h"

#include <OpenImageIO/texture.h>

namespace OSL::pvt {

// Interned once; every attribute, texture and trace option name below is matched by ustring
// equality.
static const ustring u_shadername("shader:shadername"), u_layername("shader:layername"),
    u_groupname("shader:groupname"), u_alpha("alpha"), u_width("width"), u_swidth("swidth"),
    u_twidth("twidth"), u_rwidth("rwidth"), u_blur("blur"), u_sblur("sblur"), u_tblur("tblur"),
    u_rblur("rblur"), u_wrap("wrap"), u_swrap("swrap"), u_twrap("twrap"), u_rwrap("rwrap"),
    u_firstchannel("firstchannel"), u_fill("fill"), u_missingcolor("missingcolor"),
    u_missingalpha("missingalpha"), u_interp("interp"), u_errormessage("errormessage"),
    u_time("time"), u_subimage("subimage"), u_mindist("mindist"), u_maxdist("maxdist"),
    u_shade("shade"), u_traceset("traceset"), u_trace("trace");

// ---- attributes ----

static void op_getattribute(Exec& e, const Instr& in)
{
    // (r, [object,] name, [index,] value)
    int n = in.nargs;
    // The value to fill is always the last operand; the argument count decides what comes before
    // it.
    const Operand& val = e.arg(in, n - 1);
    ustring object, name;
    int index = -1;
    // Example: getattribute(r, "obj", "name", v) has n 4 and a string at 2, so it names an object.
    // getattribute(r, "name", 2, v) has an int at 2, so it gives an array index. Five arguments
    // carry all three. An index of -1 means the whole attribute.
    if (n == 3) {
        name = *sptr(e, e.arg(in, 1));
    } else if (n == 4) {
        if (e.arg(in, 2).kind == Kind::String) {
            object = *sptr(e, e.arg(in, 1));
            name = *sptr(e, e.arg(in, 2));
        } else {
            name = *sptr(e, e.arg(in, 1));
            index = geti(e, e.arg(in, 2));
        }
    } else {
        object = *sptr(e, e.arg(in, 1));
        name = *sptr(e, e.arg(in, 2));
        index = geti(e, e.arg(in, 3));
    }
    int& result = *iptr(e, e.arg(in, 0));
    // Names of the shader, layer and group are known when the group is
    // specialised, so only a constant attribute name can ask for them.
    if (object.empty() && val.kind == Kind::String && val.arraylen == 0 && e.arg(in, n == 3 ? 1 : 2).isconst) {
        const LayerProgram& lp = e.lp();
        if (name == u_shadername) { *sptr(e, val) = lp.master->name; result = 1; return; }
        if (name == u_layername) { *sptr(e, val) = lp.name; result = 1; return; }
        if (name == u_groupname) { *sptr(e, val) = e.group->name; result = 1; return; }
    }
    TypeDesc t = val.type.simple;
    bool derivs = val.dstride != 0;
    // Derivatives are zeroed before the call, so a renderer that fills only the value leaves them
    // at zero; derivs tells it whether the result has room for them.
    zero_derivs(e, val);
    RendererServices* rs = e.ss->renderer();
    // An index asks for one element, so the element type is passed instead of the array type.
    bool ok = index >= 0 ? rs->get_array_attribute(e.sg, derivs, object, t.elementtype(),
                                                   name, index, e.heap + val.off)
                         : rs->get_attribute(e.sg, derivs, object, t, name, e.heap + val.off);
    result = ok ? 1 : 0;
}

static void op_raytype(Exec& e, const Instr& in)
{
    // raytype_bit maps the name to a bit of sg->raytype; the result is 1 when that bit is set.
    const int bit = e.ss->raytype_bit(*sptr(e, e.arg(in, 1)));
    *iptr(e, e.arg(in, 0)) = (e.sg->raytype & bit) ? 1 : 0;
}
static void op_backfacing(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = e.sg->backfacing; }
static void op_surfacearea(Exec& e, const Instr& in) { setf(e, e.arg(in, 0), 0, e.sg->surfacearea); }

// Bit 1 means some connection writes this symbol in the current layer. Bit 2 means this symbol
// feeds a layer marked used. A value of 3 means both.
static int connection_state(Exec& e, int sym)
{
    int r = 0;
    for (const ConnCopy& c : e.grp->conns) {
        if (c.dstlayer == e.layer && c.dst.sym == sym)
            r |= 1;
        if (c.srclayer == e.layer && c.src.sym == sym && e.grp->layers[c.dstlayer].used)
            r |= 2;
    }
    return r;
}
static void op_isconnected(Exec& e, const Instr& in)
{
    const Operand& a = e.arg(in, 1);
    int r = connection_state(e, a.sym);
    // For a struct, its fields' states are ORed in as well; negative field entries are skipped.
    if (a.kind == Kind::Struct)
        for (int f : e.lp().master->symbols[a.sym].fields)
            if (f >= 0)
                r |= connection_state(e, f);
    *iptr(e, e.arg(in, 0)) = r;
}
static void op_isconstant(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = e.arg(in, 1).isconst ? 1 : 0; }

// ---- messages ----

static Message* find_message(Exec& e, ustring name)
{
    // Linear search of the context's messages; the first entry with the name wins.
    for (Message& m : e.ctx->messages())
        if (m.name == name)
            return &m;
    return nullptr;
}

static void op_setmessage(Exec& e, const Instr& in)
{
    ustring name = *sptr(e, e.arg(in, 0));
    const Operand& v = e.arg(in, 1);
    const Opcode& op = source_op(e, in);
    Message* m = find_message(e, name);
    std::string here = op.sourcefile.string() + ":" + std::to_string(op.sourceline);
    // A message that already holds data cannot be set again; the error points at where it was
    // first set.
    if (m && m->data) {
        e.ss->runtime_error("message \"" + name.string() + "\" already exists (created here: "
                            + m->sourcefile.string() + ":" + std::to_string(m->sourceline)
                            + ") cannot set again from " + here);
        return;
    }
    // A placeholder that getmessage left for an unset name blocks any later set.
    if (m && m->queried) {
        e.ss->runtime_error("message \"" + name.string() + "\" was queried before being set (queried here: "
                            + m->sourcefile.string() + ":" + std::to_string(m->sourceline)
                            + ") setting it now (" + here + ") would lead to inconsistent results");
        return;
    }
    if (!m) {
        e.ctx->messages().emplace_back();
        m = &e.ctx->messages().back();
        m->name = name;
    }
    // Bytes per element: 8 for strings and closures, 64 for a matrix of 16 floats, and 4 per
    // component otherwise. Example: a color[2] takes 4 * 3 * 2 = 24 bytes.
    size_t unit = (v.kind == Kind::String || v.kind == Kind::Closure) ? 8 : (v.kind == Kind::Matrix ? 64 : 4 * v.ncomp);
    size_t bytes = unit * v.elements();
    m->type = v.type;
    m->size = bytes;
    // The value is copied into the arena with 16-byte alignment, so later writes to the operand
    // leave the message unchanged.
    m->data = e.ctx->arena().alloc(bytes, 16);
    std::memcpy(m->data, e.heap + v.off, bytes);
    m->layer = e.layer;
    m->sourcefile = op.sourcefile;
    m->sourceline = op.sourceline;
}

static void op_getmessage(Exec& e, const Instr& in)
{
    // (r, [source,] name, value)
    int& result = *iptr(e, e.arg(in, 0));
    const Operand& v = e.arg(in, in.nargs - 1);
    ustring name = *sptr(e, e.arg(in, in.nargs - 2));
    // With an explicit source the renderer answers, and nothing is recorded in the context.
    if (in.nargs == 4) {
        ustring source = *sptr(e, e.arg(in, 1));
        zero_derivs(e, v);
        result = e.ss->renderer()->getmessage(e.sg, source, name, v.type.simple, e.heap + v.off, v.dstride != 0) ? 1 : 0;
        return;
    }
    const Opcode& op = source_op(e, in);
    Message* m = find_message(e, name);
    // A missing message leaves a queried placeholder holding this location, which later makes
    // setmessage fail; an existing placeholder returns 0 again and stays unchanged.
    if (!m || !m->data) {
        if (!m) {
            e.ctx->messages().emplace_back();
            m = &e.ctx->messages().back();
            m->name = name;
            m->queried = true;
            m->layer = e.layer;
            m->sourcefile = op.sourcefile;
            m->sourceline = op.sourceline;
        }
        result = 0;
        return;
    }
    // Closures match only closures; other types need the same base type, aggregate and array
    // length. A message set as a color therefore reads back as a point, since both are three
    // floats.
    bool same = m->type.closure == v.type.closure
                && (m->type.closure || (m->type.simple.basetype == v.type.simple.basetype
                                        && m->type.simple.aggregate == v.type.simple.aggregate
                                        && m->type.simple.arraylen == v.type.simple.arraylen));
    if (!same) {
        e.ss->runtime_error("type mismatch for message \"" + name.string() + "\" (created as "
                            + m->type.str() + " here: " + m->sourcefile.string() + ":"
                            + std::to_string(m->sourceline) + ") cannot fetch as " + v.type.str()
                            + " from " + op.sourcefile.string() + ":" + std::to_string(op.sourceline));
        result = 0;
        return;
    }
    // Copies the recorded size, then zeroes the derivatives, since messages carry values only.
    std::memcpy(e.heap + v.off, m->data, m->size);
    zero_derivs(e, v);
    result = 1;
}

// ---- textures ----

struct TexOutputs {
    // The operands to fill after the lookup, and the fallback RGBA used when the lookup fails.
    const Operand* alpha = nullptr;
    const Operand* errormessage = nullptr;
    float missing[4] = {0, 0, 0, 0};
    bool has_missing = false;
};

// The wrap modes by the names shaders give them; an unknown name is the
// default mode, as the texture system reads it.
static TextureOpt::Wrap wrap_mode(ustring name)
{
    static const std::pair<const char*, TextureOpt::Wrap> kModes[] = {
        {"default", TextureOpt::WrapDefault},     {"black", TextureOpt::WrapBlack},
        {"clamp", TextureOpt::WrapClamp},         {"periodic", TextureOpt::WrapPeriodic},
        {"mirror", TextureOpt::WrapMirror},       {"periodic_pow2", TextureOpt::WrapPeriodicPow2},
        {"periodic_sharedborder", TextureOpt::WrapPeriodicSharedBorder},
    };
    // Linear scan that compares the ustring with each literal.
    for (const auto& [text, mode] : kModes)
        if (name == text)
            return mode;
    return TextureOpt::WrapDefault;
}

static void parse_tex_options(Exec& e, const Instr& in, int first, TextureOpt& opt, TexOutputs& out)
{
    // Option pairs stop at the first name that is not a string. Unrecognised names are skipped,
    // and "width", "blur" and "wrap" set all three axes at once.
    for (int i = first; i + 1 < in.nargs; i += 2) {
        const Operand &k = e.arg(in, i), &v = e.arg(in, i + 1);
        if (k.kind != Kind::String)
            break;
        ustring key = *sptr(e, k);
        if (key == u_alpha) out.alpha = &v;
        else if (key == u_errormessage) out.errormessage = &v;
        else if (key == u_width) opt.swidth = opt.twidth = opt.rwidth = getf(e, v);
        else if (key == u_swidth) opt.swidth = getf(e, v);
        else if (key == u_twidth) opt.twidth = getf(e, v);
        else if (key == u_rwidth) opt.rwidth = getf(e, v);
        else if (key == u_blur) opt.sblur = opt.tblur = opt.rblur = getf(e, v);
        else if (key == u_sblur) opt.sblur = getf(e, v);
        else if (key == u_tblur) opt.tblur = getf(e, v);
        else if (key == u_rblur) opt.rblur = getf(e, v);
        else if (key == u_wrap) opt.swrap = opt.twrap = opt.rwrap = wrap_mode(*sptr(e, v));
        else if (key == u_swrap) opt.swrap = wrap_mode(*sptr(e, v));
        else if (key == u_twrap) opt.twrap = wrap_mode(*sptr(e, v));
        else if (key == u_rwrap) opt.rwrap = wrap_mode(*sptr(e, v));
        else if (key == u_firstchannel) opt.firstchannel = geti(e, v);
        else if (key == u_subimage) { if (v.kind == Kind::Int) opt.subimage = geti(e, v); else opt.subimagename = *sptr(e, v); }
        else if (key == u_fill) opt.fill = getf(e, v);
        else if (key == u_time) opt.time = getf(e, v);
        else if (key == u_interp) {
            // The language's names; the texture library's own spellings work too.
            ustring s = *sptr(e, v);
            // An unrecognised interpolation name keeps the current mode.
            if (s == ustring("closest"))
                opt.interpmode = OIIO::TextureOpt::InterpClosest;
            else if (s == ustring("linear") || s == ustring("bilinear"))
                opt.interpmode = OIIO::TextureOpt::InterpBilinear;
            else if (s == ustring("cubic") || s == ustring("bicubic"))
                opt.interpmode = OIIO::TextureOpt::InterpBicubic;
            else if (s == ustring("smartcubic") || s == ustring("smartbicubic"))
                opt.interpmode = OIIO::TextureOpt::InterpSmartBicubic;
        } else if (key == u_missingcolor) {
            // missingcolor supplies three channels and missingalpha the fourth; either one turns
            // on the fallback.
            for (int c = 0; c < 3; ++c)
                out.missing[c] = getf(e, v, c);
            out.has_missing = true;
        } else if (key == u_missingalpha) {
            out.missing[3] = getf(e, v);
            out.has_missing = true;
        }
    }
}

// Writes the lookup into the result, the optional alpha and the optional error message. Each
// channel's derivative follows the chain rule: dx = dres/ds * ds/dx + dres/dt * dt/dx.
static void finish_texture(Exec& e, const Instr& in, bool ok, int nch, const float* res, const float* dds,
                           const float* ddt, float dsdx, float dtdx, float dsdy, float dtdy,
                           const TexOutputs& out, ustring errmsg, const char* what)
{
    const Operand& r = e.arg(in, 0);
    int rch = r.ncomp;
    float buf[4];
    const float* vals = res;
    // On a failed lookup with a fallback, the missing values replace the lookup's output.
    if (!ok && out.has_missing) {
        for (int c = 0; c < 4; ++c)
            buf[c] = out.missing[c];
        vals = buf;
    }
    for (int c = 0; c < rch; ++c) {
        // The channel index is capped at nch - 1.
        float v = vals[std::min(c, nch - 1)];
        // A failed lookup gives zero derivatives, even when fallback values are used. texture3d
        // and environment pass zero arrays and zero screen derivatives, so their results also get
        // zero derivatives.
        float dx = ok ? dds[c] * dsdx + ddt[c] * dtdx : 0.0f;
        float dy = ok ? dds[c] * dsdy + ddt[c] * dtdy : 0.0f;
        setdf(e, r, c, DF(v, dx, dy));
    }
    if (out.alpha) {
        // A missing texture's alpha is "missingalpha" whatever the result's width.
        float a = !ok && out.has_missing ? out.missing[3] : (nch > rch ? vals[rch] : 1.0f);
        float dx = ok && nch > rch ? dds[rch] * dsdx + ddt[rch] * dtdx : 0.0f;
        float dy = ok && nch > rch ? dds[rch] * dsdy + ddt[rch] * dtdy : 0.0f;
        setdf(e, *out.alpha, 0, DF(a, dx, dy));
    }
    // With an errormessage operand, failures are reported only through it, and it is empty on
    // success. Without one, an error is raised unless a fallback was given.
    if (out.errormessage)
        *sptr(e, *out.errormessage) = ok ? ustring() : errmsg;
    else if (!ok && !out.has_missing)
        e.ss->runtime_error(std::string("[RendererServices::") + what + "] " + errmsg.string());
}

static void op_texture(Exec& e, const Instr& in)
{
    // (r, filename, s, t, [dsdx, dtdx, dsdy, dtdy,] options...)
    ustring file = *sptr(e, e.arg(in, 1));
    // By default, the screen derivatives of s and t come from their duals.
    DF s = getdf(e, e.arg(in, 2)), t = getdf(e, e.arg(in, 3));
    float dsdx = s.dx, dtdx = t.dx, dsdy = s.dy, dtdy = t.dy;
    int first = 4;
    // Explicit derivatives are four non-string operands after t; a string at 4 means the options
    // start there.
    if (in.nargs >= 8 && e.arg(in, 4).kind != Kind::String) {
        dsdx = getf(e, e.arg(in, 4));
        dtdx = getf(e, e.arg(in, 5));
        dsdy = getf(e, e.arg(in, 6));
        dtdy = getf(e, e.arg(in, 7));
        first = 8;
    }
    TextureOpt opt;
    TexOutputs out;
    parse_tex_options(e, in, first, opt, out);
    // One channel more than the result when alpha is requested, so alpha comes back from the same
    // lookup.
    int nch = e.arg(in, 0).ncomp + (out.alpha ? 1 : 0);
    float res[4] = {0, 0, 0, 0}, dds[4] = {0, 0, 0, 0}, ddt[4] = {0, 0, 0, 0};
    ustring err;
    bool ok = e.ss->renderer()->texture(file, opt, e.sg, s.val, t.val, dsdx, dtdx, dsdy, dtdy, nch, res, dds, ddt, &err);
    finish_texture(e, in, ok, nch, res, dds, ddt, dsdx, dtdx, dsdy, dtdy, out, err, "texture");
}

static void op_texture3d(Exec& e, const Instr& in)
{
    ustring file = *sptr(e, e.arg(in, 1));
    Dual3 p = getd3(e, e.arg(in, 2));
    TextureOpt opt;
    TexOutputs out;
    parse_tex_options(e, in, 3, opt, out);
    int nch = e.arg(in, 0).ncomp + (out.alpha ? 1 : 0);
    float res[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
    ustring err;
    // P's derivatives come from its dual. A zero vector and null derivative outputs are passed,
    // and finish_texture gets zero arrays.
    bool ok = e.ss->renderer()->texture3d(file, opt, e.sg, p.val, p.dx, p.dy, Vec3(0.0f), nch, res, nullptr, nullptr, nullptr, &err);
    finish_texture(e, in, ok, nch, res, d, d, 0, 0, 0, 0, out, err, "texture3d");
}

static void op_environment(Exec& e, const Instr& in)
{
    ustring file = *sptr(e, e.arg(in, 1));
    Dual3 R = getd3(e, e.arg(in, 2));
    int first = 3;
    Vec3 dRdx = R.dx, dRdy = R.dy;
    // A triple at argument 3 is taken as an explicit dRdx, with dRdy at 4, replacing the dual's
    // derivatives.
    if (in.nargs >= 5 && e.arg(in, 3).kind == Kind::Triple) {
        dRdx = getv(e, e.arg(in, 3));
        dRdy = getv(e, e.arg(in, 4));
        first = 5;
    }
    TextureOpt opt;
    TexOutputs out;
    parse_tex_options(e, in, first, opt, out);
    int nch = e.arg(in, 0).ncomp + (out.alpha ? 1 : 0);
    float res[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
    ustring err;
    bool ok = e.ss->renderer()->environment(file, opt, e.sg, R.val, dRdx, dRdy, nch, res, nullptr, nullptr, &err);
    finish_texture(e, in, ok, nch, res, d, d, 0, 0, 0, 0, out, err, "environment");
}

static void op_gettextureinfo(Exec& e, const Instr& in)
{
    // (r, filename, dataname, data) or (r, filename, s, t, dataname, data)
    ustring file = *sptr(e, e.arg(in, 1));
    // The data name and the data are always the last two operands; six or more arguments put s and
    // t at 2 and 3.
    ustring dataname = *sptr(e, e.arg(in, in.nargs - 2));
    const Operand& d = e.arg(in, in.nargs - 1);
    TypeDesc type = d.type.simple;
    RendererServices* rs = e.ss->renderer();
    bool ok = in.nargs >= 6
                  ? rs->get_texture_info(e.sg, file, getf(e, e.arg(in, 2)), getf(e, e.arg(in, 3)),
                                         0, dataname, type, e.heap + d.off)
                  : rs->get_texture_info(e.sg, file, 0, dataname, type, e.heap + d.off);
    *iptr(e, e.arg(in, 0)) = ok ? 1 : 0;
}

static void op_trace(Exec& e, const Instr& in)
{
    Dual3 P = getd3(e, e.arg(in, 1)), R = getd3(e, e.arg(in, 2));
    TraceOpt opt;
    // Name/value pairs after P and R; unknown names are ignored, so those options keep their
    // defaults.
    for (int i = 3; i + 1 < in.nargs; i += 2) {
        ustring key = *sptr(e, e.arg(in, i));
        const Operand& v = e.arg(in, i + 1);
        if (key == u_mindist) opt.mindist = getf(e, v);
        else if (key == u_maxdist) opt.maxdist = getf(e, v);
        else if (key == u_shade) opt.shade = geti(e, v) != 0;
        else if (key == u_traceset) opt.traceset = *sptr(e, v);
    }
    // The result is 1 when the renderer reports a hit.
    bool hit = e.ss->renderer()->trace(opt, e.sg, P.val, P.dx, P.dy, R.val, R.dx, R.dy);
    *iptr(e, e.arg(in, 0)) = hit ? 1 : 0;
}

// Only a minimum argument count is checked; each op reads its operands by position.
template<OpFn F, int N> static OpFn sel_n(const Operand*, int n) { return n >= N ? F : nullptr; }
static OpFn sel_getattribute(const Operand* a, int n)
{
    // Three to five arguments, with an integer result and a string at 1; op_getattribute decodes
    // the rest.
    if (n < 3 || n > 5 || a[0].kind != Kind::Int || a[1].kind != Kind::String)
        return nullptr;
    return op_getattribute;
}

void register_dict_ops();        // ops_dict.cpp
void register_pointcloud_ops();  // ops_pointcloud.cpp

void register_service_ops()
{
    // setmessage and trace are marked OpSideEffect; no op in this group is marked OpPure.
    add_op("getattribute", sel_getattribute, 0);
    add_op("raytype", sel_n<op_raytype, 2>, 0);
    add_op("backfacing", sel_n<op_backfacing, 1>, 0);
    add_op("surfacearea", sel_n<op_surfacearea, 1>, 0);
    add_op("isconnected", sel_n<op_isconnected, 2>, 0);
    add_op("isconstant", sel_n<op_isconstant, 2>, 0);
    add_op("setmessage", sel_n<op_setmessage, 2>, OpSideEffect);
    add_op("getmessage", sel_n<op_getmessage, 3>, 0);
    add_op("texture", sel_n<op_texture, 4>, 0);
    add_op("texture3d", sel_n<op_texture3d, 3>, 0);
    add_op("environment", sel_n<op_environment, 3>, 0);
    add_op("gettextureinfo", sel_n<op_gettextureinfo, 4>, 0);
    add_op("trace", sel_n<op_trace, 3>, OpSideEffect);
    // The point cloud and dictionary ops are registered as part of this group.
    register_pointcloud_ops();
    register_dict_ops();
}

}  // namespace OSL::pvt
