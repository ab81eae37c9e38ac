#include "shadinglang/compiler/oso_writer.h"

#include <climits>
#include <cstdio>
#include <map>

#include "shadinglang/compiler/symbol_usage.h"

namespace zosl::oslc {

namespace {

void appendFloat(std::string& out, float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    out += buf;
}

void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\f': out += "\\f"; break;
        case '\v': out += "\\v"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        default: out += c;
        }
    }
    out += '"';
}

// Values separated by `sep`: ints, floats (%.9g) or quoted strings.
void appendValues(std::string& out, const ConstValue& v, const char* sep) {
    bool first = true;
    auto next = [&]() {
        if (!first) out += sep;
        first = false;
    };
    if (v.type.base == Base::String) {
        for (auto& s : v.s) { next(); appendQuoted(out, s); }
    } else if (v.type.base == Base::Int) {
        for (int i : v.i) { next(); out += std::to_string(i); }
    } else {
        for (float f : v.f) { next(); appendFloat(out, f); }
    }
}

void appendMeta(std::string& out, const MetaItem& m) {
    out += "%meta{" + osoTypeString(m.value.type) + "," + m.name + ",";
    appendValues(out, m.value, ",");
    out += "}";
}

// Zeros of the symbol's type, for parameters whose default is computed at run time.
void appendZeros(std::string& out, const TypeSpec& t) {
    int n = t.arraylen > 0 ? t.arraylen : 1;
    int comps = t.elem().isTriple() ? 3 : t.elem().isMatrix() ? 16 : 1;
    TypeSpec e = t.elem();
    for (int k = 0; k < n * comps; ++k) {
        if (k) out += ' ';
        out += e.base == Base::String ? "\"\"" : "0";
    }
}

char fieldCode(const TypeSpec& t) {
    if (t.closure) return 'C';
    switch (t.base) {
    case Base::Int: return 'i';
    case Base::Float: return 'f';
    case Base::String: return 's';
    case Base::Color: return 'c';
    case Base::Point: return 'p';
    case Base::Vector: return 'v';
    case Base::Normal: return 'n';
    case Base::Matrix: return 'm';
    case Base::Struct: return 'S';
    default: return 'x';
    }
}

const char* kindName(SymKind k) {
    switch (k) {
    case SymKind::Param: return "param";
    case SymKind::OParam: return "oparam";
    case SymKind::Local: return "local";
    case SymKind::Temp: return "temp";
    case SymKind::Global: return "global";
    case SymKind::Const: return "const";
    }
    return "local";
}

void appendRange(std::string& out, const char* what, int a, int b) {
    if (a < 0) {
        a = INT_MAX;
        b = -1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%%%s{%d,%d}", what, a, b);
    out += buf;
}

void symbolLine(std::string& out, const ShaderIR& ir, int idx) {
    const Symbol& s = ir.syms[idx];
    out += kindName(s.kind);
    out += '\t';
    out += osoTypeString(s.type);
    out += '\t';
    out += s.name;
    bool isParam = s.kind == SymKind::Param || s.kind == SymKind::OParam;
    if (isParam || s.kind == SymKind::Const) {
        out += '\t';
        if (!s.type.isStructBased() && !s.type.closure) {
            if (s.hasValue) appendValues(out, s.value, " ");
            else if (s.kind != SymKind::Const) appendZeros(out, s.type);
        }
        out += "\t\t";
        if (!s.meta.empty()) {
            for (auto& m : s.meta) {
                appendMeta(out, m);
                out += ' ';
            }
            out += ' ';
        }
    } else {
        out += '\t';
    }
    appendRange(out, "read", s.firstRead, s.lastRead);
    out += ' ';
    appendRange(out, "write", s.firstWrite, s.lastWrite);
    if (s.type.base == Base::Struct && g_structs && s.type.structid >= 0) {
        const StructDef& sd = (*g_structs)[s.type.structid];
        out += " %struct{\"" + sd.name + "\"} %structfields{";
        std::string types;
        for (size_t i = 0; i < sd.fields.size(); ++i) {
            if (i) out += ',';
            out += sd.fields[i].name;
            types += fieldCode(sd.fields[i].type);
            if (sd.fields[i].type.arraylen > 0) {
                types += '[';
                types += std::to_string(sd.fields[i].type.arraylen);
                types += ']';
            }
            else if (sd.fields[i].type.arraylen < 0) types += "[]";
        }
        out += "} %structfieldtypes{\"" + types + "\"} %structnfields{" + std::to_string(sd.fields.size()) + "}";
    }
    if (s.parent >= 0) {
        out += " %mystruct{" + ir.syms[s.parent].name + "} %mystructfield{" + std::to_string(s.fieldIndex) + "}";
    }
    if (s.derivs) out += " %derivs";
    if (s.initexpr) out += " %initexpr";
    out += '\n';
}

}  // namespace

