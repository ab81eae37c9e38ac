// Point clouds, which the renderer holds: pointcloud_search finds the points
// near a position and fetches the attributes the shader names for them,
// pointcloud_get fetches attributes of points found earlier, pointcloud_write
// adds a point. Every count is clamped to the arrays the shader passes, so a
// renderer never writes past them; scratch space comes from the context's
// arena, which later executions reuse.

#include <algorithm>
#include <cstring>
#include <new>

#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

static const ustring u_index("index"), u_distance("distance");

// Where the attribute pairs of pointcloud_search begin: after the optional
// integer "sort" flag.
static int search_pairs_begin(Exec& e, const Instr& in)
{
    return in.nargs > 5 && e.arg(in, 5).kind == Kind::Int ? 6 : 5;
}

// Room for an element-wise result: the array's length, or 1 for a scalar.
static int capacity(const Operand& o) { return o.elements(); }

static void op_pointcloud_search(Exec& e, const Instr& in)
{
    // (r, filename, center, radius, maxpoints, [sort,] "attr", array, ...)
    ustring file = *sptr(e, e.arg(in, 1));
    Vec3 center = getv(e, e.arg(in, 2));
    float radius = getf(e, e.arg(in, 3));
    int maxpoints = geti(e, e.arg(in, 4));
    int first = search_pairs_begin(e, in);
    bool sort = first == 6 && geti(e, e.arg(in, 5)) != 0;
    const Operand *index = nullptr, *distance = nullptr;
    for (int i = first; i + 1 < in.nargs; i += 2) {
        const Operand& v = e.arg(in, i + 1);
        maxpoints = std::min(maxpoints, capacity(v));
        ustring name = *sptr(e, e.arg(in, i));
        if (name == u_index)
            index = &v;
        else if (name == u_distance)
            distance = &v;
    }
    int& result = *iptr(e, e.arg(in, 0));
    result = 0;
    if (maxpoints <= 0)
        return;
    auto* indices = static_cast<size_t*>(e.ctx->arena().alloc(sizeof(size_t) * maxpoints, alignof(size_t)));
    float* dists = distance && distance->kind == Kind::Float ? fptr(e, *distance) : nullptr;
    if (dists)
        zero_derivs(e, *distance);
    int n = e.ss->renderer()->pointcloud_search(e.sg, file, center, radius, maxpoints, sort, indices, dists,
                                                dists ? int(distance->dstride) : 0);
    n = std::clamp(n, 0, maxpoints);
    result = n;
    for (int i = first; i + 1 < in.nargs; i += 2) {
        const Operand& v = e.arg(in, i + 1);
        if (&v == index || &v == distance)
            continue;
        zero_derivs(e, v);
        e.ss->renderer()->pointcloud_get(e.sg, file, indices, n, *sptr(e, e.arg(in, i)), v.type.simple,
                                         e.heap + v.off);
    }
    if (index && index->kind == Kind::Int)
        for (int k = 0; k < n; ++k)
            iptr(e, *index)[k] = int(indices[k]);
}

static void op_pointcloud_get(Exec& e, const Instr& in)
{
    // (r, filename, indices, count, "attr", array)
    ustring file = *sptr(e, e.arg(in, 1));
    const Operand& idx = e.arg(in, 2);
    const Operand& data = e.arg(in, 5);
    int count = std::min({geti(e, e.arg(in, 3)), capacity(idx), capacity(data)});
    int& result = *iptr(e, e.arg(in, 0));
    result = 0;
    if (count <= 0)
        return;
    auto* indices = static_cast<size_t*>(e.ctx->arena().alloc(sizeof(size_t) * count, alignof(size_t)));
    for (int k = 0; k < count; ++k)
        indices[k] = size_t(std::max(0, iptr(e, idx)[k]));
    zero_derivs(e, data);
    result = e.ss->renderer()->pointcloud_get(e.sg, file, indices, count, *sptr(e, e.arg(in, 4)),
                                              data.type.simple, e.heap + data.off);
}

static void op_pointcloud_write(Exec& e, const Instr& in)
{
    // (r, filename, position, "attr", value, ...)
    ustring file = *sptr(e, e.arg(in, 1));
    Vec3 pos = getv(e, e.arg(in, 2));
    int nattr = (in.nargs - 3) / 2;
    Arena& arena = e.ctx->arena();
    auto* names = static_cast<ustring*>(arena.alloc(sizeof(ustring) * std::max(nattr, 1), alignof(ustring)));
    auto* types = static_cast<TypeDesc*>(arena.alloc(sizeof(TypeDesc) * std::max(nattr, 1), alignof(TypeDesc)));
    auto* data = static_cast<const void**>(arena.alloc(sizeof(void*) * std::max(nattr, 1), alignof(void*)));
    for (int a = 0; a < nattr; ++a) {
        const Operand& v = e.arg(in, 4 + 2 * a);
        new (&names[a]) ustring(*sptr(e, e.arg(in, 3 + 2 * a)));
        new (&types[a]) TypeDesc(v.type.simple);
        data[a] = e.heap + v.off;
    }
    bool ok = e.ss->renderer()->pointcloud_write(e.sg, file, pos, nattr, names, types, data);
    *iptr(e, e.arg(in, 0)) = ok ? 1 : 0;
}

// Attribute pairs are a name followed by a value; search results must be
// arrays (or scalars, holding one point).
static bool pairs_ok(const Operand* a, int n, int first)
{
    if ((n - first) % 2)
        return false;
    for (int i = first; i < n; i += 2)
        if (a[i].kind != Kind::String || a[i + 1].kind == Kind::Closure || a[i + 1].kind == Kind::Struct)
            return false;
    return true;
}

static OpFn sel_search(const Operand* a, int n)
{
    if (n < 5 || a[0].kind != Kind::Int || a[1].kind != Kind::String || a[2].kind != Kind::Triple
        || !is_fl(a[3]) || a[4].kind != Kind::Int)
        return nullptr;
    int first = n > 5 && a[5].kind == Kind::Int ? 6 : 5;
    return pairs_ok(a, n, first) ? op_pointcloud_search : nullptr;
}

static OpFn sel_get(const Operand* a, int n)
{
    bool ok = n == 6 && a[0].kind == Kind::Int && a[1].kind == Kind::String && a[2].kind == Kind::Int
              && a[3].kind == Kind::Int && a[4].kind == Kind::String && a[5].kind != Kind::Closure
              && a[5].kind != Kind::Struct;
    return ok ? op_pointcloud_get : nullptr;
}

static OpFn sel_write(const Operand* a, int n)
{
    bool ok = n >= 3 && a[0].kind == Kind::Int && a[1].kind == Kind::String && a[2].kind == Kind::Triple
              && pairs_ok(a, n, 3);
    return ok ? op_pointcloud_write : nullptr;
}

void register_pointcloud_ops()
{
    add_op("pointcloud_search", sel_search, 0);
    add_op("pointcloud_get", sel_get, 0);
    add_op("pointcloud_write", sel_write, OpSideEffect);
}

}  // namespace OSL::pvt
