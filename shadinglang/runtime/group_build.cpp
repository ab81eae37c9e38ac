// Completing a group: resolves connections, decides which layers run,
// lays every symbol out in one heap image (defaults and instance values
// filled in), decodes the instructions into typed handlers, and then
// specialises the result (see specialize.cpp).

#include <algorithm>
#include <cstring>

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/runtime/group_folding.h"

namespace OSL {

using namespace pvt;

namespace {

struct GlobalDef {
    const char* name;
    TypeDesc type;
    bool derivs;
};

const GlobalDef kGlobals[] = {
    {"P", TypePoint, true},       {"I", TypeVector, true},   {"N", TypeNormal, false},
    {"Ng", TypeNormal, false},    {"u", TypeFloat, true},    {"v", TypeFloat, true},
    {"dPdu", TypeVector, false},  {"dPdv", TypeVector, false}, {"time", TypeFloat, false},
    {"dtime", TypeFloat, false},  {"dPdtime", TypeVector, false}, {"Ps", TypePoint, true},
    {"Ci", TypeUnknown, false},
};

Kind kind_of(const TypeSpec& t)
{
    if (t.closure)
        return Kind::Closure;
    if (t.structure)
        return Kind::Struct;
    switch (t.simple.basetype) {
    case TypeDesc::INT: return Kind::Int;
    case TypeDesc::STRING: return Kind::String;
    default: break;
    }
    if (t.simple.aggregate == TypeDesc::MATRIX44)
        return Kind::Matrix;
    if (t.simple.aggregate == TypeDesc::VEC3)
        return Kind::Triple;
    return Kind::Float;
}

uint32_t align16(uint32_t x) { return (x + 15u) & ~15u; }

// Storage of one symbol: value block plus two derivative blocks for
// float-based types.
Operand make_operand(const TypeSpec& t, uint32_t& cursor, int sym, bool with_derivs)
{
    Operand o;
    o.type = t;
    o.kind = kind_of(t);
    o.sym = sym;
    o.arraylen = t.simple.arraylen > 0 ? t.simple.arraylen : 0;
    int elems = o.arraylen > 0 ? o.arraylen : 1;
    uint32_t size = 0;
    switch (o.kind) {
    case Kind::Int: o.ncomp = 1; size = 4 * elems; break;
    case Kind::Float: o.ncomp = 1; size = 4 * elems; break;
    case Kind::Triple: o.ncomp = 3; size = 12 * elems; break;
    case Kind::Matrix: o.ncomp = 16; size = 64 * elems; break;
    case Kind::String: o.ncomp = 1; size = 8 * elems; break;
    case Kind::Closure: o.ncomp = 1; size = 8 * elems; break;
    case Kind::Struct: o.ncomp = 0; size = 0; break;
    }
    o.off = cursor;
    if (with_derivs && (o.kind == Kind::Float || o.kind == Kind::Triple)) {
        o.dstride = uint32_t(o.ncomp * elems);
        size *= 3;
    }
    cursor = align16(cursor + size);
    return o;
}

// Splits "name[2]" into name and component, "name" gives -1.
void split_component(ustring full, ustring& name, int& comp)
{
    std::string s = full.string();
    comp = -1;
    size_t lb = s.find('[');
    if (lb != std::string::npos && s.back() == ']') {
        comp = std::atoi(s.c_str() + lb + 1);
        s = s.substr(0, lb);
    }
    name = ustring(s);
}

void write_default(ExecGroup& g, const Operand& o, const Symbol& s)
{
    char* base = g.heap_template.data() + o.off;
    int elems = o.elements();
    switch (o.kind) {
    case Kind::Int:
        for (int k = 0; k < elems && k < int(s.idefault.size()); ++k)
            reinterpret_cast<int*>(base)[k] = s.idefault[k];
        break;
    case Kind::Float:
    case Kind::Triple:
    case Kind::Matrix: {
        int n = elems * o.ncomp;
        float* f = reinterpret_cast<float*>(base);
        if (!s.fdefault.empty()) {
            for (int i = 0; i < n; ++i)
                f[i] = s.fdefault[std::min<size_t>(i, s.fdefault.size() - 1)];
            // A single value for a matrix means a scaled identity.
            if (o.kind == Kind::Matrix && s.fdefault.size() == 1)
                for (int i = 0; i < 16; ++i)
                    f[i] = (i % 5 == 0) ? s.fdefault[0] : 0.0f;
            // Fewer values than elements: the rest repeats the last element.
            if (s.fdefault.size() < size_t(n) && s.fdefault.size() >= size_t(o.ncomp) && o.kind != Kind::Matrix) {
                size_t given = s.fdefault.size() / o.ncomp;
                for (int k = int(given); k < elems; ++k)
                    for (int c = 0; c < o.ncomp; ++c)
                        f[k * o.ncomp + c] = 0.0f;
            }
        } else if (!s.idefault.empty()) {
            for (int i = 0; i < n; ++i)
                f[i] = float(s.idefault[std::min<size_t>(i, s.idefault.size() - 1)]);
        }
        break;
    }
    case Kind::String:
        for (int k = 0; k < elems; ++k)
            reinterpret_cast<ustring*>(base)[k] = k < int(s.sdefault.size()) ? s.sdefault[k] : ustring();
        break;
    default: break;
    }
}

void write_instance_value(ExecGroup& g, const Operand& o, const InstanceValue& iv)
{
    char* base = g.heap_template.data() + o.off;
    int elems = o.elements();
    TypeDesc t = iv.type;
    size_t nvals = iv.data.size() / std::max<size_t>(1, t.basesize());
    switch (o.kind) {
    case Kind::Int:
        for (int k = 0; k < elems && k < int(nvals); ++k)
            reinterpret_cast<int*>(base)[k] = t.basetype == TypeDesc::INT
                                                  ? reinterpret_cast<const int*>(iv.data.data())[k]
                                                  : int(reinterpret_cast<const float*>(iv.data.data())[k]);
        break;
    case Kind::Float:
    case Kind::Triple:
    case Kind::Matrix: {
        int n = elems * o.ncomp;
        float* f = reinterpret_cast<float*>(base);
        for (int i = 0; i < n && nvals; ++i) {
            size_t j = std::min<size_t>(i, nvals - 1);
            if (nvals == 1 && o.kind == Kind::Matrix)
                f[i] = (i % 5 == 0) ? 1.0f : 0.0f;
            f[i] = (t.basetype == TypeDesc::INT) ? float(reinterpret_cast<const int*>(iv.data.data())[j])
                                                  : reinterpret_cast<const float*>(iv.data.data())[j];
            if (nvals == 1 && o.kind == Kind::Matrix && i % 5 != 0)
                f[i] = 0.0f;
        }
        break;
    }
    case Kind::String:
        for (int k = 0; k < elems && k < int(nvals); ++k)
            reinterpret_cast<ustring*>(base)[k] = reinterpret_cast<const ustring*>(iv.data.data())[k];
        break;
    default: break;
    }
}

}  // namespace

bool ShadingSystemImpl::end_group(ShaderGroup& group)
{
    auto eg = std::make_unique<ExecGroup>();
    ExecGroup& g = *eg;
    int nlayers = int(group.layers.size());
    g.layers.resize(nlayers);

    // Heap: shared globals first.
    uint32_t cursor = 0;
    for (const GlobalDef& gd : kGlobals) {
        TypeSpec t;
        if (std::string(gd.name) == "Ci")
            t.closure = true;
        else
            t.simple = gd.type;
        ExecGroup::GlobalSlot slot;
        slot.name = ustring(gd.name);
        slot.op = make_operand(t, cursor, -1, true);
        g.globals.push_back(slot);
    }
    auto global_slot = [&](ustring n) -> const Operand* {
        for (auto& s : g.globals)
            if (s.name == n)
                return &s.op;
        return nullptr;
    };

    // Layers that run unconditionally.
    std::vector<char> entry(nlayers, 0);
    if (!group.entry_layers.empty()) {
        for (ustring n : group.entry_layers) {
            int l = group.find_layer(n);
            if (l >= 0)
                entry[l] = 1;
            else
                error("Group \"" + group.name.string() + "\": entry layer \"" + n.string() + "\" not found");
        }
    } else if (nlayers) {
        entry[nlayers - 1] = 1;
        // Layers that write globals run only when something needs them,
        // unless "lazyglobals" is off.
        auto lg = extra_int_attribs.find("lazyglobals");
        bool lazyglobals = lg == extra_int_attribs.end() || lg->second != 0;
        for (int l = 0; l < nlayers; ++l) {
            const ShaderMaster& m = *group.layers[l].master;
            for (const Symbol& s : m.symbols)
                if (!lazyglobals && s.symtype == SymType::Global && s.everwritten())
                    entry[l] = 1;
            for (ustring ro : group.renderer_outputs) {
                std::string r = ro.string();
                size_t dot = r.find('.');
                if (dot != std::string::npos) {
                    if (group.find_layer(ustring(r.substr(0, dot))) == l)
                        entry[l] = 1;
                } else if (m.find_symbol(ro) >= 0 && m.symbols[m.find_symbol(ro)].symtype == SymType::OutputParam) {
                    entry[l] = 1;
                }
            }
        }
    }

    // Connections, expanded field by field for structs.
    struct Conn { int src, dst, srcsym, dstsym, srccomp, dstcomp; };
    std::vector<Conn> conns;
    for (const ConnectionDecl& cd : group.connections) {
        const ShaderMaster& sm = *group.layers[cd.srclayer].master;
        const ShaderMaster& dm = *group.layers[cd.dstlayer].master;
        ustring sn, dn;
        int sc, dc;
        split_component(cd.srcparam, sn, sc);
        split_component(cd.dstparam, dn, dc);
        int ss = sm.find_symbol(sn), ds = dm.find_symbol(dn);
        if (ss < 0 || ds < 0)
            continue;
        const Symbol &ssym = sm.symbols[ss], &dsym = dm.symbols[ds];
        if (ssym.type.structure && dsym.type.structure) {
            for (size_t f = 0; f < ssym.fields.size() && f < dsym.fields.size(); ++f)
                if (ssym.fields[f] >= 0 && dsym.fields[f] >= 0)
                    conns.push_back({cd.srclayer, cd.dstlayer, ssym.fields[f], dsym.fields[f], -1, -1});
        } else {
            conns.push_back({cd.srclayer, cd.dstlayer, ss, ds, sc, dc});
        }
    }

    // Layers in use: the entries and, transitively, what feeds them.
    std::vector<char> used = entry;
    for (int l = nlayers - 1; l >= 0; --l)
        if (used[l])
            for (const Conn& c : conns)
                if (c.dst == l)
                    used[c.src] = 1;
    // A second pass catches chains that point forward in declaration order.
    for (int pass = 0; pass < nlayers; ++pass)
        for (const Conn& c : conns)
            if (used[c.dst])
                used[c.src] = 1;

    // Symbol layout per layer.
    for (int l = 0; l < nlayers; ++l) {
        LayerProgram& lp = g.layers[l];
        const LayerDecl& ld = group.layers[l];
        lp.master = ld.master;
        lp.name = ld.layername;
        lp.index = l;
        lp.used = used[l] != 0;
        lp.unconditional = entry[l] != 0;
        lp.heapbegin = cursor;
        const ShaderMaster& m = *ld.master;
        lp.syms.resize(m.symbols.size());
        for (size_t i = 0; i < m.symbols.size(); ++i) {
            const Symbol& s = m.symbols[i];
            TypeSpec t = s.type;
            if (t.is_unsized_array()) {
                int n = 0;
                for (const Conn& c : conns)
                    if (c.dst == l && c.dstsym == int(i) && c.srccomp < 0)
                        n = std::max(n, g.layers[c.src].syms[c.srcsym].arraylen);
                for (const InstanceValue& iv : ld.values)
                    if (iv.name == s.name)
                        n = std::max(1, int(iv.type.arraylen > 0 ? iv.type.arraylen : 1));
                if (!n) {
                    int per = std::max(1, t.components());
                    size_t nd = t.is_string() ? s.sdefault.size() : (t.is_int() ? s.idefault.size() : s.fdefault.size());
                    n = std::max<int>(1, int(nd / per));
                }
                t.simple.arraylen = n;
            }
            if (s.symtype == SymType::Global) {
                if (const Operand* gs = global_slot(s.name)) {
                    lp.syms[i] = *gs;
                    lp.syms[i].sym = int(i);
                    lp.syms[i].type = t;
                    continue;
                }
            }
            lp.syms[i] = make_operand(t, cursor, int(i), true);
        }
        lp.heapend = cursor;
    }
    g.heapsize = align16(cursor) + 64;  // slack for a matrix read past a short operand
    g.heap_template.assign(g.heapsize, 0);

    // Defaults and instance values.
    std::vector<std::vector<char>> connected(nlayers);
    for (int l = 0; l < nlayers; ++l)
        connected[l].assign(g.layers[l].syms.size(), 0);
    for (const Conn& c : conns)
        connected[c.dst][c.dstsym] = 1;
    for (int l = 0; l < nlayers; ++l) {
        LayerProgram& lp = g.layers[l];
        const LayerDecl& ld = group.layers[l];
        const ShaderMaster& m = *ld.master;
        for (size_t i = 0; i < m.symbols.size(); ++i) {
            const Symbol& s = m.symbols[i];
            const Operand& o = lp.syms[i];
            if (s.symtype == SymType::Global || o.kind == Kind::Struct)
                continue;
            if (s.symtype == SymType::Local || s.symtype == SymType::Temp) {
                if (o.kind == Kind::String)
                    for (int k = 0; k < o.elements(); ++k)
                        reinterpret_cast<ustring*>(g.heap_template.data() + o.off)[k] = ustring();
                continue;
            }
            const InstanceValue* iv = nullptr;
            if (s.is_param())
                for (const InstanceValue& v : ld.values)
                    if (v.name == s.name)
                        iv = &v;
            if (iv)
                write_instance_value(g, o, *iv);
            else
                write_default(g, o, s);
            if (s.is_param() && !iv && !connected[l][i] && s.initend > s.initbegin)
                lp.inits.push_back({int(i), s.initbegin, s.initend});
            bool lockgeom = iv ? (iv->lockgeom && s.lockgeom) : (s.lockgeom && lockgeom_default);
            if (s.is_param() && !lockgeom && !connected[l][i])
                lp.userdata.push_back(int(i));
        }
    }

    // Connection copies.
    for (const Conn& c : conns) {
        ConnCopy cc;
        cc.srclayer = c.src;
        cc.dstlayer = c.dst;
        cc.src = g.layers[c.src].syms[c.srcsym];
        cc.dst = g.layers[c.dst].syms[c.dstsym];
        cc.srccomp = c.srccomp;
        cc.dstcomp = c.dstcomp;
        g.layers[c.dst].incoming.push_back(int(g.conns.size()));
        g.conns.push_back(cc);
    }

    // Decode instructions of the layers in use.
    bool ok = true;
    for (int l = 0; l < nlayers; ++l) {
        LayerProgram& lp = g.layers[l];
        if (!lp.used)
            continue;
        const ShaderMaster& m = *lp.master;
        int base = int(g.code.size());
        for (size_t pc = 0; pc < m.ops.size(); ++pc) {
            const Opcode& op = m.ops[pc];
            const OpSpec* spec = find_op(op.op);
            Instr in;
            in.layer = l;
            in.srcop = int(pc);
            in.ctl = spec->ctl;
            in.nargs = uint16_t(op.nargs);
            in.firstarg = int(g.operands.size());
            for (int j = 0; j < 4; ++j)
                in.jump[j] = op.jump[j] >= 0 ? op.jump[j] + base : -1;
            for (int a = 0; a < op.nargs; ++a)
                g.operands.push_back(lp.syms[m.args[op.firstarg + a]]);
            // Connected inputs this op reads are fetched before it runs.
            int usebegin = int(g.intlists.size());
            for (int a = 0; a < op.nargs; ++a) {
                int s = m.args[op.firstarg + a];
                if (!connected[l][s] || !op.argreads(a))
                    continue;
                for (int ci : lp.incoming) {
                    const Conn& c = conns[ci];
                    if (c.dstsym == s
                        && std::find(g.intlists.begin() + usebegin, g.intlists.end(), ci) == g.intlists.end())
                        g.intlists.push_back(ci);
                }
            }
            in.usebegin = usebegin;
            in.nuse = uint16_t(g.intlists.size() - usebegin);
            if (in.ctl == Ctl::Plain) {
                in.fn = spec->select(g.operands.data() + in.firstarg, in.nargs);
                if (!in.fn) {
                    error("Layer \"" + lp.name.string() + "\" (shader " + m.name.string()
                          + "): instruction " + std::to_string(pc) + " \"" + op.op.string()
                          + "\" cannot take arguments of these types");
                    in.ctl = Ctl::Nop;
                    ok = false;
                }
            }
            g.code.push_back(in);
        }
        for (ParamInit& pi : lp.inits) {
            pi.initbegin += base;
            pi.initend += base;
        }
        lp.mainbegin = m.maincodebegin + base;
        lp.mainend = m.maincodeend + base;
    }
    for (int l = 0; l < nlayers; ++l)
        if (g.layers[l].used && g.layers[l].unconditional)
            g.entry_layers.push_back(l);

    specialize(*this, group, g);
    group.exec = std::move(eg);
    group.complete = true;
    return ok;
}

}  // namespace OSL
