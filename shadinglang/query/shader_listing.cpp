/*
 * Produces the oslinfo text for an OSLQuery: a header with the shader type and quoted name, then
 * for each parameter its quoted name, its type (prefixed "output " for outputs) and its default
 * value, plus metadata lines when verbose is set. When onlyParam is set, the header and type lines
 * are dropped, and only the unquoted default values of parameters with that name are printed, one
 * line per match. Type names come from filling an oso::Type and calling its str(), so they use the
 * .oso spelling; strings are escaped with oso::escapeString.
 */
#include "shadinglang/query/shader_listing.h"

#include "shadinglang/query/oso.h"

#include <cstdio>

namespace OSL {

namespace {

std::string formatFloat(float f) {
    char buf[32];
    // "%g" gives six significant digits, fewer than the .oso writer uses; for example, 0.1f prints
    // as 0.1.
    std::snprintf(buf, sizeof buf, "%g", double(f));
    return buf;
}

std::string quoted(OIIO::ustring s) {
    std::string out = "\"";
    out += oso::escapeString(s.string());
    out += '"';
    return out;
}

// The values of a parameter or metadata item, each followed by `sep`.
std::vector<std::string> valueWords(const OSLQuery::Parameter& p, bool quote) {
    std::vector<std::string> words;
    for (int v : p.idefault)
        words.push_back(std::to_string(v));
    for (float v : p.fdefault)
        words.push_back(formatFloat(v));
    for (OIIO::ustring v : p.sdefault)
        words.push_back(quote ? quoted(v) : v.string());
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            out += ' ';
        out += words[i];
    }
    return out;
}

void appendDefault(std::string& out, const OSLQuery::Parameter& p) {
    if (!p.validdefault) {
        out += "\t\tUnknown default value\n";
        return;
    }
    std::vector<std::string> words = valueWords(p, true);
    // String parameters, arrays included, get one "Default value:" line per element instead of a
    // bracketed list.
    if (p.type.basetype == OIIO::TypeDesc::STRING) {
        // Strings, array elements too, one to a line.
        for (const std::string& w : words)
            out += "\t\tDefault value: " + w + "\n";
        return;
    }
    out += "\t\tDefault value: ";
    // Arrays and non-scalar aggregates are bracketed, with a space after each value: a color
    // prints "[ 1 0 0 ]". Plain scalars print bare.
    if (p.type.arraylen != 0 || p.type.aggregate != OIIO::TypeDesc::SCALAR) {
        out += "[ ";
        for (const std::string& w : words) {
            out += w;
            out += ' ';
        }
        out += "]";
    } else {
        out += joined(words);
    }
    out += '\n';
}

void appendMetadata(std::string& out, const std::vector<OSLQuery::Parameter>& metadata) {
    for (const OSLQuery::Parameter& m : metadata) {
        out += "\t\tmetadata: ";
        out += parameterTypeName(m);
        out += ' ';
        out += m.name.string();
        out += " = ";
        out += joined(valueWords(m, true));
        out += '\n';
    }
}

}  // namespace

std::string parameterTypeName(const OSLQuery::Parameter& p) {
    // Closures take the query's own type string rather than an oso spelling.
    if (p.isclosure)
        return p.type.c_str();  // the query's type: "pointer"
    oso::Type t;
    t.simple = p.type;
    t.closure = p.isclosure;
    t.structname = p.isstruct ? p.structname.string() : std::string();
    // A struct parameter whose struct name is empty prints as "struct ?" instead of a bare "struct
    // ".
    if (p.isstruct && t.structname.empty())
        t.structname.assign(1, '?');
    return t.str();
}

std::string formatShaderListing(const OSLQuery& query, const ListingOptions& options) {
    std::string out;
    bool oneParam = !options.onlyParam.empty();
    if (!oneParam) {
        out += query.shadertype().string();
        out += " \"";
        out += query.shadername().string();
        out += "\"\n";
        if (options.verbose)
            appendMetadata(out, query.metadata());
    }
    for (size_t i = 0; i < query.nparams(); ++i) {
        const OSLQuery::Parameter* p = query.getparam(i);
        if (oneParam) {
            // Just the value, for scripts: no quotes, no brackets.
            if (p->name == options.onlyParam) {
                // A parameter without a valid default still gets its line, but the line is empty.
                if (p->validdefault)
                    out += joined(valueWords(*p, false));
                out += '\n';
            }
            continue;
        }
        out += "    \"";
        out += p->name.string();
        out += "\" \"";
        if (p->isoutput)
            out += "output ";
        out += parameterTypeName(*p);
        out += "\"\n";
        appendDefault(out, *p);
        if (options.verbose)
            appendMetadata(out, p->metadata);
    }
    return out;
}

}  // namespace OSL
