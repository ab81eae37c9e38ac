// Matrices and transformations between named coordinate spaces. Spaces
// other than the common space, "shader" and "object" are the renderer's.

#include "shadinglang/runtime/opcodes.h"
#include "shadinglang/stdlib/matrix.h"

namespace OSL::pvt {

namespace sl = zosl::stdlib;

// Interned once, so each space-name comparison below is a ustring equality.
static const ustring u_common("common"), u_shader("shader"), u_object("object");

// The literal "common" and whatever name the shading system gives its common space are treated
// alike, so either spelling skips the renderer.
static bool is_common(Exec& e, ustring s) { return s == u_common || s == e.ss->commonspace; }

// Fills m with the matrix from the space named from into the common space and returns whether the
// renderer knew that space; the instruction argument is not read.
bool get_space_matrix(Exec& e, const Instr& in, ustring from, Matrix44& m, bool report)
{
    (void)in;
    RendererServices* rs = e.ss->renderer();
    ShaderGlobals* sg = e.sg;
    bool ok;
    // The common space needs no lookup: the result is the identity and true, even when report is
    // set.
    if (is_common(e, from)) {
        m.makeIdentity();
        return true;
    }
    // "shader" and "object" go to the renderer as the transformation handles held in the shader
    // globals, and any other name goes as a name; all three are evaluated at sg->time.
    if (from == u_shader)
        ok = rs->get_matrix(sg, m, sg->shader2common, sg->time);
    else if (from == u_object)
        ok = rs->get_matrix(sg, m, sg->object2common, sg->time);
    else
        ok = rs->get_matrix(sg, m, from, sg->time);
    // On failure m is still the identity, so a caller that ignores the result multiplies by a
    // harmless matrix; the error is raised only when report is true.
    if (!ok) {
        m.makeIdentity();
        if (report)
            e.ss->runtime_error("Unknown transformation \"" + from.string() + "\"");
    }
    return ok;
}

// Mirror of get_space_matrix: m becomes the matrix from the common space into the space named to,
// with the same identity fallback and the same error rule.
bool get_space_inverse(Exec& e, const Instr& in, ustring to, Matrix44& m, bool report)
{
    (void)in;
    RendererServices* rs = e.ss->renderer();
    ShaderGlobals* sg = e.sg;
    bool ok;
    if (is_common(e, to)) {
        m.makeIdentity();
        return true;
    }
    if (to == u_shader)
        ok = rs->get_inverse_matrix(sg, m, sg->shader2common, sg->time);
    else if (to == u_object)
        ok = rs->get_inverse_matrix(sg, m, sg->object2common, sg->time);
    else
        ok = rs->get_inverse_matrix(sg, m, to, sg->time);
    if (!ok) {
        m.makeIdentity();
        if (report)
            e.ss->runtime_error("Unknown transformation \"" + to.string() + "\"");
    }
    return ok;
}

// Builds the from-to matrix by passing through the common space. Example: from "shader" to
// "object" gives a = shader-to-common and b = common-to-object, and m = a * b. Returns false if
// either lookup failed; that half is then the identity.
static bool from_to(Exec& e, const Instr& in, ustring from, ustring to, Matrix44& m)
{
    // Equal names skip the renderer entirely, even for a name it would not know.
    if (from == to) {
        m.makeIdentity();
        return true;
    }
    // From or to the common space, the other space's matrix alone: a
    // product with the identity costs a matrix product per point and turns
    // an infinite entry into a NaN (inf * 0).
    if (is_common(e, from))
        return get_space_inverse(e, in, to, m);
    if (is_common(e, to))
        return get_space_matrix(e, in, from, m);
    Matrix44 a, b;
    bool ok = get_space_matrix(e, in, from, a);
    // &= rather than an early return, so both lookups run and both can report their errors.
    ok &= get_space_inverse(e, in, to, b);
    m = a * b;
    return ok;
}

// matrix(f), matrix(16 floats), matrix("space"), matrix("space", f | 16 floats),
// matrix("from", "to")
static void op_matrix(Exec& e, const Instr& in)
{
    // The selector has already checked the operand kinds, so whether arg 1 is a string decides
    // between the space forms and the plain forms.
    Matrix44& r = getm(e, e.arg(in, 0));
    int first = 1;
    Matrix44 space;
    space.makeIdentity();
    bool have_space = false;
    if (e.arg(in, 1).kind == Kind::String) {
        ustring from = *sptr(e, e.arg(in, 1));
        // Two strings is the from/to form; it writes r directly, and any lookup failure only
        // leaves identity halves in r.
        if (in.nargs == 3 && e.arg(in, 2).kind == Kind::String) {
            from_to(e, in, from, *sptr(e, e.arg(in, 2)), r);
            return;
        }
        get_space_matrix(e, in, from, space);
        have_space = true;
        first = 2;
    }
    // Counts the value arguments after the optional space name. Example: matrix("object", 2.0) has
    // nargs 3, first 2 and nvals 1, so r = object-to-common times the scalar matrix of 2.
    // matrix("object") has nvals 0, falls to the identity, and leaves r equal to the space matrix.
    int nvals = in.nargs - first;
    Matrix44 m;
    if (nvals == 16) {
        float v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = getf(e, e.arg(in, first + i));
        m = sl::matrixFromValues(v);
    } else if (nvals == 1) {
        const Operand& o = e.arg(in, first);
        // A single value may be a whole matrix, which is copied, or a float, which becomes a
        // scalar matrix.
        m = o.kind == Kind::Matrix ? getm(e, o) : sl::matrixFromScalar(getf(e, o));
    } else {
        m.makeIdentity();
    }
    r = have_space ? space * m : m;
}

// Declared ahead so that op_getmatrix_fn can hand its address to sel_getmatrix.
static void op_getmatrix(Exec& e, const Instr& in);
static OpFn op_getmatrix_fn() { return op_getmatrix; }
static void op_getmatrix(Exec& e, const Instr& in)
{
    Matrix44 m;
    // The result is 1 only when both spaces resolved; the matrix is written either way, with the
    // identity for any half that failed.
    bool ok = from_to(e, in, *sptr(e, e.arg(in, 1)), *sptr(e, e.arg(in, 2)), m);
    getm(e, e.arg(in, 3)) = m;
    *iptr(e, e.arg(in, 0)) = ok ? 1 : 0;
}

static void op_determinant(Exec& e, const Instr& in) { setf(e, e.arg(in, 0), 0, sl::determinant(getm(e, e.arg(in, 1)))); }
static void op_transpose(Exec& e, const Instr& in) { getm(e, e.arg(in, 0)) = sl::transpose(getm(e, e.arg(in, 1))); }
static void op_inverse(Exec& e, const Instr& in) { getm(e, e.arg(in, 0)) = sl::inverse(getm(e, e.arg(in, 1))); }

using XF = TransformKind;

// Maps the transform kind to a library call; any kind other than Point and Vector is transformed
// as a normal.
static Dual3 apply(XF how, const Matrix44& m, const Dual3& v)
{
    switch (how) {
    case XF::Point: return sl::transformPoint(m, v);
    case XF::Vector: return sl::transformVector(m, v);
    default: return sl::transformNormal(m, v);
    }
}

// Chooses the matrix for transform, transformv and transformn. A matrix operand is used as given.
// Four arguments name both from and to. Three arguments name only the target, so the source is the
// common space and the inverse lookup alone gives the matrix.
void transform_matrix(Exec& e, const Instr& in, TransformKind how, Matrix44& m)
{
    const Operand& a1 = e.arg(in, 1);
    if (a1.kind == Kind::Matrix) {
        m = getm(e, a1);
    } else if (in.nargs == 4) {
        from_to(e, in, *sptr(e, a1), *sptr(e, e.arg(in, 2)), m);
    } else {
        get_space_inverse(e, in, *sptr(e, a1), m);
    }
    // For normals, m is replaced here by sl::normalMatrix of it, which lets op_transform apply it
    // with the vector routine.
    if (how == XF::Normal)
        m = sl::normalMatrix(m);
}

// transform*(r, [from,] to, p) or transform*(r, M, p)
template<XF How> static void op_transform(Exec& e, const Instr& in)
{
    Matrix44 m;
    transform_matrix(e, in, How, m);
    // The triple being transformed is always the last operand, whichever form chose the matrix.
    const Dual3 p = getd3(e, e.arg(in, in.nargs - 1));
    setd3(e, e.arg(in, 0), How == XF::Point ? sl::transformPoint(m, p) : sl::transformVector(m, p));
}

// point/vector/normal("space", x, y, z) and ("space", p)
static void op_triple_space(Exec& e, const Instr& in)
{
    const Operand& r = e.arg(in, 0);
    Dual3 v;
    // Five arguments are three separate components, each with its own derivatives; three arguments
    // are a single triple.
    if (in.nargs == 5)
        v = sl::make3(getdf(e, e.arg(in, 2)), getdf(e, e.arg(in, 3)), getdf(e, e.arg(in, 4)));
    else
        v = getd3(e, e.arg(in, 2));
    Matrix44 m;
    // point("space", ...) takes coordinates given in that space, so the from-space matrix is used,
    // not the inverse.
    get_space_matrix(e, in, *sptr(e, e.arg(in, 1)), m);
    // The result's declared vector semantics, not the opcode, decide how the matrix applies;
    // anything other than POINT or NORMAL is transformed as a vector.
    XF how = r.type.simple.vecsemantics == TypeDesc::POINT    ? XF::Point
             : r.type.simple.vecsemantics == TypeDesc::NORMAL ? XF::Normal
                                                              : XF::Vector;
    setd3(e, r, apply(how, m, v));
}

OpFn select_triple_space(const Operand* a, int n)
{
    // Only the space forms are handled here; other argument counts, or a non-string second
    // operand, return null.
    if ((n == 5 || n == 3) && a[1].kind == Kind::String)
        return op_triple_space;
    return nullptr;
}

template<OpFn F, int N> static OpFn sel_n(const Operand*, int n) { return n >= N ? F : nullptr; }
static OpFn sel_getmatrix(const Operand* a, int n)
{
    return n == 4 && a[1].kind == Kind::String && a[2].kind == Kind::String && a[3].kind == Kind::Matrix ? op_getmatrix_fn() : nullptr;
}
template<OpFn F, Kind R> static OpFn sel_m(const Operand* a, int n)
{
    return n == 2 && a[0].kind == R && a[1].kind == Kind::Matrix ? F : nullptr;
}
static OpFn sel_matrix(const Operand* a, int n)
{
    if (n < 2 || a[0].kind != Kind::Matrix)
        return nullptr;
    // first marks where the values begin. Every value must be a float, except that a lone value
    // may be a matrix, so matrix("space", m) passes with n - first == 1.
    int first = a[1].kind == Kind::String ? 2 : 1;
    if (first == 2 && n == 3 && a[2].kind == Kind::String)
        return op_matrix;
    for (int i = first; i < n; ++i)
        if (!is_fl(a[i]) && !(n - first == 1 && a[i].kind == Kind::Matrix))
            return nullptr;
    return op_matrix;
}
template<XF How> static OpFn sel_transform(const Operand* a, int n)
{
    // The result and the last operand must be triples, and the second operand a matrix or a space
    // name. A four-argument call with a matrix second operand also passes, and transform_matrix
    // then uses the matrix.
    if (n < 3 || n > 4 || a[0].kind != Kind::Triple || a[n - 1].kind != Kind::Triple)
        return nullptr;
    if (a[1].kind != Kind::Matrix && a[1].kind != Kind::String)
        return nullptr;
    return op_transform<How>;
}

void register_matrix_ops()
{
    // Only the pure matrix arithmetic is marked OpPure; the other ops depend on the renderer and
    // on sg->time.
    add_op("matrix", sel_matrix, 0);
    add_op("getmatrix", sel_getmatrix, 0);
    add_op("determinant", sel_m<op_determinant, Kind::Float>, OpPure);
    add_op("transpose", sel_m<op_transpose, Kind::Matrix>, OpPure);
    add_op("inverse", sel_m<op_inverse, Kind::Matrix>, OpPure);
    add_op("transform", sel_transform<XF::Point>, 0);
    add_op("transformv", sel_transform<XF::Vector>, 0);
    add_op("transformn", sel_transform<XF::Normal>, 0);
}

}  // namespace OSL::pvt
