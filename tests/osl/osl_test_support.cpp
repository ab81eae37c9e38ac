/*
 * Implements the shared test helpers. ListIterator's typed getters read the variant held at the
 * current position and fail with code -1 when the stored alternative is a different type.
 * TestIntegrator::build sets the source, lists and selects outputs (which compiles it), reserves
 * thread slots and then builds the group, in that order. FixedTexmap answers a fixed colour or the
 * lookup coordinates. writeFile puts shader text in a per-process temporary folder.
 */
#include "tests/osl/osl_test_support.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "platform/host/shadecontext.h"
#include "tweaks/tweak_rebuild.h"

namespace osltest {

namespace fs = std::filesystem;

Expected<int> ListIterator::getInt() const {
    // Precondition: next() has returned true; at the reset position of -1 there is no current
    // value to read.
    if (auto* v = std::get_if<int>(&current().value))
        return *v;
    return ErrorCode(-1, "Not an int");
}

Expected<float> ListIterator::getFloat() const {
    if (auto* v = std::get_if<float>(&current().value))
        return *v;
    return ErrorCode(-1, "Not a float");
}

Expected<double> ListIterator::getFloatAsDouble() const {
    // Only a stored float counts; an int value is not converted, and the getFloat error is passed
    // on unchanged.
    Expected<float> f = getFloat();
    if (!f.ok())
        return f.error();
    return double(f.value());
}

Expected<SharedText> ListIterator::getString() const {
    if (auto* v = std::get_if<std::string>(&current().value))
        return SharedText(*v);
    return ErrorCode(-1, "Not a string");
}

Expected<::Texmap*> ListIterator::getSampler() const {
    if (auto* v = std::get_if<::Texmap*>(&current().value))
        return *v;
    return ErrorCode(-1, "Not a sampler");
}

Expected<TexmapHandle> ListIterator::getSamplerHandle() const {
    // A failed sampler read is propagated as-is; otherwise the raw pointer is wrapped in a handle.
    Expected<::Texmap*> map = getSampler();
    if (!map.ok())
        return map.error();
    return TexmapHandle{map.value()};
}

Expected<std::array<float, 3>> ListIterator::getFloat3() const {
    if (auto* v = std::get_if<std::array<float, 3>>(&current().value))
        return *v;
    return ErrorCode(-1, "Not a float3");
}

void TestIntegrator::log(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf always terminates the text, so messages longer than 1023 characters are cut rather
    // than overflowing the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logs.emplace_back(text);
}

std::string TestIntegrator::getPluginIncludeDir() { return ZOSL_BINARY_DIR "/tests/zephraosl"; }

void TestIntegrator::build(const std::string& path, int slots) {
    setShaderSourcePath(path);
    // Listing the outputs compiles the source, so it must come before the group is built from the
    // compiled code.
    listShaderOutputs();
    ensureThreadSlots(slots);
    buildShaderGroup(nullptr);
}

void TestIntegrator::listShaderOutputs() {
    // Clearing first keeps a repeated build from accumulating outputs from the previous shader.
    clearOutputs();
    if (compileOSLShaderToOSO().failed())
        return;
    OSL::OSLQuery query;
    // Empty object code means the source was already an .oso file, so the query opens the path;
    // otherwise it loads the code compiled in memory.
    if (compiledObjectCode().empty() ? !query.open(shaderSourcePath(), "") : !query.load(compiledObjectCode()))
        return;
    for (std::size_t i = 0; i < query.nparams(); ++i) {
        const OSL::OSLQuery::Parameter* p = query.getparam(i);
        // Only output parameters whose type maps to a known output kind are listed.
        if (const std::optional<ShaderOutputKind> kind = outputKindOf(*p); kind && p->isoutput)
            listOutput(*kind, p->name.string());
    }
    for (ShaderOutputKind kind : {ShaderOutputKind::Colour, ShaderOutputKind::Alpha, ShaderOutputKind::Closure})
        selectOutput(kind, 0);
}

AColor FixedTexmap::EvalColor(ShadeContext& sc) {
    if (!echoCoordinates)
        return colour_;
    // Coordinates come from UVW channel 1; the echo answer is (u, v, 0.5) with alpha 1.
    const Point3 uvw = sc.UVW(1);
    return AColor(uvw.x, uvw.y, 0.5f, 1.0f);
}

std::string writeFile(const std::string& name, const std::string& text) {
    static const fs::path dir = [] {
        // The process id in the folder name keeps concurrently running test programs from writing
        // into each other's files.
        fs::path d = fs::temp_directory_path() / ("zosl_exec_test_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    const fs::path file = dir / name;
    std::ofstream(file) << text;
    return file.string();
}

} // namespace osltest
