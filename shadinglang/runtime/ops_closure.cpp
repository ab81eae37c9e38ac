// Closure construction and arithmetic. Components, multiply and add nodes
// are allocated in the context's arena; a component's parameter block is
// laid out by the registered parameter table and its keyword arguments
// follow as (name, type, value) records.

#include <cstdio>
#include <cstring>

#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

// Position of a closure instruction's name operand, from the kind of its
// second operand: the weight, when given, comes before the name.
static int name_arg(Kind second) { return second == Kind::String ? 1 : 2; }

// Looks up the closure named by a constant operand while the group is built. On success it appends
// a call slot whose entry is set and returns the slot's 1-based index, which matches the in.aux -
// 1 indexing that plan_closure_calls and op_closure use. Zero means the closure could not be
// resolved now. For example, the first resolved call returns 1 and fills slot 0.
int resolve_closure_call(const ShadingSystemImpl& ss, const ShaderMaster& master, const int* argsyms,
                         const Operand* args, int nargs, ExecGroup& g)
{
    // With fewer than two operands there is no second operand whose kind places the name.
    if (nargs < 2)
        return 0;
    int namearg = name_arg(args[1].kind);
    const Operand& name = args[namearg];
    // Only a constant name has its value in the heap template at build time. The bound check keeps
    // the ustring read inside the template.
    if (master.symbols[size_t(argsyms[namearg])].symtype != SymType::Const
        || name.off + sizeof(ustring) > g.heap_template.size())
        return 0;
    ustring n;
    // memcpy reads the ustring out of raw template bytes without requiring the offset to be
    // aligned for ustring.
    std::memcpy(static_cast<void*>(&n), g.heap_template.data() + name.off, sizeof(ustring));
    const ClosureEntry* ce = ss.find_closure(n);
    if (!ce)
        return 0;
    // Only the entry is set here; plan_closure_calls later rebuilds the whole slot from this
    // entry.
    g.closure_calls.emplace_back().entry = ce;
    return int(g.closure_calls.size());
}

// How `src` fills a field of maxbytes bytes: int converts to float and
// float to a triple as the field's type asks, anything else is copied as it
// is; bytes of the field the value does not fill are zeroed.
static FieldCopy field_copy(const Operand& src, TypeDesc dsttype, int dst, int maxbytes)
{
    constexpr int kFloatBytes = int(sizeof(float));
    maxbytes = std::max(0, maxbytes);
    // Rounds the field size up to whole floats, e.g. maxbytes 12 gives 3 and maxbytes 10 also
    // gives 3.
    const int maxfloats = (maxbytes + kFloatBytes - 1) / kFloatBytes;
    FieldCopy f{.src = src.off, .dst = dst};
    if (dsttype.basetype == TypeDesc::FLOAT && src.kind == Kind::Int) {
        f.fill = FieldFill::IntToFloat;
        // The float count is elements times aggregate (a float[2] of vec3 gives 6), at least 1 and
        // capped by the field. src_last lets a shorter int source repeat its last element: an int
        // into a colour has src_last 0 and count 3, so all three floats get that int.
        f.count = std::min(maxfloats, std::max(1, int(dsttype.numelements() * dsttype.aggregate)));
        f.src_last = src.elements() - 1;
    } else if (dsttype.aggregate == TypeDesc::VEC3 && src.kind == Kind::Float) {
        f.fill = FieldFill::FloatSplat;
        // One float is spread over up to three components of a triple field.
        f.count = std::min(maxfloats, 3);
    } else {
        // Any other pairing is a raw copy of the value's bytes, truncated to the field size.
        f.count = int(std::min<uint32_t>(src.value_bytes(), uint32_t(maxbytes)));
    }
    // Whatever the field holds beyond written() is scheduled for zeroing; the max keeps the count
    // from going negative.
    f.zero_after = std::max(0, maxbytes - f.written());
    return f;
}

