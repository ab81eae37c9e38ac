// OSLQuery: what a compiled shader declares — its type, name, metadata and
// parameters with their types, defaults and metadata — read from .oso object
// code in a file or in memory.
#pragma once

#include <OpenImageIO/oiioversion.h>
#include <OpenImageIO/typedesc.h>
#include <OpenImageIO/ustring.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

OIIO_NAMESPACE_BEGIN
class ErrorHandler;
OIIO_NAMESPACE_END

namespace OSL {

namespace oso {
struct Shader;
}

class OSLQuery {
public:
    // One shader parameter, or one metadata item (which has a name, a type
    // and values just like a parameter).
    //
    // type: base type, aggregate, vector semantics and array length; an
    // unsized array has arraylen -1 and varlenarray set. A closure parameter
    // has TypeColor (with its array length) and isclosure set, so check
    // isclosure before the type. A struct parameter has TypeUnknown and
    // isstruct set; its fields follow it as separate parameters named
    // "struct.field".
    //
    // Defaults: validdefault is set when the object code gives the full
    // default; then idefault (int types), fdefault (float, triples, matrix)
    // or sdefault (string) holds numelements() x aggregate values (for an
    // unsized array, a whole number of elements). Defaults computed by code
    // when the shader runs, closures and structs have validdefault clear.
    struct Parameter {
        OIIO::ustring name;
        OIIO::TypeDesc type;
        bool isoutput = false;
        bool validdefault = false;
        bool varlenarray = false;
        bool isstruct = false;
        bool isclosure = false;
        std::vector<int> idefault;
        std::vector<float> fdefault;
        std::vector<OIIO::ustring> sdefault;
        std::vector<OIIO::ustring> spacename;  // per element of a triple or matrix; empty names
        std::vector<OIIO::ustring> fields;     // a struct's field names
        OIIO::ustring structname;
        std::vector<Parameter> metadata;
    };

    OSLQuery();
    // Opens `shadername` at once; check geterror() for the outcome.
    explicit OSLQuery(std::string_view shadername, std::string_view searchpath = {});
    ~OSLQuery();
    OSLQuery(OSLQuery&&) noexcept;
    OSLQuery& operator=(OSLQuery&&) noexcept;

    // Reads the shader `shadername` (with or without ".oso"): from each
    // folder of the colon-separated `searchpath` in turn, then as given.
    // Errors are kept for geterror() and also sent to `errhandler` if given.
    bool open(std::string_view shadername, std::string_view searchpath = {},
              OIIO::ErrorHandler* errhandler = nullptr);

    // Reads object code held in memory.
    bool open_bytecode(std::string_view buffer);
    bool load(std::string_view buffer, OIIO::ErrorHandler* errhandler = nullptr);

    OIIO::ustring shadertype() const { return m_shadertype; }
    OIIO::ustring shadername() const { return m_shadername; }
    const std::vector<Parameter>& metadata() const { return m_metadata; }

    size_t nparams() const { return m_params.size(); }
    // The parameter at `i`, or null past the end.
    const Parameter* getparam(size_t i) const;
    // The parameter named `name`, or null.
    const Parameter* getparam(std::string_view name) const;

    // The last error; empty when the last open or load succeeded.
    std::string geterror(bool clear_error = true);
    bool haserror() const { return !m_error.empty(); }

private:
    bool fromModel(const oso::Shader& shader);
    bool fail(std::string message, OIIO::ErrorHandler* errhandler);
    void clear();

    OIIO::ustring m_shadertype, m_shadername;
    std::vector<Parameter> m_metadata;
    std::vector<Parameter> m_params;
    std::string m_error;
};

}  // namespace OSL
