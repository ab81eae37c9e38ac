/*
 * Finds a compiled shader file along a colon-separated search path, or takes object code from a
 * buffer, reads it into the object-code model, and converts the shader's metadata and its
 * parameter symbols into Parameter records. Every open and load first clears the previous result.
 * Failures are stored in m_error through fail, and also go to an error handler when one is given;
 * geterror returns the stored message.
 */
#include "shadinglang/query/oslquery.h"

#include "shadinglang/query/oso.h"

#include <OpenImageIO/errorhandler.h>

#include <filesystem>

namespace OSL {

namespace {

using Parameter = OSLQuery::Parameter;

std::vector<OIIO::ustring> toUstrings(const std::vector<std::string>& strings) {
    std::vector<OIIO::ustring> out;
    out.reserve(strings.size());
    for (const std::string& s : strings)
        out.emplace_back(s);
    return out;
}

// Metadata always counts as having a valid default, whatever values it holds.
Parameter fromMetadata(const oso::Metadata& m) {
    Parameter p;
    p.name = OIIO::ustring(m.name);
    p.type = m.type.simple;
    p.validdefault = true;
    p.idefault = m.ivalues;
    p.fdefault = m.fvalues;
    p.sdefault = toUstrings(m.svalues);
    return p;
}

// Whether the default values in the file describe the whole parameter.
bool completeDefaults(const oso::Symbol& sym) {
    // Symbols with initexpr set, closures and struct-based symbols never count as having complete
    // defaults.
    if (sym.initexpr || sym.type.closure || sym.type.isStructBased())
        return false;
    size_t per = size_t(sym.type.valuesPerElement());
    size_t count = sym.idefault.size() + sym.fdefault.size() + sym.sdefault.size();
    // An unsized array accepts any whole number of elements, including none at all.
    if (sym.type.isUnsizedArray())
        return count % per == 0;
    // For example, a fixed array of length 4 whose elements take 3 values each needs exactly 12
    // default values.
    return count == size_t(sym.type.arrayLength()) * per;
}

Parameter fromSymbol(const oso::Symbol& sym) {
    Parameter p;
    p.name = OIIO::ustring(sym.name);
    // A closure's value is a pointer to its tree, whatever the declared type.
    p.type = sym.type.closure ? OIIO::TypeDesc(OIIO::TypeDesc::PTR, sym.type.simple.arraylen) : sym.type.simple;
    p.isoutput = sym.kind == oso::SymbolKind::OutputParam;
    p.isclosure = sym.type.closure;
    p.isstruct = sym.type.isStructBased();
    p.varlenarray = sym.type.isUnsizedArray();
    p.validdefault = completeDefaults(sym);
    p.idefault = sym.idefault;
    p.fdefault = sym.fdefault;
    p.sdefault = toUstrings(sym.sdefault);
    if (p.isstruct) {
        p.structname = OIIO::ustring(sym.type.structname);
        p.fields = toUstrings(sym.structfields);
    }
    bool hasSpace = !p.isclosure && !p.isstruct && sym.type.valuesPerElement() > 1;
    if (hasSpace) {
        // The count is taken from the float defaults that are present, and each space name starts
        // out as an empty ustring.
        size_t elements = p.fdefault.size() / size_t(sym.type.valuesPerElement());
        p.spacename.resize(elements);
    }
    for (const oso::Metadata& m : sym.metadata)
        p.metadata.push_back(fromMetadata(m));
    return p;
}

// "name" or "name.oso" -> "name.oso".
std::string osoFileName(std::string_view shadername) {
    std::string file(shadername);
    if (!file.ends_with(".oso"))
        file += ".oso";
    return file;
}

// The candidates are each non-empty search-path entry, then the name on its own. With
// "shaders:/lib" and "plastic", that gives shaders/plastic.oso, /lib/plastic.oso, then
// plastic.oso. An absolute name skips the search path.
std::vector<std::string> candidates(std::string_view shadername, std::string_view searchpath) {
    std::string file = osoFileName(shadername);
    std::vector<std::string> out;
    if (!std::filesystem::path(file).is_absolute()) {
        size_t start = 0;
        while (start <= searchpath.size()) {
            size_t colon = searchpath.find(':', start);
            if (colon == std::string_view::npos)
                colon = searchpath.size();
            std::string_view dir = searchpath.substr(start, colon - start);
            if (!dir.empty())
                out.push_back((std::filesystem::path(dir) / file).string());
            start = colon + 1;
        }
    }
    out.push_back(file);
    return out;
}

}  // namespace

OSLQuery::OSLQuery() = default;
OSLQuery::~OSLQuery() = default;
OSLQuery::OSLQuery(OSLQuery&&) noexcept = default;
OSLQuery& OSLQuery::operator=(OSLQuery&&) noexcept = default;

// The result of open is dropped; callers learn of a failure through geterror.
OSLQuery::OSLQuery(std::string_view shadername, std::string_view searchpath) { open(shadername, searchpath); }

void OSLQuery::clear() {
    m_shadertype = m_shadername = OIIO::ustring();
    m_metadata.clear();
    m_params.clear();
    m_error.clear();
}

// Because this always returns false, callers can write return fail(...).
bool OSLQuery::fail(std::string message, OIIO::ErrorHandler* errhandler) {
    m_error = std::move(message);
    if (errhandler)
        errhandler->error(m_error);
    return false;
}

bool OSLQuery::open(std::string_view shadername, std::string_view searchpath, OIIO::ErrorHandler* errhandler) {
    clear();
    if (shadername.empty())
        return fail("No shader name given", errhandler);
    for (const std::string& path : candidates(shadername, searchpath)) {
        std::error_code ec;
        // Only regular files count; a directory or a missing path moves on to the next candidate.
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        oso::Shader shader;
        std::string error;
        // The first candidate file that exists is the final choice: if it cannot be read, the
        // search stops there rather than trying later paths.
        if (!oso::readFile(path, shader, error))
            return fail(error, errhandler);
        return fromModel(shader);
    }
    return fail("Could not find shader \"" + std::string(shadername) + "\"" +
                    (searchpath.empty() ? std::string() : " in \"" + std::string(searchpath) + "\""),
                errhandler);
}

bool OSLQuery::open_bytecode(std::string_view buffer) { return load(buffer); }

bool OSLQuery::load(std::string_view buffer, OIIO::ErrorHandler* errhandler) {
    clear();
    oso::Shader shader;
    std::string error;
    if (!oso::read(buffer, shader, error))
        return fail("Could not read object code: " + error, errhandler);
    return fromModel(shader);
}

// Only symbols for which isParam is true become parameters, kept in file order. This always
// succeeds once the model has been read.
bool OSLQuery::fromModel(const oso::Shader& shader) {
    m_shadertype = OIIO::ustring(shader.shadertype);
    m_shadername = OIIO::ustring(shader.shadername);
    for (const oso::Metadata& m : shader.metadata)
        m_metadata.push_back(fromMetadata(m));
    for (const oso::Symbol& sym : shader.symbols)
        if (sym.isParam())
            m_params.push_back(fromSymbol(sym));
    return true;
}

const OSLQuery::Parameter* OSLQuery::getparam(size_t i) const { return i < m_params.size() ? &m_params[i] : nullptr; }

// This is a linear search that returns the first parameter with the matching name, or null when
// none matches.
const OSLQuery::Parameter* OSLQuery::getparam(std::string_view name) const {
    for (const Parameter& p : m_params)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::string OSLQuery::geterror(bool clear_error) {
    // The message is copied before it is cleared, so the caller still gets it.
    std::string e = m_error;
    if (clear_error)
        m_error.clear();
    return e;
}

}  // namespace OSL
