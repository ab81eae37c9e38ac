// Completing a group: resolves connections, decides which layers run,
// lays every symbol out in one heap image (defaults and instance values
// filled in), decodes the instructions into typed handlers, and then
// specialises the result (see specialize.cpp).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/runtime/group_debug.h"
#include "shadinglang/runtime/group_derivs.h"
#include "shadinglang/runtime/group_folding.h"

namespace OSL {

using namespace pvt;

namespace {

// A shader global: its type and where the ShaderGlobals hold its value and,
// for the globals that carry them, its derivatives.
struct GlobalDef {
    const char* name;
    TypeDesc type;
    int value, dx = -1, dy = -1;
    bool stored = false;  // the shaders may change it for the renderer
};

#define ZOSL_SG(field) int(offsetof(ShaderGlobals, field))
const GlobalDef kGlobals[] = {
    {.name = "P", .type = TypePoint, .value = ZOSL_SG(P), .dx = ZOSL_SG(dPdx), .dy = ZOSL_SG(dPdy), .stored = true},
    {.name = "I", .type = TypeVector, .value = ZOSL_SG(I), .dx = ZOSL_SG(dIdx), .dy = ZOSL_SG(dIdy)},
    {.name = "N", .type = TypeNormal, .value = ZOSL_SG(N), .stored = true},
    {.name = "Ng", .type = TypeNormal, .value = ZOSL_SG(Ng)},
    {.name = "u", .type = TypeFloat, .value = ZOSL_SG(u), .dx = ZOSL_SG(dudx), .dy = ZOSL_SG(dudy)},
    {.name = "v", .type = TypeFloat, .value = ZOSL_SG(v), .dx = ZOSL_SG(dvdx), .dy = ZOSL_SG(dvdy)},
    {.name = "dPdu", .type = TypeVector, .value = ZOSL_SG(dPdu)},
    {.name = "dPdv", .type = TypeVector, .value = ZOSL_SG(dPdv)},
    {.name = "time", .type = TypeFloat, .value = ZOSL_SG(time)},
    {.name = "dtime", .type = TypeFloat, .value = ZOSL_SG(dtime)},
    {.name = "dPdtime", .type = TypeVector, .value = ZOSL_SG(dPdtime)},
    {.name = "Ps", .type = TypePoint, .value = ZOSL_SG(Ps), .dx = ZOSL_SG(dPsdx), .dy = ZOSL_SG(dPsdy)},
    {.name = "Ci", .type = TypeUnknown, .value = ZOSL_SG(Ci), .stored = true},
};
#undef ZOSL_SG

Kind kind_of(const oso::Type& t)
{
    if (t.isClosureBased())
        return Kind::Closure;
    if (t.isStructBased())
        return Kind::Struct;
    const oso::Type e = t.element();
    if (e.isInt())
        return Kind::Int;
    if (e.isString())
        return Kind::String;
    if (e.isMatrix())
        return Kind::Matrix;
    if (e.isTriple())
        return Kind::Triple;
    return Kind::Float;
}


// Storage of one symbol: value block plus two derivative blocks for
// float-based types.
// Storage of one shading point, all layers together: every context holds a
// copy, so a symbol that does not fit is an error of the group, not an
// allocation that fails (or an offset that wraps).
constexpr uint64_t kMaxHeapBytes = uint64_t(1) << 28;

uint64_t align16(uint64_t x) { return (x + 15u) & ~uint64_t(15); }

Operand make_operand(const oso::Type& t, uint64_t& cursor, int sym, bool with_derivs)
{
    Operand o;
    o.type = t;
    o.kind = kind_of(t);
    o.sym = sym;
    o.arraylen = t.simple.arraylen > 0 ? t.simple.arraylen : 0;
    // In 64 bits: a declared array of two billion elements must come out too
    // large rather than wrap.
    const uint64_t elems = o.arraylen > 0 ? uint64_t(o.arraylen) : 1;
    uint64_t size = 0;
    switch (o.kind) {
    case Kind::Int: o.ncomp = 1; size = 4 * elems; break;
    case Kind::Float: o.ncomp = 1; size = 4 * elems; break;
    case Kind::Triple: o.ncomp = 3; size = 12 * elems; break;
    case Kind::Matrix: o.ncomp = 16; size = 64 * elems; break;
    case Kind::String: o.ncomp = 1; size = 8 * elems; break;
    case Kind::Closure: o.ncomp = 1; size = 8 * elems; break;
    case Kind::Struct: o.ncomp = 0; size = 0; break;
    }
    o.off = uint32_t(std::min(cursor, kMaxHeapBytes));
    if (with_derivs && (o.kind == Kind::Float || o.kind == Kind::Triple)) {
        o.dstride = uint32_t(o.ncomp * elems);
        size *= 3;
    }
    cursor = align16(cursor + size);
    return o;
}

// What each layer restores before it runs: its symbols' storage minus the
// constants (the context's heap keeps those from the template).
void plan_heap_resets(ExecGroup& g)
{
    for (LayerProgram& lp : g.layers) {
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        for (const Operand& o : lp.syms)
            if (!o.isconst && o.off >= lp.heapbegin && o.off < lp.heapend && o.bytes())
                spans.emplace_back(o.off, o.off + o.bytes());
        std::sort(spans.begin(), spans.end());
        lp.resets.clear();
        for (const auto& sp : spans) {
            // Alignment gaps under 16 bytes are cheaper copied than skipped.
            if (!lp.resets.empty() && sp.first <= lp.resets.back().second + 16)
                lp.resets.back().second = std::max(lp.resets.back().second, sp.second);
            else
                lp.resets.push_back(sp);
        }
    }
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

// isconnected() is a fact of the group, decided when it is built.
void op_isconnected_fixed(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = in.aux; }

bool is_renderer_output(const ShaderGroup& group, int layer, ustring name)
{
    for (ustring ro : group.renderer_outputs) {
        std::string r = ro.string();
        size_t dot = r.find('.');
        if (dot == std::string::npos ? ro == name
                                     : (r.substr(dot + 1) == name.string()
                                        && group.find_layer(ustring(r.substr(0, dot))) == layer))
            return true;
    }
    return false;
}

// The order shader globals are listed in, with the ops that read a global
// without naming it as an operand.
const char* const kGlobalOrder[] = {"P", "dPdz", "I", "N", "Ng", "u", "v", "dPdu", "dPdv", "time", "dtime",
                                    "dPdtime", "Ps", "renderstate", "tracedata", "objdata", "object2common",
                                    "shader2common", "Ci", "surfacearea", "raytype", "flipHandedness",
                                    "backfacing"};
const char* implicit_global(ustring op)
{
    if (op == "backfacing") return "backfacing";
    if (op == "calculatenormal") return "flipHandedness";
    if (op == "surfacearea") return "surfacearea";
    if (op == "raytype") return "raytype";
    return nullptr;
}

constexpr char kWritesGlobals = 2, kMayError = 4;

// Layers that became entries only because they write globals or call
// error(): those whose folded code no longer does either are run only on
// demand again, and what fed only them is dropped.
void drop_needless_entries(ExecGroup& g, const std::vector<char>& entry)
{
    int nlayers = int(g.layers.size());
    std::vector<char> keep(nlayers, 0);
    for (int l = 0; l < nlayers; ++l)
        keep[l] = (entry[l] & 1) != 0;
    for (const Instr& in : g.code) {
        if (in.ctl == Ctl::Nop || keep[in.layer] || !entry[in.layer])
            continue;
        const ShaderMaster& m = *g.layers[in.layer].master;
        const Opcode& op = m.ops[in.srcop];
        if ((entry[in.layer] & kMayError) && op.op == "error")
            keep[in.layer] = 1;
        for (int a = 0; a < op.nargs && (entry[in.layer] & kWritesGlobals); ++a)
            if (op.argwrites(a) && m.symbols[m.args[op.firstarg + a]].symtype == SymType::Global)
                keep[in.layer] = 1;
    }
    if (keep == std::vector<char>(entry.begin(), entry.end()))
        return;
    std::vector<char> used = keep;
    for (int pass = 0; pass < nlayers; ++pass)
        for (const ConnCopy& c : g.conns)
            if (used[c.dstlayer])
                used[c.srclayer] = 1;
    std::vector<int> entries;
    for (int l = 0; l < nlayers; ++l) {
        g.layers[l].unconditional = keep[l] != 0;
        g.layers[l].used = g.layers[l].used && used[l];
        if (keep[l] && g.layers[l].used)
            entries.push_back(l);
    }
    // Explicit entry layers keep their order; they are never tentative.
    bool tentative = false;
    for (char e : entry)
        tentative = tentative || (e & ~1);
    if (tentative)
        g.entry_layers = entries;
}

}  // namespace

// The shader globals the group's surviving code reads or writes.
void ShadingSystemImpl::find_globals_needed(ShaderGroup& group, const ExecGroup& g) const
{
    std::set<std::string> seen;
    for (const Instr& in : g.code) {
        if (in.ctl == Ctl::Nop)
            continue;
        const LayerProgram& lp = g.layers[in.layer];
        const ShaderMaster& m = *lp.master;
        const Opcode& op = m.ops[in.srcop];
        if (const char* hidden = implicit_global(op.op))
            seen.insert(hidden);
        for (int a = 0; a < op.nargs; ++a) {
            const Symbol& s = m.symbols[m.args[op.firstarg + a]];
            if (s.symtype == SymType::Global)
                seen.insert(s.name.string());
        }
    }
    group.globals_needed.clear();
    for (const char* n : kGlobalOrder)
        if (seen.count(n))
            group.globals_needed.push_back(ustring(n));
}

// Per-point state a native back end keeps for the whole group: a run flag
// per layer, then the parameters that live beyond their own layer (all of
// them unless "opt_groupdata" keeps only those read downstream).
void ShadingSystemImpl::size_groupdata(ShaderGroup& group, const ExecGroup& g) const
{
    auto it = extra_int_attribs.find("opt_groupdata");
    bool only_shared = it == extra_int_attribs.end() || it->second != 0;
    uint32_t size = uint32_t(g.layers.size());
    for (const LayerProgram& lp : g.layers) {
        if (!lp.used)
            continue;
        for (size_t i = 0; i < lp.syms.size(); ++i) {
            const Operand& o = lp.syms[i];
            const Symbol& s = lp.master->symbols[i];
            if (!s.is_param() || o.kind == Kind::Struct || o.isconst)
                continue;
            bool shared = is_renderer_output(group, lp.index, s.name);
            for (const ConnCopy& c : g.conns)
                if (c.srclayer == lp.index && c.src.sym == int(i))
                    shared = true;
            if (only_shared && !shared)
                continue;
            uint32_t align = (o.kind == Kind::String || o.kind == Kind::Closure) ? 8u : 4u;
            size = (size + align - 1) / align * align + o.value_bytes();
        }
    }
    group.groupdata_size = int((size + 3) / 4 * 4);
}

namespace {

// One connection between two layers' symbols; structs are expanded into one
// per field. comp: the component of a triple, -1 for the whole value.
struct Connection {
    int src, dst, srcsym, dstsym, srccomp, dstcomp;
};

// The steps of completing a group, in the order end_group() takes them; each
// step reads what the earlier ones decided.
class GroupBuilder {
public:
    GroupBuilder(const ShadingSystemImpl& sys, const ShaderGroup& group, ExecGroup& g)
        : m_sys(sys), m_group(group), m_g(g), m_nlayers(int(group.layers.size()))
    {
        m_g.layers.resize(m_nlayers);
    }