// Applies a FieldCopy: reads from the shading heap at f.src and writes into the parameter block at
// f.dst.
static void fill_field(const char* heap, const FieldCopy& f, char* block)
{
    char* dst = block + f.dst;
    const char* src = heap + f.src;
    switch (f.fill) {
    case FieldFill::Copy: std::memcpy(dst, src, size_t(f.count)); break;
    case FieldFill::IntToFloat:
        for (int i = 0; i < f.count; ++i)
            reinterpret_cast<float*>(dst)[i] = float(reinterpret_cast<const int*>(src)[std::min(i, f.src_last)]);
        break;
    case FieldFill::FloatSplat:
        for (int c = 0; c < f.count; ++c)
            reinterpret_cast<float*>(dst)[c] = *reinterpret_cast<const float*>(src);
        break;
    }
    // The field's tail is cleared here because clear_block leaves positional fields untouched when
    // every positional argument is given.
    if (f.zero_after > 0)
        std::memset(dst + f.written(), 0, size_t(f.zero_after));
}

// A field_size of 0 means the field is exactly as large as its type.
static int field_bytes(const ClosureParam& p) { return p.field_size ? p.field_size : int(p.type.size()); }

static WeightFrom weight_from(const Operand& w)
{
    // An int weight is converted on read. A one-component float becomes a grey weight, and
    // anything wider is read as three floats.
    if (w.kind == Kind::Int)
        return WeightFrom::Int;
    return w.ncomp == 1 ? WeightFrom::Float : WeightFrom::Triple;
}

static Color3 read_weight(const char* heap, WeightFrom from, uint32_t src)
{
    const float* f = reinterpret_cast<const float*>(heap + src);
    switch (from) {
    // One, and any value not listed, falls through to a unit weight.
    case WeightFrom::One: break;
    case WeightFrom::Int: return Color3(float(*reinterpret_cast<const int*>(heap + src)));
    case WeightFrom::Float: return Color3(f[0]);
    case WeightFrom::Triple: return Color3(f[0], f[1], f[2]);
    }
    return Color3(1.0f);
}

// Works out the weight source and each positional field copy from the instruction's operands once,
// so build_planned only copies bytes. Positional parameters are the entry's params without a key,
// taken in order from the operand after the name.
static ClosureCall plan_call(const ExecGroup& g, const Instr& in, const ClosureEntry& ce)
{
    const Operand* args = &g.operands[size_t(in.firstarg)];
    const int namearg = name_arg(args[1].kind);
    ClosureCall call;
    call.entry = &ce;
    call.nargs = in.nargs;
    if (namearg == 2) {
        call.weight = weight_from(args[1]);
        call.weight_src = args[1].off;
    }
    int a = namearg + 1;
    // Example: the name is at 1 and nargs is 5, so a is 2 and 3 operands remain; with nformal 3
    // every positional is given.
    call.all_positionals = in.nargs - a >= ce.nformal;
    for (const ClosureParam& p : ce.params) {
        if (p.key)
            continue;
        // When arguments run out, the remaining positional fields keep what clear_block and
        // prepare left there.
        if (a >= in.nargs)
            break;
        call.fields.push_back(field_copy(args[a], p.type, p.offset, field_bytes(p)));
        ++a;
    }
    // Keyword pairs start right after the last positional operand consumed.
    call.first_keyword = a;
    return call;
}

static void op_closure(Exec& e, const Instr& in);

// Must run after resolve_closure_call has set each slot's entry. Every resolved closure
// instruction gets its slot replaced by a full plan built from that entry.
void plan_closure_calls(ExecGroup& g)
{
    for (const Instr& in : g.code)
        if (in.aux > 0 && in.fn == op_closure)
            g.closure_calls[size_t(in.aux - 1)] = plan_call(g, in, *g.closure_calls[size_t(in.aux - 1)].entry);
}

// Zeroes the parameter block, except the positional fields when the call
// gives every positional argument (they are written next, in full).
static void clear_block(const ClosureEntry& ce, char* block, bool all_positionals)
{
    // If any positional argument is missing, the whole block is cleared.
    if (!all_positionals) {
        std::memset(block, 0, size_t(ce.blocksize));
        return;
    }
    // Only the ranges the registration lists as uncovered are cleared. Every positional field is
    // overwritten, and its tail is zeroed, by fill_field.
    for (const auto& [begin, end] : ce.uncovered)
        std::memset(block + begin, 0, size_t(end - begin));
}

