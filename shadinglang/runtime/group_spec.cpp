// Shader groups as text: the statements a renderer or a scene file may hand
// over instead of calling Parameter/Shader/ConnectShaders one by one, and the
// same text written back from a group.
//
//   param TYPE NAME VALUE... [[ int lockgeom=0 ]] ;
//   shader SHADERNAME LAYERNAME ;
//   connect SRCLAYER.PARAM DSTLAYER.PARAM ;
//
// Statements end with ';' or ','; the last one may end with the text.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shadinglang/runtime/shadingsys_impl.h"

namespace OSL {

using namespace pvt;

namespace {

// A cursor over the spec text. It holds a view and not a copy, so the text passed in must outlive
// the reader. Each reading call skips whitespace first.
class SpecReader {
public:
    explicit SpecReader(string_view text) : m_text(text) {}

    void skip_space()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    bool at_end()
    {
        skip_space();
        return m_pos >= m_text.size();
    }
    size_t pos() const { return m_pos; }
    string_view rest_from(size_t p) const { return m_text.substr(p); }

    // Ends the statement: ';', ',' or the end of the text.
    bool end_statement()
    {
        skip_space();
        if (m_pos >= m_text.size())
            return true;
        if (m_text[m_pos] == ';' || m_text[m_pos] == ',') {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool peek_end()
    {
        skip_space();
        return m_pos >= m_text.size() || m_text[m_pos] == ';' || m_text[m_pos] == ',';
    }
    // Near the end of the text the shorter substring simply fails to match.
    bool peek(const char* s)
    {
        skip_space();
        return m_text.substr(m_pos, std::strlen(s)) == s;
    }
    bool accept(const char* s)
    {
        if (!peek(s))
            return false;
        m_pos += std::strlen(s);
        return true;
    }

    // A bare word: letters, digits and the punctuation names and types use.
    std::string word()
    {
        skip_space();
        size_t b = m_pos;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == ',' || c == '"')
                break;
            if (c == '[' && m_text.substr(m_pos, 2) == "[[")
                break;
            if (c == '=')
                break;
            ++m_pos;
        }
        return std::string(m_text.substr(b, m_pos - b));
    }

