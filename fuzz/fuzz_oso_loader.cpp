// Fuzzes loading object code into the shading system and completing a
// group from it (decoding, specialisation and constant folding), which is
// everything the runtime does with a shader before it runs a point.
// Seeds: the reference .oso files of ../shared/corpus (see fuzz/README.md).
// On exit it prints how many inputs got how far, so a run with native
// compilation on shows what share of them reached the code generator.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "shadinglang/runtime/oslexec.h"

namespace {

class Quiet : public OSL::ErrorHandler {
public:
    void operator()(int, const std::string&) override {}
};

// How far the inputs of this process got.
struct Reach {
    long inputs = 0;
    long loaded = 0;
    long built = 0;
    long native = 0;

    ~Reach()
    {
        std::fprintf(stderr, "fuzz_oso_loader: %ld inputs, %ld loaded, %ld built a group, %ld compiled to native code\n",
                     inputs, loaded, built, native);
    }
};

Reach reach;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Quiet quiet;
    static OSL::RendererServices renderer;
    static OSL::ShadingSystem* ss = OSL::ShadingSystem::create(&renderer, nullptr, &quiet);
    std::string text(reinterpret_cast<const char*>(data), size);
    ++reach.inputs;
    if (!ss->LoadMemoryCompiledShader("fuzzed", text))
        return 0;
    ++reach.loaded;
    OSL::ShaderGroupRef group = ss->ShaderGroupBegin("fuzz");
    ss->Shader("surface", "fuzzed", "layer");
    if (ss->ShaderGroupEnd())
        ++reach.built;
    int native = 0;
    if (group && ss->getattribute(group.get(), "native", OSL::TypeInt, &native) && native)
        ++reach.native;
    ss->forget_shader("fuzzed");
    return 0;
}
