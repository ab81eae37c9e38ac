#include "shadinglang/runtime/group_derivs.h"

#include <algorithm>
#include <cstring>

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/noise.h"

namespace OSL::pvt {

namespace {

// Ops whose arguments' derivatives shape what they compute, whether or not
// their results carry derivatives: explicit derivatives and filter
// footprints, texture lookups (their filter widths) and traced rays (their
// differentials). Arguments from `first` on count.
struct FootprintOp {
    const char* op;
    int first;
};

const FootprintOp kFootprintOps[] = {
    {.op = "Dx", .first = 1},          {.op = "Dy", .first = 1},          {.op = "Dz", .first = 1},
    {.op = "filterwidth", .first = 1}, {.op = "area", .first = 1},        {.op = "calculatenormal", .first = 1},
    {.op = "aastep", .first = 1},      {.op = "texture", .first = 1},     {.op = "texture3d", .first = 1},
    {.op = "environment", .first = 1}, {.op = "trace", .first = 1},
};

// Noise named by a string: gabor noise filters itself by its coordinates'
// footprint, so unless the name is a constant naming another kind, the
// coordinates' derivatives are read.
bool noise_reads_footprint(const ExecGroup& g, const Instr& in, const std::string& op)
{
    static const char* const kNamedNoise[] = {"noise", "snoise", "pnoise", "psnoise", "genericnoise", "genericpnoise"};
    if (std::find_if(std::begin(kNamedNoise), std::end(kNamedNoise), [&](const char* n) { return op == n; })
        == std::end(kNamedNoise))
        return false;
    if (in.nargs < 2)
        return false;
    const Operand& name = g.operands[size_t(in.firstarg + 1)];
    if (name.kind != Kind::String)
        return false;
    if (!name.isconst || name.arraylen)
        return true;
    ustring n;
    std::memcpy(static_cast<void*>(&n), g.heap_template.data() + name.off, sizeof(n));
    zosl::stdlib::NoiseKind kind;
    return !zosl::stdlib::noiseKindFromName(n.string(), kind) || kind == zosl::stdlib::NoiseKind::Gabor;
}

// First argument whose derivatives the instruction reads for its own
// sake, or nargs if none.
int first_footprint_arg(const ExecGroup& g, const Instr& in, const std::string& op)
{
    for (const FootprintOp& f : kFootprintOps)
        if (op == f.op)
            return f.first;
    return noise_reads_footprint(g, in, op) ? 2 : in.nargs;
}

bool holds_derivs(const Operand& o) { return o.kind == Kind::Float || o.kind == Kind::Triple; }

class DerivReads {
public:
    explicit DerivReads(const ExecGroup& g) : m_g(g)
    {
        m_need.resize(g.layers.size());
        for (size_t l = 0; l < g.layers.size(); ++l)
            m_need[l].assign(g.layers[l].syms.size(), 0);
    }

    std::vector<std::vector<char>> solve()
    {
        seed();
        // Each pass carries needs one copy further back; a group's chains
        // are short, so this settles in a few passes.
        while (m_changed) {
            m_changed = false;
            for (const Instr& in : m_g.code)
                if (in.ctl == Ctl::Plain)
                    propagate(in);
            for (const ConnCopy& c : m_g.conns)
                if (m_need[size_t(c.dstlayer)][size_t(c.dst.sym)])
                    mark(c.srclayer, c.src.sym);
        }
        return std::move(m_need);
    }

private:
    const Opcode& source(const Instr& in) const { return m_g.layers[size_t(in.layer)].master->ops[size_t(in.srcop)]; }
    const Operand& arg(const Instr& in, int a) const { return m_g.operands[size_t(in.firstarg + a)]; }

    void mark(int layer, int sym)
    {
        if (sym < 0)
            return;
        char& n = m_need[size_t(layer)][size_t(sym)];
        if (!n && holds_derivs(m_g.layers[size_t(layer)].syms[size_t(sym)])) {
            n = 1;
            m_changed = true;
        }
    }

    // Derivatives read for their own sake, and those of the shader globals
    // that carry them: a layer may write P and a later one read its
    // derivatives, with no connection between them.
    void seed()
    {
        for (const Instr& in : m_g.code) {
            if (in.ctl != Ctl::Plain)
                continue;
            const Opcode& op = source(in);
            for (int a = first_footprint_arg(m_g, in, op.op.string()); a < in.nargs; ++a)
                if (op.argreads(a))
                    mark(in.layer, arg(in, a).sym);
        }
        for (size_t l = 0; l < m_g.layers.size(); ++l) {
            const LayerProgram& lp = m_g.layers[l];
            for (size_t s = 0; s < lp.syms.size(); ++s)
                if (lp.master->symbols[s].symtype == SymType::Global && lp.syms[s].dstride)
                    mark(int(l), int(s));
        }
        m_changed = true;
    }