// A component of the closure with its parameter block cleared and prepared
// by the registration; the positional fields come next.
static ClosureComponent* begin_component(Exec& e, const ClosureEntry& ce, const Color3& w, bool all_positionals)
{
    // The component header is followed by the parameter block. Both are arena memory aligned to 16
    // bytes.
    size_t size = ClosureComponent::data_offset() + size_t(ce.blocksize);
    auto* comp = static_cast<ClosureComponent*>(e.ctx->arena().alloc(size, 16));
    comp->id = ce.id;
    comp->w = w;
    comp->nattrs = 0;
    comp->attrs = nullptr;
    char* block = static_cast<char*>(comp->data());
    clear_block(ce, block, all_positionals);
    // prepare sees a cleared block. Positional fields written after it overwrite whatever it sets
    // in them.
    if (ce.prepare)
        ce.prepare(e.ss->renderer(), ce.id, block);
    return comp;
}

// The keyword with storage in the block that `key` names, if any.
static const ClosureParam* stored_keyword(const ClosureEntry& ce, ustring key)
{
    // Entries without stored keywords skip the search.
    if (!ce.stored_keywords)
        return nullptr;
    // The scan runs backwards, so if a key is registered twice the later parameter wins; pi-- > 0
    // stops at index 0 without unsigned wrap.
    for (size_t pi = ce.params.size(); pi-- > 0;)
        if (ce.params[pi].key && ce.params[pi].field_size > 0 && key == ce.keys[pi])
            return &ce.params[pi];
    return nullptr;
}

// The ("name", value) pairs from argument a on: a keyword registered with
// storage goes into the parameter block, the others follow the component
// as records.
static void add_keywords(Exec& e, const Instr& in, int a, const ClosureEntry& ce, ClosureComponent* comp)
{
    // Counts whole pairs; a trailing unpaired operand is ignored, e.g. 3 remaining operands give 1
    // pair.
    int nkw = (in.nargs - a) / 2;
    if (nkw <= 0)
        return;
    char* block = static_cast<char*>(comp->data());
    // Room is made for every pair, but stored keywords and an early stop leave k below nkw.
    auto* kws = static_cast<ClosureKeyword*>(e.ctx->arena().alloc(sizeof(ClosureKeyword) * nkw, 16));
    int k = 0;
    for (; a + 1 < in.nargs; a += 2) {
        const Operand &key = e.arg(in, a), &val = e.arg(in, a + 1);
        // The first non-string key ends keyword processing; later pairs are dropped.
        if (key.kind != Kind::String)
            break;
        if (const ClosureParam* stored = stored_keyword(ce, *sptr(e, key))) {
            fill_field(e.heap, field_copy(val, stored->type, stored->offset, stored->field_size), block);
            continue;
        }
        // The value is copied into the arena, so the record does not point into the shading heap.
        size_t bytes = val.value_bytes();
        void* store = e.ctx->arena().alloc(bytes, 16);
        std::memcpy(store, e.heap + val.off, bytes);
        ClosureKeyword& kw = kws[k++];
        kw.key = *sptr(e, key);
        // A closure-valued keyword is recorded with pointer type.
        kw.type = val.kind == Kind::Closure ? TypeDesc(TypeDesc::PTR) : val.type.simple;
        kw.value = store;
    }
    // nattrs counts only the records actually written.
    comp->nattrs = k;
    comp->attrs = kws;
}

// setup runs once the block and keyword records are complete; only then is the component stored
// into the result operand.
static void finish_component(Exec& e, const ClosureEntry& ce, ClosureComponent* comp, const Operand& result)
{
    if (ce.setup)
        ce.setup(e.ss->renderer(), ce.id, comp->data());
    *cptr(e, result) = comp;
}

// A call planned when the group was built: copies only.
static void build_planned(Exec& e, const Instr& in, const ClosureCall& call)
{
    const ClosureEntry& ce = *call.entry;
    ClosureComponent* comp = begin_component(e, ce, read_weight(e.heap, call.weight, call.weight_src), call.all_positionals);
    char* block = static_cast<char*>(comp->data());
    for (const FieldCopy& f : call.fields)
        fill_field(e.heap, f, block);
    // Keyword records are only built when the plan says pairs follow the positionals.
    if (call.has_keywords())
        add_keywords(e, in, call.first_keyword, ce, comp);
    finish_component(e, ce, comp, e.arg(in, 0));
}