    // A double-quoted string with C escapes.
    bool quoted(std::string& out)
    {
        skip_space();
        if (m_pos >= m_text.size() || m_text[m_pos] != '"')
            return false;
        ++m_pos;
        out.clear();
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if (c == '\\' && m_pos < m_text.size()) {
                char e = m_text[m_pos++];
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            out.push_back(c);
        }
        if (m_pos >= m_text.size())
            return false;
        ++m_pos;
        return true;
    }

private:
    string_view m_text;
    size_t m_pos = 0;
};

// "float", "color[3]", "string[]" (arraylen -1): the plain value types an
// instance value may have.
bool parse_type_name(const std::string& s, TypeDesc& t)
{
    oso::Type type;
    if (!oso::parseType(s, type) || type.isClosureBased() || type.isStructBased() || type.isVoid())
        return false;
    t = type.simple;
    return true;
}

// Succeeds only when the whole word is consumed, so "1.5" fails as an int and "2x" fails for
// either type.
bool parse_number(const std::string& w, bool isint, int& i, float& f)
{
    if (w.empty())
        return false;
    char* end = nullptr;
    if (isint) {
        long v = std::strtol(w.c_str(), &end, 10);
        i = int(v);
    } else {
        f = std::strtof(w.c_str(), &end);
    }
    return end && *end == 0;
}

// "[[ int lockgeom=0 ]]" after a value list.
bool parse_hints(SpecReader& r, bool& lockgeom, bool& interactive)
{
    if (!r.accept("[["))
        return true;
    for (;;) {
        if (r.accept("]]"))
            return true;
        std::string type = r.word();
        std::string name = r.word();
        if (type.empty() || name.empty() || !r.accept("="))
            return false;
        std::string value;
        if (!r.quoted(value))
            value = r.word();
        int v = std::atoi(value.c_str());
        if (name == "lockgeom")
            lockgeom = v != 0;
        else if (name == "interactive")
            interactive = v != 0;
        r.accept(",");
    }
}

// Values are read until the statement ends or "[[" begins. Strings must be quoted; other types
// take bare numbers, and each number is pushed to both ints and floats so the fill below can pick
// by base type.
bool parse_param(ShadingSystem& ss, SpecReader& r)
{
    TypeDesc type;
    if (!parse_type_name(r.word(), type))
        return false;
    std::string name = r.word();
    if (name.empty())
        return false;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<ustring> strings;
    while (!r.peek_end() && !r.peek("[[")) {
        if (type.basetype == TypeDesc::STRING) {
            std::string s;
            if (!r.quoted(s))
                return false;
            strings.push_back(ustring(s));
            continue;
        }
        int i = 0;
        float f = 0;
        if (!parse_number(r.word(), type.basetype == TypeDesc::INT, i, f))
            return false;
        ints.push_back(i);
        floats.push_back(f);
    }
    // lockgeom defaults to on and interactive to off when no hints are given.
    bool lockgeom = true, interactive = false;
    if (!parse_hints(r, lockgeom, interactive))
        return false;
    size_t given = type.basetype == TypeDesc::STRING ? strings.size() : ints.size();
    // per is the number of components per element, for example 3 for a colour.
    size_t per = type.aggregate;
    if (given == 0)
        return false;
    // Unsized arrays take their length from the values: "float[] a 1 2 3" gives 3 elements,
    // "color[] c 1 2 3 4 5 6" gives 2, and fewer values than one element still give 1.
    if (type.arraylen < 0)
        type.arraylen = int(std::max<size_t>(1, given / per));
    size_t need = type.numelements() * per;
    // Short lists repeat their last value, as a single value fills a colour.
    std::vector<char> data(type.size());
    for (size_t k = 0; k < need; ++k) {
        // Worked example: "color c 0.5" has given 1 and need 3, so j stays 0 and all three
        // components are 0.5.
        size_t j = std::min(k, given - 1);
        if (type.basetype == TypeDesc::STRING)
            std::memcpy(data.data() + k * sizeof(ustring), &strings[j], sizeof(ustring));
        else if (type.basetype == TypeDesc::INT)
            std::memcpy(data.data() + k * 4, &ints[j], 4);
        else {
            float v = floats[j];
            // A single matrix value fills only the diagonal: for "matrix m 2", k = 0, 5, 10 and 15
            // get 2 and the other twelve entries get 0.
            if (type.aggregate == TypeDesc::MATRIX44 && given == 1)
                v = (k % 5 == 0) ? v : 0.0f;
            std::memcpy(data.data() + k * 4, &v, 4);
        }
    }
    // interactive=1 sets the interactive hint and lockgeom=0 adds dynamic; the defaults give no
    // hints.
    ParamHints hints = interactive ? ParamHints::interactive : ParamHints::none;
    if (!lockgeom)
        hints = hints | ParamHints::dynamic;
    return ss.Parameter(name, type, data.data(), hints);
}

// Splits at the first dot, so "a.b.c" gives layer "a" and param "b.c"; a missing, leading or
// trailing dot fails.
bool split_layer_param(const std::string& s, std::string& layer, std::string& param)
{
    size_t dot = s.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == s.size())
        return false;
    layer = s.substr(0, dot);
    param = s.substr(dot + 1);
    return true;
}

// Writes each component after a space, in the form parse_param reads back: strings quoted with
// quotes and backslashes escaped, ints with %d, and floats with %.9g, which keeps enough
// significant digits to recover the same float.
void append_value(std::string& out, const InstanceValue& iv)
{
    TypeDesc t = iv.type;
    size_t n = t.numelements() * t.aggregate;
    char buf[64];
    for (size_t k = 0; k < n; ++k) {
        if (t.basetype == TypeDesc::STRING) {
            out += " \"";
            const ustring& u = reinterpret_cast<const ustring*>(iv.data.data())[k];
            for (char c : u.string()) {
                if (c == '"' || c == '\\')
                    out.push_back('\\');
                out.push_back(c);
            }
            out += "\"";
            continue;
        }
        if (t.basetype == TypeDesc::INT)
            std::snprintf(buf, sizeof(buf), " %d", reinterpret_cast<const int*>(iv.data.data())[k]);
        else
            std::snprintf(buf, sizeof(buf), " %.9g", reinterpret_cast<const float*>(iv.data.data())[k]);
        out += buf;
    }
}

}  // namespace

