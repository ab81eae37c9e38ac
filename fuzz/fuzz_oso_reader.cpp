// Fuzzes the object-code reader, its writer and the shader query.
// Seeds: any .oso files (see fuzz/README.md).
//
// Besides "no crash", it checks that whatever the reader accepts, the writer
// turns into text the reader accepts again with the same shape.
#include "shadinglang/query/oslquery.h"
#include "shadinglang/query/oso.h"
#include "shadinglang/query/shader_listing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok, const char* what, const std::string& detail) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    OSL::oso::Shader shader;
    std::string error;
    if (OSL::oso::read(text, shader, error)) {
        std::string written = OSL::oso::write(shader);
        OSL::oso::Shader again;
        check(OSL::oso::read(written, again, error), "rewritten text does not read", error);
        check(again.symbols.size() == shader.symbols.size() && again.ops.size() == shader.ops.size() &&
                  again.sections.size() == shader.sections.size(),
              "rewritten text changed shape", written);
        check(OSL::oso::write(again) == written, "second rewrite differs", written);
    }

    OSL::OSLQuery query;
    if (query.load(text))
        (void)OSL::formatShaderListing(query, OSL::ListingOptions{true, {}});
    return 0;
}
