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

int resolve_closure_call(const ShadingSystemImpl& ss, const ShaderMaster& master, const int* argsyms,
                         const Operand* args, int nargs, const std::vector<char>& heap)
{
    if (nargs < 2)
        return 0;
    int namearg = name_arg(args[1].kind);
    const Operand& name = args[namearg];
    if (master.symbols[size_t(argsyms[namearg])].symtype != SymType::Const
        || name.off + sizeof(ustring) > heap.size())
        return 0;
    ustring n;
    std::memcpy(static_cast<void*>(&n), heap.data() + name.off, sizeof(ustring));
    return ss.closure_index(n) + 1;
}

// The registry entry of the instruction's closure: resolved when the group
// was built, else looked up by name (a closure registered since).
static const ClosureEntry* entry_of(Exec& e, const Instr& in, ustring name)
{
    return in.aux > 0 ? &e.ss->closure_at(in.aux - 1) : e.ss->find_closure(name);
}

// Writes one argument into a field of maxbytes bytes, converting int to
// float and float to a triple as the field asks; bytes of the field the
// value does not fill are zeroed.
static void store_param(Exec& e, const Operand& src, TypeDesc dsttype, char* dst, int maxbytes)
{
    constexpr int kFloatBytes = int(sizeof(float));
    const int maxfloats = (std::max(0, maxbytes) + kFloatBytes - 1) / kFloatBytes;
    size_t written;
    if (dsttype.basetype == TypeDesc::FLOAT && src.kind == Kind::Int) {
        int count = std::min(maxfloats, std::max(1, int(dsttype.numelements() * dsttype.aggregate)));
        for (int i = 0; i < count; ++i)
            reinterpret_cast<float*>(dst)[i] = float(iptr(e, src)[std::min(i, src.elements() - 1)]);
        written = size_t(count) * kFloatBytes;
    } else if (dsttype.aggregate == TypeDesc::VEC3 && src.kind == Kind::Float) {
        int count = std::min(maxfloats, 3);
        for (int c = 0; c < count; ++c)
            reinterpret_cast<float*>(dst)[c] = getf(e, src);
        written = size_t(count) * kFloatBytes;
    } else {
        written = std::min<size_t>(src.value_bytes(), size_t(std::max(0, maxbytes)));
        std::memcpy(dst, e.heap + src.off, written);
    }
    if (written < size_t(std::max(0, maxbytes)))
        std::memset(dst + written, 0, size_t(maxbytes) - written);
}

// Zeroes the parameter block, except the positional fields when the call
// gives every positional argument (they are written next, in full).
static void clear_block(const ClosureEntry& ce, char* block, bool all_positionals)
{
    if (!all_positionals) {
        std::memset(block, 0, size_t(ce.blocksize));
        return;
    }
    for (const auto& [begin, end] : ce.uncovered)
        std::memset(block + begin, 0, size_t(end - begin));
}

// The keyword with storage in the block that `key` names, if any.
static const ClosureParam* stored_keyword(const ClosureEntry& ce, ustring key)
{
    if (!ce.stored_keywords)
        return nullptr;
    for (size_t pi = ce.params.size(); pi-- > 0;)
        if (ce.params[pi].key && ce.params[pi].field_size > 0 && key == ce.keys[pi])
            return &ce.params[pi];
    return nullptr;
}

static void op_closure(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    int namearg = name_arg(e.arg(in, 1).kind);
    const ClosureEntry* ce = entry_of(e, in, in.aux > 0 ? ustring() : *sptr(e, e.arg(in, namearg)));
    if (!ce) {
        *cptr(e, r) = nullptr;
        e.ss->unsupported_closure(*sptr(e, e.arg(in, namearg)));
        return;
    }
    size_t size = ClosureComponent::data_offset() + size_t(ce->blocksize);
    auto* comp = static_cast<ClosureComponent*>(e.ctx->arena().alloc(size, 16));
    comp->id = ce->id;
    comp->w = namearg == 2 ? Color3(getf(e, e.arg(in, 1), 0), getf(e, e.arg(in, 1), 1), getf(e, e.arg(in, 1), 2))
                           : Color3(1.0f);
    comp->nattrs = 0;
    comp->attrs = nullptr;
    char* block = static_cast<char*>(comp->data());
    int a = namearg + 1;
    clear_block(*ce, block, in.nargs - a >= ce->nformal);
    if (ce->prepare)
        ce->prepare(e.ss->renderer(), ce->id, block);
    for (const ClosureParam& p : ce->params) {
        if (p.key)
            continue;
        if (a >= in.nargs)
            break;
        store_param(e, e.arg(in, a), p.type, block + p.offset, p.field_size ? p.field_size : int(p.type.size()));
        ++a;
    }
    // Keyword arguments: ("name", value) pairs.
    int nkw = (in.nargs - a) / 2;
    if (nkw > 0) {
        auto* kws = static_cast<ClosureKeyword*>(e.ctx->arena().alloc(sizeof(ClosureKeyword) * nkw, 16));
        int k = 0;
        for (; a + 1 < in.nargs; a += 2) {
            const Operand &key = e.arg(in, a), &val = e.arg(in, a + 1);
            if (key.kind != Kind::String)
                break;
            // A keyword registered with storage goes into the parameter block.
            if (const ClosureParam* stored = stored_keyword(*ce, *sptr(e, key))) {
                store_param(e, val, stored->type, block + stored->offset, stored->field_size);
                continue;
            }
            size_t bytes = val.value_bytes();
            void* store = e.ctx->arena().alloc(bytes, 16);
            std::memcpy(store, e.heap + val.off, bytes);
            ClosureKeyword& kw = kws[k++];
            kw.key = *sptr(e, key);
            kw.type = val.kind == Kind::Closure ? TypeDesc(TypeDesc::PTR) : val.type.simple;
            kw.value = store;
        }
        comp->nattrs = k;
        comp->attrs = kws;
    }
    if (ce->setup)
        ce->setup(e.ss->renderer(), ce->id, block);
    *cptr(e, r) = comp;
}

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
    const Operand& c = a.kind == Kind::Closure ? a : b;
    const Operand& w = a.kind == Kind::Closure ? b : a;
    const ClosureColor* child = *cptr(e, c);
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

static void print_closure(Exec& e, std::string& s, const ClosureColor* c, const Color3& w, bool& first)
{
    if (!c)
        return;
    if (c->id == ClosureColor::MUL) {
        auto* m = static_cast<const ClosureMul*>(c);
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
            if (p.key && p.field_size == 0)
                continue;
            if (!firstparam)
                s += ", ";
            firstparam = false;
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

std::string closure_to_string(Exec& e, const ClosureColor* c)
{
    std::string s;
    bool first = true;
    print_closure(e, s, c, Color3(1.0f), first);
    return s;
}

void register_closure_ops()
{
    add_op("closure", sel_closure, 0);
}

}  // namespace OSL::pvt