// Starts the group by name, then hands each statement in text order to the same Parameter, Shader
// and ConnectShaders calls, in the layout serialize_group writes: each layer's params before its
// shader line.
ShaderGroupRef ShadingSystem::ShaderGroupBegin(string_view groupname, string_view usage, string_view groupspec)
{
    ShaderGroupRef group = ShaderGroupBegin(groupname);
    ShadingSystemImpl& s = *m_impl;
    SpecReader r(groupspec);
    bool ok = true;
    size_t stmt = 0;
    while (ok && !r.at_end()) {
        // Remembers where the statement began, so an error can quote the text from there onward.
        stmt = r.pos();
        std::string keyword = r.word();
        if (keyword == "param") {
            ok = parse_param(*this, r);
        } else if (keyword == "shader") {
            std::string shader = r.word();
            // The layer name is optional; a statement that ends right after the shader name passes
            // an empty one.
            std::string layer = r.peek_end() ? std::string() : r.word();
            ok = !shader.empty() && Shader(usage, shader, layer);
        } else if (keyword == "connect") {
            std::string sl, sp, dl, dp;
            ok = split_layer_param(r.word(), sl, sp) && split_layer_param(r.word(), dl, dp)
                 && ConnectShaders(sl, sp, dl, dp);
        } else {
            ok = false;
        }
        // Every statement must be followed by ';', ',' or the end of the text; anything else
        // counts as a parse error.
        ok = ok && r.end_statement();
    }
    // On failure the partly built group is abandoned by resetting the current group and clearing
    // pending parameters, and nullptr is returned.
    if (!ok) {
        s.error("ShaderGroupBegin: error parsing group description: \n        group: " + group->name.string()
                + "\n        problem might be here: " + std::string(r.rest_from(stmt)));
        s.curgroup.reset();
        s.pending_params.clear();
        return nullptr;
    }
    return group;
}

// Emits each layer in order, first its instance values as param statements and then its shader
// statement, and finally every connection as a pair of layer.param names, matching what
// ShaderGroupBegin parses.
std::string ShadingSystemImpl::serialize_group(const ShaderGroup& group) const
{
    std::string out;
    for (const LayerDecl& ld : group.layers) {
        for (const InstanceValue& iv : ld.values) {
            out += "param " + type_name(iv.type) + " " + iv.name.string();
            append_value(out, iv);
            // Hints are written only when they differ from the parser's defaults (lockgeom on,
            // interactive off), with a comma between them when both appear.
            if (!iv.lockgeom || iv.interactive) {
                out += " [[";
                if (!iv.lockgeom)
                    out += " int lockgeom=0";
                if (iv.interactive)
                    out += std::string(iv.lockgeom ? "" : ",") + " int interactive=1";
                out += " ]]";
            }
            out += " ;\n";
        }
        out += "shader " + ld.master->name.string() + " " + ld.layername.string() + " ;\n";
    }
    for (const ConnectionDecl& cd : group.connections)
        out += "connect " + group.layers[cd.srclayer].layername.string() + "." + cd.srcparam.string() + " "
               + group.layers[cd.dstlayer].layername.string() + "." + cd.dstparam.string() + " ;\n";
    return out;
}

}  // namespace OSL
