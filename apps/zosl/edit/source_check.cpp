/*
 * Checks whether OSL source compiles without changing any object. checkSourceText writes the text
 * into a private temporary folder and hands that file to checkSourceFile. checkSourceFile compiles
 * it through a ProbeIntegrator, which collects every compiler error and warning into one string.
 * In that string the real file path is then replaced by the name the caller wants shown.
 */
#include "apps/zosl/edit/source_check.h"

#include "osl/osl_integrator.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zosl::edit {

namespace {

// An integrator of its own: it compiles into its own object code and keeps
// the compiler's reports instead of sending them to a message log.
class ProbeIntegrator final : public OSLIntegrator {
public:
    explicit ProbeIntegrator(std::string includeDir) : includeDir_(std::move(includeDir)) {}

    // No renderer services or parameters are offered; checkSourceFile only sets the source path
    // and compiles.
    OSL::RendererServices* getRendererServices() override { return nullptr; }
    std::string getName() override { return "editor"; }
    ParameterIterator* getParameterIterator() override { return nullptr; }
    std::string getPluginIncludeDir() override { return includeDir_; }
    void reportError(const char* message) override { add(message); }
    void reportWarning(const char* message) override { add(message); }

    std::string messages;

private:
    // Null or empty reports are dropped, and each kept report ends in a newline, so "a" then "b\n"
    // gives "a\nb\n".
    void add(const char* message) {
        if (!message || !*message)
            return;
        messages += message;
        if (messages.back() != '\n')
            messages += '\n';
    }
    std::string includeDir_;
};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return;
    // The search resumes after the inserted text, so a `to` that contains `from` cannot match
    // again; an empty `from` returns first because it would match everywhere.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A folder only this process uses, removed with everything in it.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "zosl-edit-XXXXXX").string();
        // mkdtemp fills in the XXXXXX and makes the folder in place; on failure path_ stays empty,
        // which checkSourceText tests.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

SourceCheck checkSourceFile(const std::string& path, const std::string& pluginIncludeDir,
                            const std::string& shownName) {
    ProbeIntegrator probe(pluginIncludeDir);
    probe.setShaderSourcePath(path);
    const ErrorCode status = probe.compileOSLShaderToOSO();
    SourceCheck check;
    check.ok = status.ok();
    check.messages = probe.messages;
    // A failure with no compiler report still yields a message, taken from the returned status.
    if (!check.ok && check.messages.empty())
        check.messages = status.message() + "\n";
    replaceAll(check.messages, path, shownName);
    return check;
}

SourceCheck checkSourceText(const std::string& text, const std::string& pluginIncludeDir,
                            const std::string& shownName) {
    // The folder outlives the compile below and is removed, file included, when this function
    // returns.
    PrivateFolder folder;
    if (folder.path().empty())
        return {false, "cannot make a temporary folder to compile in\n"};
    const std::filesystem::path file = folder.path() / "source.osl";
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
        if (!out.flush())
            return {false, "cannot write the source to a temporary file\n"};
    }
    return checkSourceFile(file.string(), pluginIncludeDir, shownName);
}

} // namespace zosl::edit