    // A result whose derivatives are needed needs those of everything the
    // instruction read to compute it.
    void propagate(const Instr& in)
    {
        const Opcode& op = source(in);
        bool wanted = false;
        for (int a = 0; a < in.nargs && !wanted; ++a)
            wanted = op.argwrites(a) && arg(in, a).sym >= 0 && m_need[size_t(in.layer)][size_t(arg(in, a).sym)];
        if (!wanted)
            return;
        for (int a = 0; a < in.nargs; ++a)
            if (op.argreads(a))
                mark(in.layer, arg(in, a).sym);
    }

    const ExecGroup& m_g;
    std::vector<std::vector<char>> m_need;
    bool m_changed = false;
};

uint64_t align16(uint64_t x) { return (x + 15u) & ~uint64_t(15); }

// New storage for every layer's own symbols, in the same order, with
// derivatives only where `need` says; the shader globals keep their slots.
class HeapRelayout {
public:
    HeapRelayout(ExecGroup& g, const std::vector<std::vector<char>>& need) : m_g(g), m_need(need) {}

    void run()
    {
        if (m_g.layers.empty())
            return;
        std::vector<char> old = std::move(m_g.heap_template);
        uint64_t cursor = m_g.layers.front().heapbegin;
        m_moved.resize(m_g.layers.size());
        for (size_t l = 0; l < m_g.layers.size(); ++l)
            lay_out(l, cursor);
        m_g.heapsize = uint32_t(align16(cursor) + (old.size() - align16(m_old_end)));
        m_g.heap_template.assign(m_g.heapsize, 0);
        std::memcpy(m_g.heap_template.data(), old.data(), m_g.layers.front().heapbegin);
        copy_values(old);
        retarget_operands();
    }

private:
    struct Move {
        Operand from, to;
        bool moved = false;
    };

    void lay_out(size_t l, uint64_t& cursor)
    {
        LayerProgram& lp = m_g.layers[l];
        m_old_end = std::max<uint64_t>(m_old_end, lp.heapend);
        lp.heapbegin = uint32_t(cursor);
        m_moved[l].resize(lp.syms.size());
        for (size_t s = 0; s < lp.syms.size(); ++s) {
            Operand& o = lp.syms[s];
            if (lp.master->symbols[s].symtype == SymType::Global)
                continue;
            Move& mv = m_moved[l][s];
            mv.from = o;
            o.off = uint32_t(cursor);
            if (!m_need[l][s])
                o.dstride = 0;
            mv.to = o;
            mv.moved = true;
            cursor = align16(cursor + o.bytes());
        }
        lp.heapend = uint32_t(cursor);
    }

    void copy_values(const std::vector<char>& old)
    {
        for (const auto& layer : m_moved)
            for (const Move& mv : layer) {
                if (!mv.moved)
                    continue;
                uint32_t n = mv.to.value_bytes();
                std::memcpy(m_g.heap_template.data() + mv.to.off, old.data() + mv.from.off, n);
                if (mv.to.dstride) {
                    // Both blocks of derivatives follow the value.
                    std::memcpy(m_g.heap_template.data() + mv.to.off + n, old.data() + mv.from.off + n, 2 * n);
                }
            }
    }

    void retarget(Operand& o, int layer) const
    {
        if (o.sym < 0)
            return;
        const Move& mv = m_moved[size_t(layer)][size_t(o.sym)];
        if (mv.moved && o.off == mv.from.off) {
            o.off = mv.to.off;
            o.dstride = mv.to.dstride;
        }
    }

    void retarget_operands()
    {
        for (const Instr& in : m_g.code)
            for (int a = 0; a < in.nargs; ++a)
                retarget(m_g.operands[size_t(in.firstarg + a)], in.layer);
        for (ConnCopy& c : m_g.conns) {
            retarget(c.src, c.srclayer);
            retarget(c.dst, c.dstlayer);
        }
    }

    ExecGroup& m_g;
    const std::vector<std::vector<char>>& m_need;
    std::vector<std::vector<Move>> m_moved;
    uint64_t m_old_end = 0;
};

// Handlers were chosen for operands with derivatives; choose again for the
// storage the operands have now.
void reselect_handlers(ExecGroup& g)
{
    static const ustring u_isconnected("isconnected");
    for (Instr& in : g.code) {
        if (in.ctl != Ctl::Plain)
            continue;
        const Opcode& op = g.layers[size_t(in.layer)].master->ops[size_t(in.srcop)];
        if (op.op == u_isconnected)
            continue;  // answered when the group was built
        if (const OpSpec* spec = find_op(op.op))
            if (OpFn fn = spec->select(g.operands.data() + in.firstarg, in.nargs))
                in.fn = fn;
    }
}

}  // namespace

std::vector<std::vector<char>> find_derivative_reads(const ExecGroup& g) { return DerivReads(g).solve(); }

void drop_unread_derivatives(const ShadingSystemImpl& ss, ExecGroup& g)
{
    auto it = ss.extra_int_attribs.find("force_derivs");
    if (it != ss.extra_int_attribs.end() && it->second)
        return;
    std::vector<std::vector<char>> need = find_derivative_reads(g);
    HeapRelayout(g, need).run();
    reselect_handlers(g);
}

}  // namespace OSL::pvt
