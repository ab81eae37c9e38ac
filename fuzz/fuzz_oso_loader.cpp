// Fuzzes loading object code into the shading system and completing a
// group from it (decoding, specialisation and constant folding), which is
// everything the runtime does with a shader before it runs a point.
// Seeds: the reference .oso files of ../shared/corpus (see fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <string>

#include "shadinglang/runtime/oslexec.h"

namespace {

class Quiet : public OSL::ErrorHandler {
public:
    void operator()(int, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Quiet quiet;
    static OSL::RendererServices renderer;
    static OSL::ShadingSystem* ss = OSL::ShadingSystem::create(&renderer, nullptr, &quiet);
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ss->LoadMemoryCompiledShader("fuzzed", text))
        return 0;
    ss->ShaderGroupBegin("fuzz");
    ss->Shader("surface", "fuzzed", "layer");
    ss->ShaderGroupEnd();
    ss->forget_shader("fuzzed");
    return 0;
}
