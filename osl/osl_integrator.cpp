#include "osl/osl_integrator.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "osl/compilation_error_handler.h"
#include "osl/osl_include_paths.h"
#include "shadinglang/compiler/compiler.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> integratorCount{0};

bool hasExtension(const std::string& path, const char* ext) {
    const std::string actual = fs::path(path).extension().string();
    if (actual.size() != std::char_traits<char>::length(ext))
        return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const char c = actual[i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != ext[i])
            return false;
    }
    return true;
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::path(path), ec);
}

std::string headerIn(const std::string& dir) {
    if (dir.empty())
        return {};
    const std::string candidate = (fs::path(dir) / OSLIntegrator::kStandardHeader).string();
    return isFile(candidate) ? candidate : std::string();
}

struct CompilerDeleter {
    void operator()(OSL::OSLCompiler* c) const { OSL::OSLCompiler::destroy(c); }
};

} // namespace

OSLIntegrator::OSLIntegrator() { ++integratorCount; }

OSLIntegrator::~OSLIntegrator() { --integratorCount; }

int OSLIntegrator::liveCount() { return integratorCount.load(); }

void OSLIntegrator::reportError(const char* message) {
    if (message && logSink_)
        logSink_->error(message);
}

void OSLIntegrator::reportWarning(const char* message) {
    if (message && logSink_)
        logSink_->warning(message);
}

void OSLIntegrator::log(const char*, ...) {}

std::string OSLIntegrator::getPluginIncludeDir() { return defaultIncludeDir_; }

void OSLIntegrator::setShaderSourcePath(const std::string& path) {
    sourcePath_ = path;
    objectCode_.clear();
}

void OSLIntegrator::locateStandardHeader() {
    std::string found = headerIn(getPluginIncludeDir());
    for (const std::string& dir : OSLIncludePaths::fromEnvironment()) {
        if (!found.empty())
            break;
        found = headerIn(dir);
    }
    standardHeader_ = found;
}

ErrorCode OSLIntegrator::compileOSLShaderToOSO() {
    if (!hasExtension(sourcePath_, ".osl"))
        return ErrorCode();
    if (!isFile(standardHeader_))
        locateStandardHeader();
    if (!isFile(standardHeader_))
        return ErrorCode(-3, "Could not find stdosl.h. Please check %s", OSLIncludePaths::kVariable);

    OSLCompilationErrorHandler handler(*this);
    OSL::OSLCompileRequest request;
    request.source = sourcePath_;
    request.stdoslpath = standardHeader_;
    request.options = {"-D__ZEPHRA_OSL__=110", "-D__ZEPHRA_HOST__=350", "-O2"};
    if (const std::string pluginDir = getPluginIncludeDir(); !pluginDir.empty())
        request.options.push_back("-I" + pluginDir);
    for (const std::string& dir : OSLIncludePaths::fromEnvironment())
        request.options.push_back("-I" + dir);
    request.errhandler = &handler;

    std::unique_ptr<OSL::OSLCompiler, CompilerDeleter> compiler(OSL::OSLCompiler::create(&handler));
    if (!compiler->compile(request))
        return ErrorCode(-2, "Could not compile shader %s (OSL to OSO)", sourcePath_.c_str());
    const std::uint32_t size = compiler->output_size();
    if (size == OSL::OSLCompiler::kNoOutput)
        return ErrorCode(-2, "Wrong compiler output mode for shader %s (OSL to OSO)", sourcePath_.c_str());
    std::string code(size, '\0');
    code.resize(compiler->copy_output(code.data(), code.size()));
    objectCode_ = std::move(code);
    sourcePath_ = compiler->output_filename();
    return ErrorCode();
}

ErrorCode OSLIntegrator::checkShaderSource() const {
    if (sourcePath_.empty())
        return ErrorCode(-5, "Shader source not specified");
    if (hasExtension(sourcePath_, ".oso"))
        return ErrorCode();
    return ErrorCode(-5, "Shader source must be an OSO file");
}

bool OSLIntegrator::forgetLoadedShader() {
    // Shaders are loaded by the shading system only when a group is built for
    // rendering; until one exists there is nothing cached to forget.
    return false;
}
