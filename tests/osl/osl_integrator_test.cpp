/*
 * Exercises OSLIntegrator's compile-and-check path and the include-path parsing it depends on.
 * TestIntegrator stubs renderer services and parameter iteration with null, points the plug-in
 * include folder at a directory each test picks, and keeps every reported error and warning so
 * assertions can read them. Shader text is written to a scratch folder and handed to
 * setShaderSourcePath. compileOSLShaderToOSO then runs before checkShaderSource or the
 * compiled-code queries, because a successful compile swaps the source path for the object file's
 * path.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osl/compilation_error_handler.h"
#include "osl/osl_include_paths.h"
#include "osl/osl_integrator.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// An integrator whose plug-in folder is chosen by the test and whose reports
// are collected.
class TestIntegrator : public OSLIntegrator {
public:
    explicit TestIntegrator(std::string pluginDir) : pluginDir_(std::move(pluginDir)) {}
    OSL::RendererServices* getRendererServices() override { return nullptr; }
    std::string getName() override { return "test"; }
    ParameterIterator* getParameterIterator() override { return nullptr; }
    void reportError(const char* m) override { errors.push_back(m); }
    void reportWarning(const char* m) override { warnings.push_back(m); }
    // Tests that never compile pass an empty folder here; the compiling tests pass the shipped
    // folder so stdosl.h can be found.
    std::string getPluginIncludeDir() override { return pluginDir_; }

    // Appended in call order and never cleared, so each test builds a fresh integrator to start
    // with empty lists.
    std::vector<std::string> errors, warnings;

private:
    std::string pluginDir_;
};

// The "zephraosl" folder the build places beside the test programs.
std::string shippedIncludeDir() { return ZOSL_BINARY_DIR "/tests/zephraosl"; }

fs::path writeShader(const std::string& name, const std::string& text) {
    // Computed once per process as a function-local static, so every shader written here shares
    // one folder and equal names overwrite each other.
    static const fs::path dir = testScratchDir();
    const fs::path file = dir / name;
    // The temporary stream is flushed and closed at the end of this full expression, so the file
    // is complete before the path is returned; a failed write is not checked.
    std::ofstream(file) << text;
    return file;
}

TEST(OSLIncludePaths, SplitsTrimsAndDropsEmptyPieces) {
    // Pieces are split on semicolons and trimmed of spaces, tabs and newlines, while inner spaces
    // survive ("/b/more dir"); empty or blank pieces are dropped, so "" and ";;" give no paths.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"/a/include; ;  /b/more dir  ;", {"/a/include", "/b/more dir"}},
        {"", {}},
        {";;", {}},
        {"\t/only\n", {"/only"}},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(OSLIncludePaths::parse(value), expected) << value;
    // A null value, as from an unset variable, yields an empty list rather than failing.
    EXPECT_TRUE(OSLIncludePaths::parse(nullptr).empty());
}

TEST(OSLIntegrator, CompilesSourceInMemoryWhateverTheExtensionCase) {
    // The upper-case ".OSL" extension must still be recognised as source and compiled.
    const fs::path file = writeShader("Ramp.OSL", "shader ramp(float k = 2, output color Cout = 0) { Cout = k; }\n");
    TestIntegrator integrator(shippedIncludeDir());
    integrator.setShaderSourcePath(file.string());
    // On failure, the first error the compiler reported is streamed into the assertion message.
    ASSERT_TRUE(integrator.compileOSLShaderToOSO().ok()) << (integrator.errors.empty() ? "" : integrator.errors[0]);
    EXPECT_EQ(integrator.standardHeaderPath(), shippedIncludeDir() + "/stdosl.h");
    // The object code is kept in memory and must contain the shader's declaration.
    EXPECT_NE(integrator.compiledObjectCode().find("shader ramp"), std::string::npos);
    // The source now names the object code, which the query accepts.
    EXPECT_EQ(fs::path(integrator.shaderSourcePath()).filename(), "ramp.oso");
    EXPECT_TRUE(integrator.checkShaderSource().ok());
}

TEST(OSLIntegrator, OtherFilesNeedNoCompilation) {
    // An object file, an unknown extension and an empty path each succeed without compiling and
    // leave the object code empty.
    for (const char* path : {"/x/shader.oso", "/x/shader.txt", ""}) {
        TestIntegrator integrator("");
        integrator.setShaderSourcePath(path);
        EXPECT_TRUE(integrator.compileOSLShaderToOSO().ok()) << path;
        EXPECT_TRUE(integrator.compiledObjectCode().empty());
    }
}

TEST(OSLIntegrator, SourceCheckNamesWhatIsWrong) {
    TestIntegrator integrator("");
    EXPECT_EQ(integrator.checkShaderSource().message(), "Shader source not specified");
    // The empty-path failure is pinned to code -5, separate from the compile failures below.
    EXPECT_EQ(integrator.checkShaderSource().code(), -5);
    integrator.setShaderSourcePath("/x/a.osl");
    EXPECT_EQ(integrator.checkShaderSource().message(), "Shader source must be an OSO file");
    // The extension check ignores case, so ".OSO" passes just as ".oso" would.
    integrator.setShaderSourcePath("/x/a.OSO");
    EXPECT_TRUE(integrator.checkShaderSource().ok());
}

TEST(OSLIntegrator, SyntaxErrorReportsTheCompilerLineAndFails) {
    // The empty expression on the third line of the text is what the compiler should reject.
    const fs::path file = writeShader("broken.osl", "shader broken(float a = 1)\n{\n    float b = ;\n}\n");
    TestIntegrator integrator(shippedIncludeDir());
    integrator.setShaderSourcePath(file.string());
    const ErrorCode result = integrator.compileOSLShaderToOSO();
    EXPECT_EQ(result.code(), -2);
    EXPECT_EQ(result.message(), "Could not compile shader " + file.string() + " (OSL to OSO)");
    ASSERT_FALSE(integrator.errors.empty());
    // The compiler's own diagnostic reaches reportError with the file name and line number.
    EXPECT_NE(integrator.errors[0].find("broken.osl:3:"), std::string::npos) << integrator.errors[0];
    // The failed compile keeps the source path for a later retry.
    EXPECT_EQ(integrator.shaderSourcePath(), file.string());
}

TEST(OSLIntegrator, MissingStandardHeaderIsReported) {
    // Include paths from the environment could supply a stdosl.h, so the missing-header case is
    // only reproducible when none are set.
    if (!OSLIncludePaths::fromEnvironment().empty())
        GTEST_SKIP() << "the include variable is set in this environment";
    const fs::path file = writeShader("plain.osl", "shader plain() {}\n");
    // This folder is never created, so no standard header can be found under it.
    TestIntegrator integrator((fs::temp_directory_path() / "zosl_no_header_here").string());
    integrator.setShaderSourcePath(file.string());
    const ErrorCode result = integrator.compileOSLShaderToOSO();
    EXPECT_EQ(result.code(), -3);
    EXPECT_EQ(result.message(), "Could not find stdosl.h. Please check ZEPHRA_OSL_PATH_3DSDUV2018_x64");
}

TEST(OSLCompilationErrorHandler, RoutesBySeverity) {
    TestIntegrator integrator("");
    OSLCompilationErrorHandler handler(integrator);
    // Warnings go to reportWarning, errors and severe messages to reportError, and info, message
    // and debug reports are dropped, as the two lists below show.
    handler(OIIO::ErrorHandler::EH_WARNING, "w");
    handler(OIIO::ErrorHandler::EH_ERROR, "e");
    handler(OIIO::ErrorHandler::EH_SEVERE, "s");
    handler(OIIO::ErrorHandler::EH_INFO, "i");
    handler(OIIO::ErrorHandler::EH_MESSAGE, "m");
    handler(OIIO::ErrorHandler::EH_DEBUG, "d");
    EXPECT_EQ(integrator.warnings, std::vector<std::string>{"w"});
    EXPECT_EQ(integrator.errors, (std::vector<std::string>{"e", "s"}));
}

} // namespace
