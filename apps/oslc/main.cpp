// oslc: compiles shading-language source files to object code.
#include <OpenImageIO/errorhandler.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "shadinglang/compiler/compiler.h"

namespace {

// The usage text goes to stdout for --help or -h, and to stderr after the reason for every
// command-line error.
constexpr const char* kUsage =
    "oslc -- Open Shading Language compiler\n"
    "Usage:  oslc [options] file.osl...\n"
    "Options:\n"
    "  --help        Print this help message\n"
    "  --version     Print the version\n"
    "  -o filename   Output file name (default: the shader's name with .oso)\n"
    "  -v            Verbose output\n"
    "  -q            Quiet: no message on success\n"
    "  -Ipath        Add path to the #include search list\n"
    "  -Dsym[=val]   Define a preprocessor symbol\n"
    "  -Usym         Undefine a preprocessor symbol\n"
    "  -O0, -O1, -O2 Optimisation level (default 2)\n"
    "  -E            Only preprocess; write the result to standard output\n"
    "  -M, -MM       Only list the files the source depends on (-MM: without\n"
    "                the standard header), as a make rule\n"
    "  -MD, -MMD     Compile and write that rule to a .d file beside the output\n"
    "  -MF file      Where the rule goes\n"
    "  -MT target    Target of the rule (-MQ: quoted for make)\n"
    "  -Werror       Treat warnings as errors\n"
    "  -w            Don't print warnings\n";

// Exit statuses: 1 when a file failed to compile, 2 when the command line is wrong.
constexpr int kCompileFailed = 1;
constexpr int kUsageError = 2;

// Prints the reason and then the full usage, and returns status 2, so that main can end with
// `return usageError(...)` at any point while it reads the arguments.
int usageError(const std::string& what) {
    std::cerr << "oslc: " << what << "\n" << kUsage;
    return kUsageError;
}

// Messages go to stderr after whatever stdout already holds, so that the two
// interleave in the order they were produced.
class ConsoleErrors : public OIIO::ErrorHandler {
public:
    // The error code is ignored, so every message goes to stderr on its own line whatever its
    // severity. Flushing stdout first keeps earlier "Compiled" or "Compiling" lines ahead of it
    // when both streams share a terminal.
    void operator()(int, const std::string& msg) override {
        std::cout.flush();
        std::cerr << msg << std::endl;
    }
};

}  // namespace

// One pass splits the arguments into options, which are handed unchanged to every compile, and
// source files, which are anything not starting with '-'. -q, -v and -E are noted here and are
// also forwarded, because they fall through to the dash test below.
int main(int argc, char** argv) {
    std::vector<std::string> options;
    std::vector<std::string> files;
    bool quiet = false, verbose = false, preprocessOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "oslc " << OSL::OSLCompiler::version() << "\n";
            return 0;
        }
        if (a == "-q") quiet = true;
        if (a == "-v") verbose = true;
        if (a == "-E") preprocessOnly = true;
        // These options take the next argument as their value. The pair is forwarded as two
        // entries and the value is skipped, so "-o out.oso" never counts out.oso as a source. If
        // one of these options comes last with no value, that is a usage error.
        if (a == "-o" || a == "-MF" || a == "-MT" || a == "-MQ" || a == "-I" || a == "-D" || a == "-U") {
            if (i + 1 >= argc) return usageError("option " + a + " needs a value");
            options.push_back(a);
            options.push_back(argv[++i]);
            continue;
        }
        // Any other dash argument is forwarded as one entry, including joined forms such as -Ipath
        // or -DX=1. Whether it is known is checked only after the scan, so --help or --version
        // later on the line still takes effect.
        if (!a.empty() && a[0] == '-') {
            options.push_back(a);
            continue;
        }
        files.push_back(a);
    }
    // The body returns, so only the first unknown option is reported.
    for (const std::string& u : OSL::OSLCompiler::unknown_options(options))
        return usageError("unknown option \"" + u + "\"");
    if (files.empty()) return usageError("no source file given");
    ConsoleErrors errors;
    int status = 0;
    for (const std::string& f : files) {
        // A new compiler for each file means no state carries over from one file to the next. All
        // of them share one error handler.
        OSL::OSLCompiler compiler(&errors);
        if (verbose) std::cout << "Compiling " << f << std::endl;
        bool ok = compiler.compile(f, options);
        if (ok) {
            // With -E the result is preprocessed text on stdout, so no "Compiled" line is printed.
            // An empty output name also suppresses the line.
            if (!quiet && !preprocessOnly && !compiler.output_filename().empty())
                std::cout << "Compiled " << f << " -> " << compiler.output_filename() << std::endl;
        } else {
            std::cout.flush();
            std::cerr << "FAILED " << f << std::endl;
            // A failure does not stop the remaining files. The exit status is 1 if any file
            // failed, and 0 otherwise.
            status = kCompileFailed;
        }
    }
    return status;
}