// A call whose closure was unknown when the group was built, or has been
// registered again since: its fields are worked out as it runs.
static void build_unplanned(Exec& e, const Instr& in, const ClosureEntry& ce)
{
    // Repeats the work of plan_call and build_planned on every execution, using this entry's
    // layout.
    const int namearg = name_arg(e.arg(in, 1).kind);
    const Operand& w = e.arg(in, 1);
    const Color3 weight = namearg == 2 ? read_weight(e.heap, weight_from(w), w.off) : Color3(1.0f);
    int a = namearg + 1;
    // The all-positionals test is the same one plan_call makes.
    ClosureComponent* comp = begin_component(e, ce, weight, in.nargs - a >= ce.nformal);
    char* block = static_cast<char*>(comp->data());
    for (const ClosureParam& p : ce.params) {
        if (p.key)
            continue;
        if (a >= in.nargs)
            break;
        fill_field(e.heap, field_copy(e.arg(in, a), p.type, p.offset, field_bytes(p)), block);
        ++a;
    }
    // add_keywords returns at once when no pairs remain.
    add_keywords(e, in, a, ce, comp);
    finish_component(e, ce, comp, e.arg(in, 0));
}

static void op_closure(Exec& e, const Instr& in)
{
    // A positive aux marks a call resolved while the group was built.
    if (in.aux > 0) {
        const ClosureCall& call = e.grp->closure_calls[size_t(in.aux - 1)];
        // After re-registration the planned offsets belong to the old layout, so the latest entry
        // is used unplanned.
        if (!call.entry->replaced())
            build_planned(e, in, call);
        else
            build_unplanned(e, in, call.entry->latest());
        return;
    }
    // Unresolved calls look the name up at run time from the operand's current value.
    const ustring name = *sptr(e, e.arg(in, name_arg(e.arg(in, 1).kind)));
    if (const ClosureEntry* ce = e.ss->find_closure(name)) {
        build_unplanned(e, in, *ce);
        return;
    }
    *cptr(e, e.arg(in, 0)) = nullptr;
    e.ss->unsupported_closure(name);
}

// Requires a closure result and a string name, either at operand 1 or, after a weight, at operand
// 2.
static OpFn sel_closure(const Operand* a, int n)
{
    if (n < 2 || a[0].kind != Kind::Closure)
        return nullptr;
    if (a[1].kind != Kind::String && (n < 3 || a[2].kind != Kind::String))
        return nullptr;
    return op_closure;
}

static void op_closure_mul(Exec& e, const Instr& in)
{
    const Operand &a = e.arg(in, 1), &b = e.arg(in, 2);
    // Either operand order is accepted; the selector guarantees exactly one side is a closure.
    const Operand& c = a.kind == Kind::Closure ? a : b;
    const Operand& w = a.kind == Kind::Closure ? b : a;
    const ClosureColor* child = *cptr(e, c);
    // A null child gives a null product and allocates nothing.
    if (!child) {
        *cptr(e, e.arg(in, 0)) = nullptr;
        return;
    }
    auto* m = static_cast<ClosureMul*>(e.ctx->arena().alloc(sizeof(ClosureMul), 16));
    m->id = ClosureColor::MUL;
    m->weight = Color3(getf(e, w, 0), getf(e, w, 1), getf(e, w, 2));
    m->closure = child;
    *cptr(e, e.arg(in, 0)) = m;
}

static void op_closure_add(Exec& e, const Instr& in)
{
    const ClosureColor* a = *cptr(e, e.arg(in, 1));
    const ClosureColor* b = *cptr(e, e.arg(in, 2));
    const ClosureColor* r;
    // When one side is null the other is passed through, so adding to an empty closure allocates
    // no node; two nulls give null.
    if (!a)
        r = b;
    else if (!b)
        r = a;
    else {
        auto* n = static_cast<ClosureAdd*>(e.ctx->arena().alloc(sizeof(ClosureAdd), 16));
        n->id = ClosureColor::ADD;
        n->closureA = a;
        n->closureB = b;
        r = n;
    }
    *cptr(e, e.arg(in, 0)) = r;
}

OpFn select_closure_mul(const Operand* a, int n)
{
    if (n != 3)
        return nullptr;
    // Exactly one of the two operands must be a closure.
    if ((a[1].kind == Kind::Closure) != (a[2].kind == Kind::Closure))
        return op_closure_mul;
    return nullptr;
}

