// The "debug_uninit" option: locals and temporaries start each run holding
// recognisable garbage (NaN, the smallest int, a marker string), and every
// instruction checks what it is about to read. Element and component reads
// check only the element they read, so a partly filled array is fine as long
// as the shader reads what it filled. A value found uninitialised is reported
// and then cleared, so one mistake gives one message.

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <limits>

#include "shadinglang/runtime/debug_uninit.h"

namespace OSL::pvt {

static const ustring u_uninit("!!!uninitialized!!!"), u_aref("aref"), u_compref("compref"),
    u_mxcompref("mxcompref");

static bool checked_symbol(const Symbol& s)
{
    return s.symtype == SymType::Local || s.symtype == SymType::Temp;
}

void poison_uninitialized(Exec& e, int layer)
{
    const LayerProgram& lp = e.grp->layers[layer];
    for (const Operand& o : lp.syms) {
        if (o.sym < 0 || o.isconst || !checked_symbol(lp.master->symbols[o.sym]))
            continue;  // values folded into constants are set once, not per run
        int n = o.ncomp * o.elements();
        switch (o.kind) {
        case Kind::Float: case Kind::Triple: case Kind::Matrix:
            std::fill_n(fptr(e, o), n, std::numeric_limits<float>::quiet_NaN());
            break;
        case Kind::Int: std::fill_n(iptr(e, o), n, INT_MIN); break;
        case Kind::String: std::fill_n(sptr(e, o), n, u_uninit); break;
        default: break;
        }
    }
}

// Checks values [first, first + count) of an operand; clears the
// uninitialised ones and tells whether there were any.
static bool check_values(Exec& e, const Operand& o, int first, int count)
{
    bool found = false;
    for (int i = first; i < first + count; ++i) {
        if (o.kind == Kind::Int) {
            if (iptr(e, o)[i] == INT_MIN) {
                iptr(e, o)[i] = 0;
                found = true;
            }
        } else if (o.kind == Kind::String) {
            if (sptr(e, o)[i] == u_uninit) {
                sptr(e, o)[i] = ustring();
                found = true;
            }
        } else if (std::isnan(fptr(e, o)[i])) {
            fptr(e, o)[i] = 0.0f;
            found = true;
        }
    }
    return found;
}

// Locals of inner scopes are renamed "___<n>_name" in object code; messages
// use the name the shader's author wrote.
static std::string unmangled(const std::string& name)
{
    if (name.compare(0, 3, "___") != 0)
        return name;
    size_t i = 3;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
        ++i;
    return i > 3 && i + 1 < name.size() && name[i] == '_' ? name.substr(i + 1) : name;
}

static int clamped(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// The values argument `a` of `in` reads: one element or component for the
// indexed reads, everything otherwise.
static bool check_read(Exec& e, const Instr& in, const Opcode& op, int a)
{
    const Operand& o = e.arg(in, a);
    int total = o.ncomp * o.elements();
    if (a == 1 && op.op == u_aref && in.nargs == 3) {
        int k = clamped(geti(e, e.arg(in, 2)), o.elements());
        return check_values(e, o, k * o.ncomp, o.ncomp);
    }
    if (a == 1 && op.op == u_compref && in.nargs == 3)
        return check_values(e, o, clamped(geti(e, e.arg(in, 2)), 3), 1);
    if (a == 1 && op.op == u_mxcompref && in.nargs == 4)
        return check_values(e, o, clamped(geti(e, e.arg(in, 2)), 4) * 4 + clamped(geti(e, e.arg(in, 3)), 4), 1);
    return check_values(e, o, 0, total);
}

void check_uninitialized(Exec& e, const Instr& in)
{
    const Opcode& op = source_op(e, in);
    const ShaderMaster& m = *e.grp->layers[in.layer].master;
    for (int a = 0; a < in.nargs; ++a) {
        const Operand& o = e.arg(in, a);
        if (!op.argreads(a) || o.sym < 0 || o.isconst || !checked_symbol(m.symbols[o.sym]))
            continue;
        if (o.kind == Kind::Closure || o.kind == Kind::Struct || !check_read(e, in, op, a))
            continue;
        const Symbol& s = m.symbols[o.sym];
        int opnum = in.srcop + (in.srcop >= m.maincodebegin ? e.grp->layers[in.layer].opnum_shift : 0);
        std::string where = layer_description(e);
        where.pop_back();  // the closing parenthesis; the op follows
        e.ss->runtime_error("Detected possible use of uninitialized value in " + s.type.str() + " "
                            + unmangled(s.name.string()) + " at " + source_location(e, in) + " " + where + ", op "
                            + std::to_string(opnum) + " '" + op.op.string() + "', arg "
                            + std::to_string(a) + ")");
    }
}

}  // namespace OSL::pvt
