// Dictionary lookups (dict_find / dict_next / dict_value) over XML text or
// files. Not available yet: every query finds nothing.

#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

static void op_dict_none(Exec& e, const Instr& in) { *iptr(e, e.arg(in, 0)) = 0; }
static OpFn sel_dict(const Operand* a, int n) { return n >= 2 && a[0].kind == Kind::Int ? op_dict_none : nullptr; }

void register_dict_ops()
{
    add_op("dict_find", sel_dict, 0);
    add_op("dict_next", sel_dict, 0);
    add_op("dict_value", sel_dict, 0);
}

}  // namespace OSL::pvt
