/*
 * Keeps one table for the whole process, from op name to OpSpec, which every op family fills
 * through add_op. find_op fills it on its first call, under std::call_once, by calling each
 * family's register function in a fixed order. add_op overwrites any entry already under the same
 * name, so a family registered later would replace an earlier one's spec. Control ops register a
 * selector that yields no handler; they are told apart only by their Ctl value.
 */
#include "shadinglang/runtime/opcodes.h"

#include <mutex>
#include <unordered_map>

namespace OSL::pvt {

static std::unordered_map<ustring, OpSpec>& table()
{
    // A function-local static is built on first use, so add_op can reach it from any family's
    // registration whatever the order of static initialisation.
    static std::unordered_map<ustring, OpSpec> t;
    return t;
}

void add_op(const char* name, OpSelect select, unsigned flags, Ctl ctl)
{
    OpSpec s;
    s.name = ustring(name);
    s.select = select;
    s.flags = flags;
    s.ctl = ctl;
    table()[s.name] = s;
}

// Control ops have no typed handler to pick, whatever their operands.
static OpFn no_handler(const Operand*, int) { return nullptr; }

static void register_control_ops()
{
    add_op("if", no_handler, 0, Ctl::If);
    add_op("for", no_handler, 0, Ctl::For);
    add_op("while", no_handler, 0, Ctl::While);
    add_op("dowhile", no_handler, 0, Ctl::DoWhile);
    add_op("functioncall", no_handler, 0, Ctl::FunctionCall);
    add_op("functioncall_nr", no_handler, 0, Ctl::FunctionCall);
    add_op("return", no_handler, OpSideEffect, Ctl::Return);
    add_op("exit", no_handler, OpSideEffect, Ctl::Exit);
    add_op("break", no_handler, OpSideEffect, Ctl::Break);
    add_op("continue", no_handler, OpSideEffect, Ctl::Continue);
    add_op("end", no_handler, 0, Ctl::End);
    add_op("nop", no_handler, 0, Ctl::Nop);
    add_op("useparam", no_handler, 0, Ctl::Nop);
}

const OpSpec* find_op(ustring name)
{
    static std::once_flag once;
    std::call_once(once, [] {
        register_control_ops();
        register_arith_ops();
        register_math_ops();
        register_string_ops();
        register_matrix_ops();
        register_noise_ops();
        register_closure_ops();
        register_service_ops();
        register_spline_ops();
    });
    // Registration has run by here, so an unknown name means no family added it. The pointer
    // returned is into the map itself.
    auto it = table().find(name);
    return it == table().end() ? nullptr : &it->second;
}

bool is_fl(const Operand& o)
{
    return o.kind == Kind::Int || o.kind == Kind::Float || o.kind == Kind::Triple;
}

}  // namespace OSL::pvt