    // Layers that run unconditionally: for sure (1), or for a reason the
    // folding may remove (kWritesGlobals, kMayError).
    const std::vector<char>& entry() const { return m_entry; }

    void lay_out_globals();
    void choose_entry_layers();
    void expand_connections();
    void find_layers_in_use();
    bool lay_out_layers();
    void fill_heap_template();
    void add_connection_copies();
    void mark_opnum_shifts();
    bool decode_layers();
    void order_entry_layers();

private:
    bool int_attrib_on(const char* name, bool otherwise) const
    {
        auto it = m_sys.extra_int_attribs.find(name);
        return it == m_sys.extra_int_attribs.end() ? otherwise : it->second != 0;
    }
    const Operand* global_slot(ustring name) const;
    void mark_entry_reasons(int layer, bool lazyglobals, bool lazyerror);
    int unsized_array_length(int layer, int sym) const;
    void write_initial_values(int layer);
    int connection_state(int layer, int sym) const;
    void decode_layer(int layer, bool& ok);
    void add_connected_reads(const ShaderMaster& m, const Opcode& op, int pc, const LayerProgram& lp, int layer);

    const ShadingSystemImpl& m_sys;
    const ShaderGroup& m_group;
    ExecGroup& m_g;
    const int m_nlayers;
    uint64_t m_cursor = 0;  // heap bytes laid out so far
    std::vector<char> m_entry;
    std::vector<Connection> m_conns;
    std::vector<char> m_used;
    std::vector<std::vector<char>> m_connected;  // per layer and symbol: fed by a connection
    bool m_userdata_connects = false;
};

// Heap: shared globals first.
void GroupBuilder::lay_out_globals()
{
    for (const GlobalDef& gd : kGlobals) {
        oso::Type t;
        t.closure = std::string(gd.name) == "Ci";
        t.simple = t.closure ? TypeDesc::TypeColor : gd.type;
        ExecGroup::GlobalSlot slot;
        slot.name = ustring(gd.name);
        slot.op = make_operand(t, m_cursor, -1, true);
        slot.value = gd.value;
        slot.dx = gd.dx;
        slot.dy = gd.dy;
        slot.stored = gd.stored;
        m_g.globals.push_back(slot);
    }
}

const Operand* GroupBuilder::global_slot(ustring name) const
{
    for (const auto& s : m_g.globals)
        if (s.name == name)
            return &s.op;
    return nullptr;
}

void GroupBuilder::choose_entry_layers()
{
    m_entry.assign(m_nlayers, 0);
    if (!m_group.entry_layers.empty()) {
        for (ustring n : m_group.entry_layers) {
            int l = m_group.find_layer(n);
            if (l >= 0)
                m_entry[l] = 1;
            else
                m_sys.error("Group \"" + m_group.name.string() + "\": entry layer \"" + n.string() + "\" not found");
        }
        return;
    }
    if (!m_nlayers)
        return;
    m_entry[m_nlayers - 1] = 1;
    // Layers that write globals run only when something needs them, unless
    // "lazyglobals" is off. Without "lazyerror", a layer that may call
    // error() runs so that the error is seen.
    bool lazyglobals = int_attrib_on("lazyglobals", true);
    bool lazyerror = int_attrib_on("lazyerror", true);
    for (int l = 0; l < m_nlayers; ++l)
        mark_entry_reasons(l, lazyglobals, lazyerror);
}

void GroupBuilder::mark_entry_reasons(int l, bool lazyglobals, bool lazyerror)
{
    const ShaderMaster& m = *m_group.layers[l].master;
    // Both are judged again once folding has shown whether the global write
    // or the error() call survives.
    if (!lazyerror)
        for (const Opcode& op : m.ops)
            if (op.op == "error")
                m_entry[l] |= kMayError;
    for (const Symbol& s : m.symbols)
        if (!lazyglobals && s.symtype == SymType::Global && s.everwritten())
            m_entry[l] |= kWritesGlobals;
    for (ustring ro : m_group.renderer_outputs) {
        std::string r = ro.string();
        size_t dot = r.find('.');
        if (dot != std::string::npos) {
            if (m_group.find_layer(ustring(r.substr(0, dot))) == l)
                m_entry[l] = 1;
        } else if (m.find_symbol(ro) >= 0 && m.symbols[m.find_symbol(ro)].symtype == SymType::OutputParam) {
            m_entry[l] = 1;
        }
    }
}

// Connections, expanded field by field for structs.
void GroupBuilder::expand_connections()
{
    for (const ConnectionDecl& cd : m_group.connections) {
        const ShaderMaster& sm = *m_group.layers[cd.srclayer].master;
        const ShaderMaster& dm = *m_group.layers[cd.dstlayer].master;
        ustring sn, dn;
        int sc, dc;
        split_component(cd.srcparam, sn, sc);
        split_component(cd.dstparam, dn, dc);
        int ss = sm.find_symbol(sn), ds = dm.find_symbol(dn);
        if (ss < 0 || ds < 0)
            continue;
        const Symbol &ssym = sm.symbols[ss], &dsym = dm.symbols[ds];
        if (ssym.type.isStructBased() && dsym.type.isStructBased()) {
            for (size_t f = 0; f < ssym.fields.size() && f < dsym.fields.size(); ++f)
                if (ssym.fields[f] >= 0 && dsym.fields[f] >= 0)
                    m_conns.push_back({cd.srclayer, cd.dstlayer, ssym.fields[f], dsym.fields[f], -1, -1});
        } else {
            m_conns.push_back({cd.srclayer, cd.dstlayer, ss, ds, sc, dc});
        }
    }
}

// Layers in use: the entries and, transitively, what feeds them.
void GroupBuilder::find_layers_in_use()
{
    m_used = m_entry;
    for (int l = m_nlayers - 1; l >= 0; --l)
        if (m_used[l])
            for (const Connection& c : m_conns)
                if (c.dst == l)
                    m_used[c.src] = 1;
    // A second pass catches chains that point forward in declaration order.
    for (int pass = 0; pass < m_nlayers; ++pass)
        for (const Connection& c : m_conns)
            if (m_used[c.dst])
                m_used[c.src] = 1;
}

// An unsized array parameter takes the length of what feeds it: the longest
// connected source, else the instance value, else its default list.
int GroupBuilder::unsized_array_length(int l, int sym) const
{
    const LayerDecl& ld = m_group.layers[l];
    const Symbol& s = ld.master->symbols[sym];
    int n = 0;
    for (const Connection& c : m_conns)
        if (c.dst == l && c.dstsym == sym && c.srccomp < 0)
            n = std::max(n, m_g.layers[c.src].syms[c.srcsym].arraylen);
    for (const InstanceValue& iv : ld.values)
        if (iv.name == s.name)
            n = std::max(1, int(iv.type.arraylen > 0 ? iv.type.arraylen : 1));
    if (!n) {
        const TypeDesc::BASETYPE base = TypeDesc::BASETYPE(s.type.simple.basetype);
        int per = std::max(1, s.type.valuesPerElement());
        size_t nd = base == TypeDesc::STRING ? s.sdefault.size()
                    : base == TypeDesc::INT  ? s.idefault.size()
                                             : s.fdefault.size();
        n = std::max<int>(1, int(nd / per));
    }
    return n;
}

// Symbol layout per layer; false if a layer does not fit in the heap.
bool GroupBuilder::lay_out_layers()
{
    for (int l = 0; l < m_nlayers; ++l) {
        LayerProgram& lp = m_g.layers[l];
        const LayerDecl& ld = m_group.layers[l];
        lp.master = ld.master;
        lp.name = ld.layername;
        lp.index = l;
        lp.used = m_used[l] != 0;
        lp.unconditional = m_entry[l] != 0;
        lp.heapbegin = uint32_t(m_cursor);
        const ShaderMaster& m = *ld.master;
        lp.syms.resize(m.symbols.size());
        for (size_t i = 0; i < m.symbols.size(); ++i) {
            const Symbol& s = m.symbols[i];
            oso::Type t = s.type;
            if (t.isUnsizedArray())
                t.simple.arraylen = unsized_array_length(l, int(i));
            if (s.symtype == SymType::Global) {
                if (const Operand* gs = global_slot(s.name)) {
                    lp.syms[i] = *gs;
                    lp.syms[i].sym = int(i);
                    lp.syms[i].type = t;
                    continue;
                }
            }
            lp.syms[i] = make_operand(t, m_cursor, int(i), true);
            if (m_cursor > kMaxHeapBytes) {
                m_sys.error("Shader group " + m_group.name.string() + ": " + s.name.string() + " of layer "
                            + ld.layername.string() + " (" + t.str() + ") does not fit in the "
                            + std::to_string(kMaxHeapBytes >> 20) + " MB a shading point may use");
                return false;
            }
        }
        lp.heapend = uint32_t(m_cursor);
    }
    m_g.heapsize = uint32_t(align16(m_cursor) + 64);  // slack for a matrix read past a short operand
    m_g.heap_template.assign(m_g.heapsize, 0);
    return true;
}

// Defaults and instance values, and which parameters run init code or read
// user data.
void GroupBuilder::fill_heap_template()
{
    m_connected.resize(m_nlayers);
    for (int l = 0; l < m_nlayers; ++l)
        m_connected[l].assign(m_g.layers[l].syms.size(), 0);
    for (const Connection& c : m_conns)
        m_connected[c.dst][c.dstsym] = 1;
    for (int l = 0; l < m_nlayers; ++l)
        write_initial_values(l);
    if (m_sys.debug_uninit)
        for (const LayerProgram& lp : m_g.layers)
            fill_uninit_markers(m_g, lp);
}

void GroupBuilder::write_initial_values(int l)
{
    LayerProgram& lp = m_g.layers[l];
    const LayerDecl& ld = m_group.layers[l];
    const ShaderMaster& m = *ld.master;
    for (size_t i = 0; i < m.symbols.size(); ++i) {
        const Symbol& s = m.symbols[i];
        const Operand& o = lp.syms[i];
        if (s.symtype == SymType::Global || o.kind == Kind::Struct)
            continue;
        if (s.symtype == SymType::Local || s.symtype == SymType::Temp) {
            if (o.kind == Kind::String)
                for (int k = 0; k < o.elements(); ++k)
                    reinterpret_cast<ustring*>(m_g.heap_template.data() + o.off)[k] = ustring();
            continue;
        }
        const InstanceValue* iv = nullptr;
        if (s.is_param())
            for (const InstanceValue& v : ld.values)
                if (v.name == s.name)
                    iv = &v;
        if (iv)
            write_instance_value(m_g, o, *iv);
        else
            write_default(m_g, o, s);
        if (s.is_param() && !iv && !m_connected[l][i] && s.initend > s.initbegin)
            lp.inits.push_back({int(i), s.initbegin, s.initend});
        bool lockgeom = iv ? (iv->lockgeom && s.lockgeom) : (s.lockgeom && m_sys.lockgeom_default);
        if (s.is_param() && !lockgeom && !m_connected[l][i])
            lp.userdata.push_back(int(i));
    }
}

void GroupBuilder::add_connection_copies()
{
    for (const Connection& c : m_conns) {
        ConnCopy cc;
        cc.srclayer = c.src;
        cc.dstlayer = c.dst;
        cc.src = m_g.layers[c.src].syms[c.srcsym];
        cc.dst = m_g.layers[c.dst].syms[c.dstsym];
        cc.srccomp = c.srccomp;
        cc.dstcomp = c.dstcomp;
        m_g.layers[c.dst].incoming.push_back(int(m_g.conns.size()));
        m_g.conns.push_back(cc);
    }
}

// A layer whose output parameters are read downstream, set by their own
// init code or wanted by the renderer counts its instructions from 1.
void GroupBuilder::mark_opnum_shifts()
{
    for (int l = 0; l < m_nlayers; ++l) {
        LayerProgram& lp = m_g.layers[l];
        const ShaderMaster& m = *lp.master;
        for (size_t i = 0; i < m.symbols.size() && !lp.opnum_shift; ++i) {
            const Symbol& s = m.symbols[i];
            if (s.symtype != SymType::OutputParam)
                continue;
            bool read_downstream = std::any_of(m_g.conns.begin(), m_g.conns.end(), [&](const ConnCopy& c) {
                return c.srclayer == l && c.src.sym == int(i);
            });
            bool own_init = s.initend > s.initbegin
                            && std::none_of(m_group.layers[l].values.begin(), m_group.layers[l].values.end(),
                                            [&](const InstanceValue& v) { return v.name == s.name; });
            if (read_downstream || own_init || is_renderer_output(m_group, l, s.name))
                lp.opnum_shift = 1;
        }
    }
}

// What isconnected() answers: 1 if fed by a connection (or, with
// "userdata_isconnected", by the renderer's user data), 2 if read
// downstream or by the renderer; a struct counts its fields.
int GroupBuilder::connection_state(int l, int sym) const
{
    const Symbol& s = m_g.layers[l].master->symbols[sym];
    int r = 0;
    for (const ConnCopy& c : m_g.conns) {
        if (c.dstlayer == l && c.dst.sym == sym)
            r |= 1;
        if (c.srclayer == l && c.src.sym == sym && m_g.layers[c.dstlayer].used)
            r |= 2;
    }
    if (s.symtype == SymType::OutputParam && is_renderer_output(m_group, l, s.name))
        r |= 2;
    const std::vector<int>& userdata = m_g.layers[l].userdata;
    if (m_userdata_connects && s.is_param() && std::find(userdata.begin(), userdata.end(), sym) != userdata.end())
        r |= 1;
    for (int f : s.fields)
        if (f >= 0)
            r |= connection_state(l, f);
    return r;
}

// Decode instructions of the layers in use; false if one cannot take its
// arguments' types.
bool GroupBuilder::decode_layers()
{
    m_userdata_connects = int_attrib_on("userdata_isconnected", false);
    bool ok = true;
    for (int l = 0; l < m_nlayers; ++l)
        if (m_g.layers[l].used)
            decode_layer(l, ok);
    return ok;
}

// The connections an instruction's reads need fetched before it runs.
void GroupBuilder::add_connected_reads(const ShaderMaster& m, const Opcode& op, int pc, const LayerProgram& lp, int l)
{
    const int usebegin = int(m_g.intlists.size());
    auto add = [&](int ci) {
        if (std::find(m_g.intlists.begin() + usebegin, m_g.intlists.end(), ci) == m_g.intlists.end())
            m_g.intlists.push_back(ci);
    };
    for (int a = 0; a < op.nargs; ++a) {
        int s = m.args[op.firstarg + a];
        if (!m_connected[l][s] || !op.argreads(a))
            continue;
        for (int ci : lp.incoming)
            if (m_conns[ci].dstsym == s)
                add(ci);
    }
    // Values connected into an output parameter arrive as the layer starts,
    // since the layer itself may never read them.
    if (pc == m.maincodebegin)
        for (int ci : lp.incoming)
            if (m.symbols[m_conns[ci].dstsym].symtype == SymType::OutputParam)
                add(ci);
}

void GroupBuilder::decode_layer(int l, bool& ok)
{
    LayerProgram& lp = m_g.layers[l];
    const ShaderMaster& m = *lp.master;
    int base = int(m_g.code.size());
    for (size_t pc = 0; pc < m.ops.size(); ++pc) {
        const Opcode& op = m.ops[pc];
        const OpSpec* spec = find_op(op.op);
        Instr in;
        in.layer = l;
        in.srcop = int(pc);
        in.ctl = spec->ctl;
        in.nargs = uint16_t(op.nargs);
        in.firstarg = int(m_g.operands.size());
        for (int j = 0; j < 4; ++j)
            in.jump[j] = op.jump[j] >= 0 ? op.jump[j] + base : -1;
        for (int a = 0; a < op.nargs; ++a)
            m_g.operands.push_back(lp.syms[m.args[op.firstarg + a]]);
        in.usebegin = int(m_g.intlists.size());
        add_connected_reads(m, op, int(pc), lp, l);
        in.nuse = uint16_t(m_g.intlists.size() - in.usebegin);
        if (in.ctl == Ctl::Plain && op.op == "isconnected" && op.nargs >= 2) {
            in.fn = op_isconnected_fixed;
            in.aux = connection_state(l, m.args[op.firstarg + 1]);
        } else if (in.ctl == Ctl::Plain) {
            in.fn = spec->select(m_g.operands.data() + in.firstarg, in.nargs);
            if (!in.fn) {
                m_sys.error("Layer \"" + lp.name.string() + "\" (shader " + m.name.string() + "): instruction "
                            + std::to_string(pc) + " \"" + op.op.string()
                            + "\" cannot take arguments of these types");
                in.ctl = Ctl::Nop;
                ok = false;
            } else if (op.op == "closure") {
                in.aux = resolve_closure_call(m_sys, m, m.args.data() + op.firstarg, m_g.operands.data() + in.firstarg,
                                              in.nargs, m_g);
            }
        }
        m_g.code.push_back(in);
    }
    for (ParamInit& pi : lp.inits) {
        pi.initbegin += base;
        pi.initend += base;
    }
    lp.mainbegin = m.maincodebegin + base;
    lp.mainend = m.maincodeend + base;
}

// Explicit entry layers run in the order given, the others in layer order.
void GroupBuilder::order_entry_layers()
{
    for (ustring n : m_group.entry_layers) {
        int l = m_group.find_layer(n);
        if (l >= 0 && std::find(m_g.entry_layers.begin(), m_g.entry_layers.end(), l) == m_g.entry_layers.end())
            m_g.entry_layers.push_back(l);
    }
    if (m_group.entry_layers.empty())
        for (int l = 0; l < m_nlayers; ++l)
            if (m_g.layers[l].used && m_g.layers[l].unconditional)
                m_g.entry_layers.push_back(l);
}

}  // namespace

bool ShadingSystemImpl::end_group(ShaderGroup& group)
{
    auto eg = std::make_unique<ExecGroup>();
    ExecGroup& g = *eg;
    GroupBuilder builder(*this, group, g);
    builder.lay_out_globals();
    builder.choose_entry_layers();
    builder.expand_connections();
    builder.find_layers_in_use();
    if (!builder.lay_out_layers())
        return false;
    builder.fill_heap_template();
    builder.add_connection_copies();
    builder.mark_opnum_shifts();
    // A group that would run with an instruction dropped is refused whole.
    if (!builder.decode_layers())
        return false;
    builder.order_entry_layers();

    specialize(*this, group, g);
    drop_needless_entries(g, builder.entry());
    drop_unread_derivatives(*this, g);
    if (group.entry_layers.empty()) {
        if (!g.entry_layers.empty())
            g.group_entry = g.entry_layers.back();
    } else {
        for (int l : g.entry_layers)
            g.layers[l].named_entry = true;
    }
    warn_unfolded(*this, group, g);
    if (debug_uninit)
        add_debug_checks(group, g);
    find_globals_needed(group, g);
    size_groupdata(group, g);
    plan_heap_resets(g);
    plan_closure_calls(g);
    group.exec = std::move(eg);
    group.complete = true;
    return true;
}

}  // namespace OSL
