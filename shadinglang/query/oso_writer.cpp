// Writes the model back as .oso text in the layout tools expect: tab
// separated symbol lines, nine significant digits for floats, and source
// position comments before the instructions of each new source line.
#include "shadinglang/query/oso.h"

#include <cstdio>

namespace OSL::oso {

namespace {

// Concatenation by appending; GCC 12 misreads chains of operator+ on
// temporaries as overlapping copies (-Wrestrict) at -O3.
template <class... Parts>
std::string cat(const Parts&... parts) {
    // Each part must convert to std::string_view; parts are appended left to right into one
    // string.
    std::string s;
    (s.append(std::string_view(parts)), ...);
    return s;
}

// Nine significant digits let every float read back as the same value; for example, 0.1f prints as
// 0.100000001.
std::string formatFloat(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

// Escapes, then wraps in double quotes: a"b becomes "a\"b".
std::string quoted(std::string_view s) { return cat("\"", escapeString(s), "\""); }

// Space separated values; constant arrays leave a trailing space after each value.
std::string formatValues(const Symbol& sym) {
    const Type& type = sym.type;
    const auto& ivals = sym.idefault;
    const auto& fvals = sym.fdefault;
    const auto& svals = sym.sdefault;
    // Constant arrays print "1 2 3 ", with a space after every value; everything else prints "1 2
    // 3".
    bool trailing = type.isArray() && sym.kind == SymbolKind::Const;
    // A closure array set by code writes one space instead of its values.
    if (type.closure && sym.initexpr && type.isArray())
        return " ";  // the layout reference files have for closure arrays set by code
    std::vector<std::string> words;
    // Ints first, then floats, then strings; every vector that is present is written in that
    // order.
    for (int v : ivals)
        words.push_back(std::to_string(v));
    for (float v : fvals)
        words.push_back(formatFloat(v));
    for (const std::string& v : svals)
        words.push_back(quoted(v));
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i && !trailing)
            out += ' ';
        out += words[i];
        if (trailing)
            out += ' ';
    }
    return out;
}

std::string formatMetadata(const Metadata& m) {
    // Layout is %meta{type,name,v1,v2,...}, for example %meta{string,help,"text"}.
    std::string s = cat("%meta{", m.type.str(), ",", m.name);
    for (int v : m.ivalues)
        s += cat(",", std::to_string(v));
    for (float v : m.fvalues)
        s += cat(",", formatFloat(v));
    for (const std::string& v : m.svalues)
        s += cat(",", quoted(v));
    s += "}";
    return s;
}

std::string formatRange(const char* name, const OpRange& r) {
    // For example, %read{3,7}.
    return cat("%", name, "{", std::to_string(r.first), ",", std::to_string(r.last), "}");
}

std::string joinFields(const std::vector<std::string>& fields) {
    std::string s;
    for (size_t i = 0; i < fields.size(); ++i)
        s += cat(i ? "," : "", fields[i]);
    return s;
}

// Writes one line per symbol: kind, type and name separated by tabs; for params and consts the
// values followed by two tabs; each metadata item followed by a space; then the hints separated by
// spaces.
void writeSymbol(std::string& out, const Symbol& sym) {
    out += kindName(sym.kind);
    out += cat("\t", sym.type.str(), "\t", sym.name, "\t");
    bool holdsValues = sym.isParam() || sym.kind == SymbolKind::Const;
    if (holdsValues) {
        out += formatValues(sym);
        out += "\t\t";
    }
    for (const Metadata& m : sym.metadata)
        out += cat(formatMetadata(m), " ");
    // Adds one more space, so metadata ends with two spaces before the first hint.
    if (!sym.metadata.empty())
        out += ' ';
    // The read and write ranges are always written; the hints after them appear only when set.
    std::vector<std::string> hints = {formatRange("read", sym.read), formatRange("write", sym.write)};
    if (!sym.structname.empty())
        hints.push_back(cat("%struct{", quoted(sym.structname), "}"));
    // A set structname forces %structfields, even an empty "%structfields{}".
    if (!sym.structname.empty() || !sym.structfields.empty())
        hints.push_back(cat("%structfields{", joinFields(sym.structfields), "}"));
    if (!sym.structfieldtypes.empty())
        hints.push_back(cat("%structfieldtypes{", quoted(sym.structfieldtypes), "}"));
    // Negative values mean unset for structnfields and mystructfield, and they are then omitted.
    if (sym.structnfields >= 0)
        hints.push_back(cat("%structnfields{", std::to_string(sym.structnfields), "}"));
    if (!sym.mystruct.empty())
        hints.push_back(cat("%mystruct{", sym.mystruct, "}"));
    if (sym.mystructfield >= 0)
        hints.push_back(cat("%mystructfield{", std::to_string(sym.mystructfield), "}"));
    if (!sym.sourcefile.empty())
        hints.push_back(cat("%filename{", quoted(sym.sourcefile), "}"));
    if (sym.sourceline > 0)
        hints.push_back(cat("%line{", std::to_string(sym.sourceline), "}"));
    if (sym.derivs)
        hints.push_back("%derivs");
    if (sym.initexpr)
        hints.push_back("%initexpr");
    for (const std::string& h : sym.otherhints)
        hints.push_back(h);
    for (size_t i = 0; i < hints.size(); ++i)
        out += cat(i ? " " : "", hints[i]);
    out += '\n';
}

// Writes one shader's instructions. It remembers the last file and line written, so %filename,
// %line and position comments appear only when these change.
class CodeWriter {
public:
    CodeWriter(const Shader& shader, const WriteOptions& options, std::string& out)
        : shader_(shader), options_(options), out_(out) {}