OpFn select_closure_add(const Operand* a, int n)
{
    if (n == 3 && a[1].kind == Kind::Closure && a[2].kind == Kind::Closure)
        return op_closure_add;
    return nullptr;
}

// ---- printing ----

static void print_float(std::string& s, float f)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", f);
    s += buf;
}

static void print_value(std::string& s, TypeDesc t, const char* p)
{
    // A non-array value prints once without brackets; an array prints as, e.g., [1, 2].
    int n = t.arraylen > 0 ? t.arraylen : 1;
    if (t.arraylen > 0)
        s += "[";
    for (int k = 0; k < n; ++k) {
        if (k)
            s += ", ";
        if (t.basetype == TypeDesc::INT) {
            s += std::to_string(reinterpret_cast<const int*>(p)[k]);
        } else if (t.basetype == TypeDesc::STRING) {
            ustring u = reinterpret_cast<const ustring*>(p)[k];
            s += "\"" + u.string() + "\"";
        } else if (t.basetype == TypeDesc::FLOAT && t.aggregate == TypeDesc::VEC3) {
            // vec3 elements are three floats apart.
            const float* f = reinterpret_cast<const float*>(p) + 3 * k;
            s += "(";
            print_float(s, f[0]);
            s += ", ";
            print_float(s, f[1]);
            s += ", ";
            print_float(s, f[2]);
            s += ")";
        } else if (t.basetype == TypeDesc::FLOAT) {
            print_float(s, reinterpret_cast<const float*>(p)[k]);
        }
    }
    if (t.arraylen > 0)
        s += "]";
}

// Walks the closure tree depth-first. MUL nodes multiply into the running weight, ADD nodes print
// both sides, and each component prints its accumulated weight, name and parameters. first is
// shared across the recursion so terms after the first are joined by a newline and "+".
static void print_closure(Exec& e, std::string& s, const ClosureColor* c, const Color3& w, bool& first)
{
    if (!c)
        return;
    if (c->id == ClosureColor::MUL) {
        auto* m = static_cast<const ClosureMul*>(c);
        // Example: a 0.5 multiply over a component of weight 2 prints weight 1.
        print_closure(e, s, m->closure, w * m->weight, first);
        return;
    }
    if (c->id == ClosureColor::ADD) {
        auto* a = static_cast<const ClosureAdd*>(c);
        print_closure(e, s, a->closureA, w, first);
        print_closure(e, s, a->closureB, w, first);
        return;
    }
    auto* comp = static_cast<const ClosureComponent*>(c);
    // The entry is found by id; if none is found the name prints as "unknown" and only keyword
    // records are listed.
    const ClosureEntry* ce = e.ss->find_closure(comp->id);
    if (!first)
        s += "\n\t+ ";
    first = false;
    Color3 cw = w * comp->w;
    s += "(";
    print_float(s, cw.x);
    s += ", ";
    print_float(s, cw.y);
    s += ", ";
    print_float(s, cw.z);
    s += ") * ";
    s += ce ? ce->name.string() : std::string("unknown");
    s += " (";
    bool firstparam = true;
    if (ce)
        for (const ClosureParam& p : ce->params) {
            // Keywords without block storage are skipped here; their values print from the records
            // below.
            if (p.key && p.field_size == 0)
                continue;
            if (!firstparam)
                s += ", ";
            firstparam = false;
            // Stored keywords print as their quoted name followed by the value.
            if (p.key) {
                s.push_back('"');
                s.append(p.key);
                s.append("\", ");
            }
            print_value(s, p.type, static_cast<const char*>(comp->data()) + p.offset);
        }
    for (int i = 0; i < comp->nattrs; ++i) {
        if (!firstparam)
            s += ", ";
        firstparam = false;
        s += "\"" + comp->attrs[i].key.string() + "\", ";
        print_value(s, comp->attrs[i].type, static_cast<const char*>(comp->attrs[i].value));
    }
    s += ")";
}

// A null closure yields an empty string; the walk starts from unit weight.
std::string closure_to_string(Exec& e, const ClosureColor* c)
{
    std::string s;
    bool first = true;
    print_closure(e, s, c, Color3(1.0f), first);
    return s;
}

void register_closure_ops()
{
    // Registered with flags 0, not OpPure.
    add_op("closure", sel_closure, 0);
}

}  // namespace OSL::pvt
