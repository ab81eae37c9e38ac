// Dictionary lookups over XML: dict_find selects nodes with an XPath query,
// either in a document (a file name ending in ".xml", or XML text) or below a
// node found earlier; dict_next walks the matches of one query; dict_value
// reads an attribute (or a node's text) as the type of its destination.
//
// Node ids are small integers private to the context, 0 meaning "none", and
// every answer is cached, so a query repeated at later shading points is one
// hash lookup and allocates nothing.

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include <pugixml.hpp>

#include "shadinglang/runtime/opcodes.h"

namespace OSL::pvt {

class Dictionary {
public:
    Dictionary() { m_nodes.push_back(Node{}); }  // id 0 is "no node"

    // First match of `query` in document `docname`: a node id, 0 when nothing
    // matches, -1 when the document cannot be read (`err` says why, once).
    int find(ustring docname, ustring query, std::string& err)
    {
        int doc = document(docname, err);
        return doc < 0 ? -1 : select(doc, 0, m_docs[doc]->document_element().parent(), query, err);
    }
    // First match of `query` relative to node `id`.
    int find(int id, ustring query, std::string& err)
    {
        if (!valid(id))
            return 0;
        return select(m_nodes[id].doc, id, m_nodes[id].node, query, err);
    }
    int next(int id) const { return valid(id) ? m_nodes[id].next : 0; }

    // Reads attribute `attr` of node `id` (its text when `attr` is empty) as
    // `n` values of `base` into `dst`. False when the node or attribute is
    // missing or holds nothing of that type.
    bool value(int id, ustring attr, TypeDesc::BASETYPE base, int n, void* dst);

private:
    struct Node {
        int doc = -1;
        pugi::xml_node node;
        int next = 0;
    };
    struct Key {
        int doc, node;
        ustring name;
        int base, count;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            size_t h = k.name.hash();
            for (int v : {k.doc, k.node, k.base, k.count})
                h = h * 1000003u ^ size_t(v);
            return h;
        }
    };
    // A cached answer: a node id for queries; for values, where the parsed
    // values start in the store of their type (-1 when there are none).
    using Cache = std::unordered_map<Key, int, KeyHash>;

    bool valid(int id) const { return id > 0 && id < int(m_nodes.size()); }
    int document(ustring name, std::string& err);
    int select(int doc, int nodeid, pugi::xml_node from, ustring query, std::string& err);
    int parse_value(const char* text, TypeDesc::BASETYPE base, int n);

    std::vector<std::unique_ptr<pugi::xml_document>> m_docs;
    std::unordered_map<ustring, int> m_docindex;  // -1: failed to read
    std::vector<Node> m_nodes;
    Cache m_cache;
    std::vector<int> m_ints;
    std::vector<float> m_floats;
    std::vector<ustring> m_strings;
};

void DictionaryDeleter::operator()(Dictionary* d) const { delete d; }

int Dictionary::document(ustring name, std::string& err)
{
    auto found = m_docindex.find(name);
    if (found != m_docindex.end())
        return found->second;
    auto doc = std::make_unique<pugi::xml_document>();
    string_view s = name.string();
    pugi::xml_parse_result r = s.size() >= 4 && s.substr(s.size() - 4) == ".xml"
                                   ? doc->load_file(name.c_str())
                                   : doc->load_buffer(s.data(), s.size());
    if (!r) {
        err = "XML parsed with errors: " + std::string(r.description()) + ", at offset "
              + std::to_string(r.offset);
        m_docindex[name] = -1;
        return -1;
    }
    m_docs.push_back(std::move(doc));
    return m_docindex[name] = int(m_docs.size()) - 1;
}

int Dictionary::select(int doc, int nodeid, pugi::xml_node from, ustring query, std::string& err)
{
    Key key{doc, nodeid, query, -1, 0};
    auto cached = m_cache.find(key);
    if (cached != m_cache.end())
        return cached->second;
    pugi::xpath_node_set matches;
    try {
        matches = from.select_nodes(query.c_str());
    } catch (const pugi::xpath_exception& x) {
        err = "Invalid dict_find query '" + query.string() + "': " + x.what();
        return m_cache[key] = 0;
    }
    int first = 0, last = 0;
    for (const pugi::xpath_node& match : matches) {
        if (!match.node())
            continue;  // attributes are read with dict_value, not walked
        m_nodes.push_back(Node{doc, match.node(), 0});
        int id = int(m_nodes.size()) - 1;
        if (last)
            m_nodes[last].next = id;
        else
            first = id;
        last = id;
    }
    return m_cache[key] = first;
}

