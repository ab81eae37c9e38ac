// Feeds arbitrary text to the compiler as shader source: preprocessing,
// parsing, type checking and code generation must report errors, never crash.
// Seeds: any .osl files. Run (see fuzz/README.md for the build):
//   mkdir -p fuzz-corpus/osl && find ../shared/corpus/realworld -name "*.osl" -exec cp {} fuzz-corpus/osl/ \;
//   build-fuzz/fuzz/fuzz_osl_frontend -max_total_time=600 -rss_limit_mb=2048 -timeout=30 fuzz-corpus/osl
#include <OpenImageIO/errorhandler.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "shadinglang/compiler/compiler.h"

namespace {

class Quiet : public OIIO::ErrorHandler {
public:
    void operator()(int, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    std::string source(reinterpret_cast<const char*>(data), size);
    OSL::OSLCompiler compiler(&quiet);
    std::string oso;
    compiler.compile_buffer(source, oso, {"-O2"}, "", "fuzz.osl");
    return 0;
}
