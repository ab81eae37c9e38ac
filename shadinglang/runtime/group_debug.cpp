// The check a group can be built with under "debug_uninit": local values
// start as markers, and an instruction that reads a marker is reported.
// Checked instructions go through a wrapper that finds the real handler by
// the instruction's position, so unchecked groups pay nothing.

#include "shadinglang/runtime/group_debug.h"

#include <climits>
#include <algorithm>
#include <cmath>

#include "shadinglang/runtime/exec.h"

namespace OSL::pvt {

namespace {

const ustring kUninitString("!!!uninitialized!!!");

// A local of an inner scope as it was written ("___12_A" is "A").
std::string source_name(const Symbol& s)
{
    const std::string& n = s.name.string();
    if (n.compare(0, 3, "___") != 0)
        return n;
    size_t us = n.find('_', 3);
    if (us == std::string::npos || us == 3 || n.find_first_not_of("0123456789", 3) != us)
        return n;
    return n.substr(us + 1);
}

bool is_local(const Symbol& s) { return s.symtype == SymType::Local || s.symtype == SymType::Temp; }

// Element (or component) an access instruction reads, -1 for the whole value.
int element_read(Exec& e, const Instr& in, const CheckedOp& c, const Operand& o)
{
    switch (c.access) {
    case CheckedOp::Element: {
        int i = geti(e, e.arg(in, 2));
        return std::clamp(i, 0, o.elements() - 1);
    }
    case CheckedOp::Component: return std::clamp(geti(e, e.arg(in, 2)), 0, 2);
    case CheckedOp::MatrixEntry:
        return std::clamp(geti(e, e.arg(in, 2)), 0, 3) * 4 + std::clamp(geti(e, e.arg(in, 3)), 0, 3);
    case CheckedOp::Whole: break;
    }
    return -1;
}

// True if the value (or the part read) still holds a marker; the marked
// values are then cleared, so later instructions see 0 or "" and one
// mistake is reported once.
bool holds_marker(Exec& e, const Operand& o, int only)
{
    bool found = false;
    int per = o.kind == Kind::Int || o.kind == Kind::String ? 1 : o.ncomp;
    int n = o.elements() * per;
    int begin = only >= 0 ? only : 0, end = only >= 0 ? only + 1 : n;
    // Elements of an array hold `per` values; a component index counts values.
    if (only >= 0 && o.arraylen > 0) {
        begin = only * per;
        end = begin + per;
    }
    for (int k = begin; k < end && k < n; ++k) {
        switch (o.kind) {
        case Kind::Int:
            if (iptr(e, o)[k] == INT_MIN) {
                iptr(e, o)[k] = 0;
                found = true;
            }
            break;
        case Kind::Float:
        case Kind::Triple:
        case Kind::Matrix:
            if (std::isnan(fptr(e, o)[k])) {
                fptr(e, o)[k] = 0.0f;
                found = true;
            }
            break;
        case Kind::String:
            if (sptr(e, o)[k] == kUninitString) {
                sptr(e, o)[k] = ustring();
                found = true;
            }
            break;
        default: return false;
        }
    }
    return found;
}

void check_uninit(Exec& e, const Instr& in, const CheckedOp& c)
{
    const LayerProgram& lp = e.lp();
    const ShaderMaster& m = *lp.master;
    const Opcode& op = m.ops[in.srcop];
    for (int a = 0; a < in.nargs; ++a) {
        const Symbol& s = m.symbols[m.args[op.firstarg + a]];
        if (!op.argreads(a) || !is_local(s))
            continue;
        const Operand& o = e.arg(in, a);
        if (!holds_marker(e, o, a == 1 ? element_read(e, in, c, o) : -1))
            continue;
        e.ss->runtime_error("Detected possible use of uninitialized value in " + o.type.str() + " " + source_name(s)
                            + " at " + source_location(e, in) + " (group " + e.group->name.string() + ", layer "
                            + std::to_string(lp.index) + " " + lp.name.string() + ", shader " + m.name.string()
                            + ", op " + std::to_string(in.srcop) + " '" + op.op.string() + "', arg "
                            + std::to_string(a) + ")");
    }
}

void op_checked(Exec& e, const Instr& in)
{
    const CheckedOp& c = e.group->checked_ops[&in - e.grp->code.data()];
    check_uninit(e, in, c);
    c.fn(e, in);
}

CheckedOp::Access access_of(ustring op)
{
    if (op == "aref")
        return CheckedOp::Element;
    if (op == "compref")
        return CheckedOp::Component;
    if (op == "mxcompref")
        return CheckedOp::MatrixEntry;
    return CheckedOp::Whole;
}

}  // namespace

void fill_uninit_markers(ExecGroup& g, const LayerProgram& lp)
{
    const ShaderMaster& m = *lp.master;
    for (size_t i = 0; i < m.symbols.size(); ++i) {
        if (!is_local(m.symbols[i]))
            continue;
        const Operand& o = lp.syms[i];
        char* base = g.heap_template.data() + o.off;
        int n = o.elements() * (o.kind == Kind::Int || o.kind == Kind::String ? 1 : o.ncomp);
        for (int k = 0; k < n; ++k) {
            switch (o.kind) {
            case Kind::Int: reinterpret_cast<int*>(base)[k] = INT_MIN; break;
            case Kind::Float:
            case Kind::Triple:
            case Kind::Matrix: reinterpret_cast<float*>(base)[k] = std::nanf(""); break;
            case Kind::String: reinterpret_cast<ustring*>(base)[k] = kUninitString; break;
            default: break;
            }
        }
    }
}

void add_debug_checks(ShaderGroup& group, ExecGroup& g)
{
    group.checked_ops.assign(g.code.size(), CheckedOp());
    for (size_t pc = 0; pc < g.code.size(); ++pc) {
        Instr& in = g.code[pc];
        if (in.ctl != Ctl::Plain || !in.fn)
            continue;
        const Opcode& op = g.layers[in.layer].master->ops[in.srcop];
        group.checked_ops[pc] = CheckedOp{in.fn, access_of(op.op)};
        in.fn = op_checked;
    }
}

}  // namespace OSL::pvt