    void write(const Instruction& op) {
        std::vector<std::string> hints;
        // After startSection, any non-empty file and any positive line count as new.
        bool newFile = op.sourcefile != file_, newLine = op.sourceline != line_;
        // A position comment needs a positive line and options_.positionComments; it is written
        // when either the file or the line changes.
        if ((newFile || newLine) && op.sourceline > 0 && options_.positionComments)
            writePositionComment(op);
        if (newFile && !op.sourcefile.empty())
            hints.push_back(cat("%filename{", quoted(op.sourcefile), "}"));
        if (newLine && op.sourceline > 0)
            hints.push_back(cat("%line{", std::to_string(op.sourceline), "}"));
        file_ = op.sourcefile;
        line_ = op.sourceline;
        if (!op.argrw.empty())
            hints.push_back(cat("%argrw{", quoted(op.argrw), "}"));
        if (!op.argderivs.empty()) {
            std::string d;
            for (size_t i = 0; i < op.argderivs.size(); ++i)
                d += cat(i ? "," : "", std::to_string(op.argderivs[i]));
            hints.push_back(cat("%argderivs{", d, "}"));
        }
        for (const std::string& h : op.otherhints)
            hints.push_back(h);

        out_ += cat("\t", op.opname);
        if (!op.args.empty() || !op.jumps.empty()) {
            // Names shorter than 8 characters get two tabs, longer names get one, so operands line
            // up at 8-column tab stops.
            out_ += op.opname.size() < 8 ? "\t\t" : "\t";
            for (int a : op.args)
                out_ += cat(a >= 0 && size_t(a) < shader_.symbols.size() ? shader_.symbols[a].name : std::string("?"), " ");
            for (int j : op.jumps)
                out_ += cat(std::to_string(j), " ");
        }
        if (!hints.empty()) {
            out_ += '\t';
            for (size_t i = 0; i < hints.size(); ++i)
                out_ += cat(i ? " " : "", hints[i]);
        }
        out_ += '\n';
    }

    // Each section names its file and line again at its first instruction.
    void startSection() {
        file_.clear();
        line_ = 0;
    }

private:
    void writePositionComment(const Instruction& op) {
        std::string base = op.sourcefile;
        size_t slash = base.find_last_of('/');
        if (slash != std::string::npos)
            base = base.substr(slash + 1);
        out_ += cat("# ", base, ":", std::to_string(op.sourceline), "\n");
        if (options_.sourceLine) {
            std::string text = options_.sourceLine(options_.sourceContext, op.sourcefile, op.sourceline);
            out_ += cat("# ", text, "\n");
        }
    }

    const Shader& shader_;
    const WriteOptions& options_;
    std::string& out_;
    std::string file_;
    int line_ = 0;
};

}  // namespace

std::string write(const Shader& shader, const WriteOptions& options) {
    // The minor version is printed as two digits modulo 100: 1.12 prints "1.12", and 1.5 prints
    // "1.05".
    std::string out = cat("OpenShadingLanguage ", std::to_string(shader.versionMajor), ".");
    char minor[8];
    std::snprintf(minor, sizeof minor, "%02d", shader.versionMinor % 100);
    out += minor;
    out += '\n';
    // The shader's own header comments win; options supply them only when the shader has none.
    const auto& comments = shader.headerComments.empty() ? options.headerComments : shader.headerComments;
    for (const std::string& c : comments)
        out += cat("# ", c, "\n");
    out += cat(shader.shadertype, " ", shader.shadername);
    if (!shader.metadata.empty()) {
        out += '\t';
        for (const Metadata& m : shader.metadata)
            out += cat(formatMetadata(m), " ");
    }
    out += '\n';
    for (const Symbol& sym : shader.symbols)
        writeSymbol(out, sym);
    CodeWriter code(shader, options, out);
    // Copied so that a default section can be added without changing the shader.
    std::vector<CodeSection> sections = shader.sections;
    if (sections.empty() && !shader.ops.empty())
        sections.push_back({"___main___", 0, int(shader.ops.size())});
    for (const CodeSection& section : sections) {
        out += cat("code ", section.name, "\n");
        code.startSection();
        // Bounds are clamped to the ops: with begin -2, end 3 and two ops, only ops 0 and 1 are
        // written.
        for (int i = section.begin; i < section.end && i < int(shader.ops.size()); ++i)
            if (i >= 0)
                code.write(shader.ops[i]);
    }
    return out;
}

}  // namespace OSL::oso
