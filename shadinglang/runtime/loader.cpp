// Turns object code (read by the query library) into a shader master,
// checking everything the interpreter will rely on: known ops, argument and
// jump indices in range, and properly nested control flow.

#include "shadinglang/query/oso.h"
#include "shadinglang/runtime/master.h"
#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

static SymType symtype_of(oso::SymbolKind k)
{
    switch (k) {
    case oso::SymbolKind::Param: return SymType::Param;
    case oso::SymbolKind::OutputParam: return SymType::OutputParam;
    case oso::SymbolKind::Local: return SymType::Local;
    case oso::SymbolKind::Temp: return SymType::Temp;
    case oso::SymbolKind::Global: return SymType::Global;
    case oso::SymbolKind::Const: return SymType::Const;
    }
    return SymType::Local;
}

static bool supported_type(const oso::Type& t)
{
    if (t.isClosureBased() || t.isStructBased())
        return true;
    const oso::Type e = t.element();
    return e.isInt() || e.isString() || e.isFloatBased();
}

// Control-flow blocks must nest: every jump lies ahead of its op and inside
// the block that contains the op. The depth limit keeps the interpreter's
// recursion bounded.
static bool check_nesting(const ShaderMaster& m, int begin, int end, int depth, std::string& err)
{
    if (depth > 500) {
        err = "control flow nested too deeply";
        return false;
    }
    for (int pc = begin; pc < end;) {
        const Opcode& op = m.ops[pc];
        const OpSpec* spec = find_op(op.op);
        Ctl c = spec ? spec->ctl : Ctl::Plain;
        int nj = 0;
        switch (c) {
        case Ctl::If: nj = 2; break;
        case Ctl::For: case Ctl::While: case Ctl::DoWhile: nj = 4; break;
        case Ctl::FunctionCall: nj = 1; break;
        default: ++pc; continue;
        }
        int prev = pc + 1;
        for (int j = 0; j < nj; ++j) {
            if (op.jump[j] < prev || op.jump[j] > end) {
                err = "instruction " + std::to_string(pc) + " (\"" + op.op.string()
                      + "\") has a bad jump target";
                return false;
            }
            prev = op.jump[j];
        }
        if ((c == Ctl::If || c == Ctl::For || c == Ctl::While || c == Ctl::DoWhile) && op.nargs < 1) {
            err = "instruction " + std::to_string(pc) + " (\"" + op.op.string() + "\") lacks its condition";
            return false;
        }
        prev = pc + 1;
        for (int j = 0; j < nj; ++j) {
            if (!check_nesting(m, prev, op.jump[j], depth + 1, err))
                return false;
            prev = op.jump[j];
        }
        pc = op.jump[nj - 1] > pc ? op.jump[nj - 1] : pc + 1;
    }
    return true;
}

// One symbol of the object code as the runtime keeps it; false (with `what`
// set) for a type the runtime cannot hold.
static bool convert_symbol(const oso::Shader& sh, const oso::Symbol& os, Symbol& s, std::string& what)
{
    s.name = ustring(os.name);
    s.symtype = symtype_of(os.kind);
    s.type = os.type;
    if (s.type.closure) {
        // Closures are closure colours, whatever element type they were given.
        const int arraylen = s.type.simple.arraylen;
        s.type.simple = TypeDesc::TypeColor;
        s.type.simple.arraylen = arraylen;
    }
    if (!supported_type(s.type)) {
        what = "symbol \"" + os.name + "\" has an unsupported type";
        return false;
    }
    s.idefault = os.idefault;
    s.fdefault = os.fdefault;
    for (const std::string& str : os.sdefault)
        s.sdefault.push_back(ustring(str));
    s.has_default = os.hasDefaults();
    for (const oso::Metadata& md : os.metadata)
        if (md.name == "lockgeom" && !md.ivalues.empty())
            s.lockgeom = md.ivalues[0] != 0;
        else if (md.name == "allowconnect" && !md.ivalues.empty())
            s.allowconnect = md.ivalues[0] != 0;
    if (os.initexpr) {
        if (const oso::CodeSection* sec = sh.findSection(os.name)) {
            s.initbegin = sec->begin;
            s.initend = sec->end;
        }
    }
    s.firstread = os.read.never() ? -1 : os.read.first;
    s.lastread = os.read.never() ? -1 : os.read.last;
    s.firstwrite = os.write.never() ? -1 : os.write.first;
    s.lastwrite = os.write.never() ? -1 : os.write.last;
    return true;
}