// Numbers are separated by white space or commas; missing trailing values
// read as 0. Text without any number of the wanted type is no value at all.
int Dictionary::parse_value(const char* text, TypeDesc::BASETYPE base, int n)
{
    if (base == TypeDesc::STRING) {
        if (n != 1)
            return -1;
        m_strings.push_back(ustring(text));
        return int(m_strings.size()) - 1;
    }
    size_t start = base == TypeDesc::INT ? m_ints.size() : m_floats.size();
    int got = 0;
    const char* p = text;
    for (; got < n; ++got) {
        while (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        char* end = nullptr;
        if (base == TypeDesc::INT) {
            long v = std::strtol(p, &end, 10);
            if (end == p)
                break;
            m_ints.push_back(int(v));
        } else {
            float v = std::strtof(p, &end);
            if (end == p)
                break;
            m_floats.push_back(v);
        }
        p = end;
    }
    if (!got)
        return -1;
    for (; got < n; ++got)
        base == TypeDesc::INT ? m_ints.push_back(0) : m_floats.push_back(0.0f);
    return int(start);
}

bool Dictionary::value(int id, ustring attr, TypeDesc::BASETYPE base, int n, void* dst)
{
    if (!valid(id))
        return false;
    Key key{m_nodes[id].doc, id, attr, int(base), n};
    auto cached = m_cache.find(key);
    int at = 0;
    if (cached != m_cache.end()) {
        at = cached->second;
    } else {
        const pugi::xml_node& node = m_nodes[id].node;
        pugi::xml_attribute a;
        if (!attr.empty())
            a = node.attribute(attr.c_str());
        at = attr.empty() ? parse_value(node.text().get(), base, n)
                          : (a ? parse_value(a.value(), base, n) : -1);
        m_cache[key] = at;
    }
    if (at < 0)
        return false;
    if (base == TypeDesc::STRING)
        *static_cast<ustring*>(dst) = m_strings[at];
    else if (base == TypeDesc::INT)
        std::memcpy(dst, &m_ints[at], sizeof(int) * n);
    else
        std::memcpy(dst, &m_floats[at], sizeof(float) * n);
    return true;
}

}  // namespace OSL::pvt

namespace OSL {

pvt::Dictionary& ShadingContext::dictionary()
{
    if (!m_dictionary)
        m_dictionary.reset(new pvt::Dictionary);
    return *m_dictionary;
}

}  // namespace OSL

namespace OSL::pvt {

static void report(Exec& e, const std::string& err)
{
    if (!err.empty())
        e.ss->runtime_error(err);
}

static void op_dict_find_doc(Exec& e, const Instr& in)
{
    std::string err;
    *iptr(e, e.arg(in, 0)) = e.ctx->dictionary().find(*sptr(e, e.arg(in, 1)), *sptr(e, e.arg(in, 2)), err);
    report(e, err);
}

static void op_dict_find_node(Exec& e, const Instr& in)
{
    std::string err;
    *iptr(e, e.arg(in, 0)) = e.ctx->dictionary().find(*iptr(e, e.arg(in, 1)), *sptr(e, e.arg(in, 2)), err);
    report(e, err);
}

static void op_dict_next(Exec& e, const Instr& in)
{
    *iptr(e, e.arg(in, 0)) = e.ctx->dictionary().next(*iptr(e, e.arg(in, 1)));
}

static void op_dict_value(Exec& e, const Instr& in)
{
    const Operand& v = e.arg(in, 3);
    TypeDesc::BASETYPE base = v.kind == Kind::String ? TypeDesc::STRING
                              : v.kind == Kind::Int  ? TypeDesc::INT
                                                     : TypeDesc::FLOAT;
    bool ok = e.ctx->dictionary().value(*iptr(e, e.arg(in, 1)), *sptr(e, e.arg(in, 2)), base,
                                        v.ncomp * v.elements(), e.heap + v.off);
    if (ok)
        zero_derivs(e, v);
    *iptr(e, e.arg(in, 0)) = ok ? 1 : 0;
}

static OpFn sel_dict_find(const Operand* a, int n)
{
    if (n != 3 || a[0].kind != Kind::Int || a[2].kind != Kind::String || a[1].arraylen)
        return nullptr;
    if (a[1].kind == Kind::String)
        return op_dict_find_doc;
    return a[1].kind == Kind::Int ? op_dict_find_node : nullptr;
}

static OpFn sel_dict_next(const Operand* a, int n)
{
    return n == 2 && a[0].kind == Kind::Int && a[1].kind == Kind::Int ? op_dict_next : nullptr;
}

static OpFn sel_dict_value(const Operand* a, int n)
{
    if (n != 4 || a[0].kind != Kind::Int || a[1].kind != Kind::Int || a[2].kind != Kind::String)
        return nullptr;
    Kind k = a[3].kind;
    bool ok = k == Kind::Int || k == Kind::Float || k == Kind::Triple || k == Kind::Matrix
              || (k == Kind::String && !a[3].arraylen);
    return ok ? op_dict_value : nullptr;
}

void register_dict_ops()
{
    add_op("dict_find", sel_dict_find, 0);
    add_op("dict_next", sel_dict_next, 0);
    add_op("dict_value", sel_dict_value, 0);
}

}  // namespace OSL::pvt
