#pragma once
// The shading-language compiler: OSL source in, object code out, either to a
// file (as the command-line compiler does) or kept in memory for the caller.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/oiioversion.h>
OIIO_NAMESPACE_BEGIN
class ErrorHandler;
OIIO_NAMESPACE_END

namespace OSL {

// One compilation whose object code stays in memory.
struct OSLCompileRequest {
    std::string source;          // path of the .osl file
    std::string stdoslpath;      // path of the standard header, included first
    std::vector<std::string> options;  // "-Dname=value", "-Ipath" (no blank), "-O2", ...
    OIIO::ErrorHandler* errhandler = nullptr;  // receives "file:line: error: text"
    // If set, compiled instead of the file's contents (the path still names it).
    const std::string* sourcecode = nullptr;
};

class OSLCompiler {
public:
    static constexpr uint32_t kNoOutput = 0xffffffffu;

    explicit OSLCompiler(OIIO::ErrorHandler* errhandler = nullptr);
    ~OSLCompiler();
    static OSLCompiler* create(OIIO::ErrorHandler* errhandler = nullptr);
    static void destroy(OSLCompiler* c);

    // Compiles into memory; false on errors (reported to the request's handler).
    bool compile(const OSLCompileRequest& request);
    // Compiles a file and writes the object code next to the working folder
    // (or to "-o name"); "-E" writes the preprocessed text to standard output.
    bool compile(const std::string& filename, const std::vector<std::string>& options,
                 const std::string& stdoslpath = "");
    // Compiles source text into `osobuffer`.
    bool compile_buffer(const std::string& sourcecode, std::string& osobuffer, const std::vector<std::string>& options,
                        const std::string& stdoslpath = "", const std::string& filename = "<buffer>");

    // Size in bytes of the in-memory object code; kNoOutput when there is none.
    uint32_t output_size() const;
    // Copies up to `size` bytes of the in-memory object code; returns the count.
    size_t copy_output(char* buffer, size_t size) const;
    const std::string& output_buffer() const { return output_; }
    // Name of the object code: the declared shader name with ".oso".
    const std::string& output_filename() const { return outputName_; }
    const std::string& shader_name() const { return shaderName_; }

    // Where the standard header is looked for when no path is given: the
    // "zephraosl" folder beside the running program, else the source tree.
    static std::string default_stdosl_path();

private:
    struct Result;
    bool run(const std::string& filename, const std::string* text, const std::vector<std::string>& options,
             const std::string& stdoslpath, OIIO::ErrorHandler* eh, bool toMemory);

    OIIO::ErrorHandler* errhandler_;
    std::string output_;
    bool hasOutput_ = false;
    std::string outputName_;
    std::string shaderName_;
};

}  // namespace OSL