static bool convert_symbols(const oso::Shader& sh, ShaderMaster& m, std::string& what)
{
    m.symbols.reserve(sh.symbols.size());
    for (const oso::Symbol& os : sh.symbols) {
        Symbol s;
        if (!convert_symbol(sh, os, s, what))
            return false;
        m.symbols.push_back(std::move(s));
    }
    // Struct symbols list their flattened field symbols.
    for (size_t i = 0; i < sh.symbols.size(); ++i) {
        const oso::Symbol& os = sh.symbols[i];
        if (!os.type.isStructBased())
            continue;
        for (const std::string& f : os.structfields) {
            int fi = sh.findSymbol(os.name + "." + f);
            m.symbols[i].fields.push_back(fi);
            if (fi >= 0)
                m.symbols[fi].fieldof = int(i);
        }
    }
    return true;
}

// Which arguments an instruction reads and writes: as the object code says,
// else by convention the first argument is the result.
static void set_argument_access(const oso::Instruction& oi, Opcode& op)
{
    if (!oi.argrw.empty()) {
        op.argread = 0;
        op.argwrite = 0;
        for (size_t i = 0; i < oi.argrw.size() && i < 32; ++i) {
            if (oi.argRead(i))
                op.argread |= 1u << i;
            if (oi.argWritten(i))
                op.argwrite |= 1u << i;
        }
    } else if (op.nargs > 0) {
        op.argread = ~1u;
        op.argwrite = 1u;
    }
}

static bool convert_instructions(const oso::Shader& sh, ShaderMaster& m, std::string& what)
{
    const int nsyms = int(sh.symbols.size());
    const int nops = int(sh.ops.size());
    m.ops.reserve(nops);
    for (int pc = 0; pc < nops; ++pc) {
        const oso::Instruction& oi = sh.ops[pc];
        Opcode op;
        op.op = ustring(oi.opname);
        if (!find_op(op.op)) {
            what = "instruction \"" + oi.opname + "\" is not known. Maybe compiled with a too-new oslc?";
            return false;
        }
        op.firstarg = int(m.args.size());
        op.nargs = int(oi.args.size());
        for (int a : oi.args) {
            if (a < 0 || a >= nsyms) {
                what = "instruction " + std::to_string(pc) + " names a symbol that does not exist";
                return false;
            }
            m.args.push_back(a);
        }
        for (size_t j = 0; j < oi.jumps.size() && j < 4; ++j)
            op.jump[j] = oi.jumps[j];
        set_argument_access(oi, op);
        // Object code names a file only when it changes; some writers start a
        // new code section without naming it again, so the last name carries.
        op.sourcefile = oi.sourcefile.empty() && pc > 0 ? m.ops.back().sourcefile : ustring(oi.sourcefile);
        op.sourceline = oi.sourceline;
        m.ops.push_back(op);
    }
    return true;
}

// The main section and every parameter's init section lie within the code
// and nest properly.
static bool check_code_sections(const oso::Shader& sh, ShaderMaster& m, std::string& what)
{
    const int nops = int(m.ops.size());
    if (const oso::CodeSection* main = sh.findSection("___main___")) {
        m.maincodebegin = main->begin;
        m.maincodeend = main->end;
    } else {
        m.maincodebegin = m.maincodeend = nops;
    }
    auto bad_range = [&](int b, int e) { return b < 0 || e < b || e > nops; };
    if (bad_range(m.maincodebegin, m.maincodeend)) {
        what = "bad code section";
        return false;
    }
    if (!check_nesting(m, m.maincodebegin, m.maincodeend, 0, what))
        return false;
    for (const Symbol& s : m.symbols) {
        if (s.initend <= s.initbegin)
            continue;
        if (bad_range(s.initbegin, s.initend) || !check_nesting(m, s.initbegin, s.initend, 0, what)) {
            if (what.empty())
                what = "bad code section";
            return false;
        }
    }
    return true;
}

ShaderMasterRef load_master(string_view name, string_view text, std::string& err)
{
    oso::Shader sh;
    std::string what;
    if (!oso::read(std::string_view(text.data(), text.size()), sh, what)) {
        err = "Parsing shader \"" + std::string(name) + "\": " + what;
        return nullptr;
    }
    // Past the header, messages name the shader as its object code declares it.
    if (!sh.shadername.empty())
        name = sh.shadername;
    auto m = std::make_shared<ShaderMaster>();
    m->name = ustring(sh.shadername);
    m->shadertype = ustring(sh.shadertype);
    what.clear();
    if (!convert_symbols(sh, *m, what) || !convert_instructions(sh, *m, what)
        || !check_code_sections(sh, *m, what)) {
        err = "Parsing shader \"" + std::string(name) + "\": " + what;
        return nullptr;
    }
    return m;
}

}  // namespace OSL::pvt