std::string writeOso(const ShaderIR& ir, const std::vector<std::string>& files, const std::string& options) {
    std::string out;
    out.reserve(4096 + ir.code.size() * 64);
    out += "OpenShadingLanguage 1.00\n";
    out += "# Compiled by oslc 1.13.12.0 (Zephra OSL)\n";
    out += "# options: " + options + "\n";
    out += ir.kind + " " + ir.name;
    if (!ir.meta.empty()) {
        out += '\t';
        for (auto& m : ir.meta) {
            appendMeta(out, m);
            out += ' ';
        }
    }
    out += '\n';
    // Parameters first, in declaration order (struct fields after their struct).
    std::vector<bool> listed(ir.syms.size(), false);
    for (int p : ir.params) {
        std::vector<int> stack{p};
        while (!stack.empty()) {
            int s = stack.back();
            stack.pop_back();
            if (listed[s]) continue;
            listed[s] = true;
            symbolLine(out, ir, s);
            const auto& f = ir.syms[s].fields;
            for (auto it = f.rbegin(); it != f.rend(); ++it) stack.push_back(*it);
        }
    }
    for (size_t i = 0; i < ir.syms.size(); ++i)
        if (!listed[i] && !ir.syms[i].dead) symbolLine(out, ir, int(i));

    // Code sections: parameter init code in order, then the main body.
    std::vector<std::pair<int, std::string>> sections;
    for (size_t i = 0; i < ir.syms.size(); ++i) {
        const Symbol& s = ir.syms[i];
        if (s.initexpr && s.initEnd > s.initBegin && s.type.base != Base::Struct) {
            bool dup = false;
            for (auto& sec : sections) dup |= sec.first == s.initBegin;
            if (!dup) sections.emplace_back(s.initBegin, s.name);
        }
    }
    sections.emplace_back(ir.mainBegin, "___main___");
    std::map<int, std::string> starts;
    for (auto& sec : sections) starts.emplace(sec.first, sec.second);
    int lastFile = -1, lastLine = -1;
    for (size_t pc = 0; pc < ir.code.size(); ++pc) {
        auto st = starts.find(int(pc));
        if (st != starts.end()) out += "code " + st->second + "\n";
        const Instr& in = ir.code[pc];
        out += '\t';
        out += in.op;
        if (in.args.empty() && in.jumps.empty()) {
            if (in.op == "end") {
                out += '\n';
                continue;
            }
        } else {
            out += in.op.size() < 8 ? "\t\t" : "\t";
            for (int a : in.args) {
                out += ir.syms[a].name;
                out += ' ';
            }
            for (int j : in.jumps) {
                out += std::to_string(j);
                out += ' ';
            }
        }
        out += '\t';
        bool space = false;
        if (in.file != lastFile && in.file >= 0 && in.file < int(files.size())) {
            out += "%filename{";
            std::string q;
            appendQuoted(q, files[in.file]);
            out += q + "}";
            lastFile = in.file;
            space = true;
        }
        if (in.line != lastLine) {
            if (space) out += ' ';
            out += "%line{" + std::to_string(in.line) + "}";
            lastLine = in.line;
            space = true;
        }
        if (!in.args.empty()) {
            if (space) out += ' ';
            out += "%argrw{\"";
            for (bool w : in.written) out += w ? 'w' : 'r';
            out += "\"}";
        }
        std::vector<int> derivs = derivativeArgs(ir, in);
        for (size_t k = 0; k < derivs.size(); ++k) {
            out += k ? "," : " %argderivs{";
            out += std::to_string(derivs[k]);
        }
        if (!derivs.empty()) out += '}';
        out += '\n';
    }
    return out;
}

}  // namespace zosl::oslc
