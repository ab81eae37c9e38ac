/*
 * Drives one compilation from an argument list to object code. The steps are: parse the option
 * strings into an Options record, check that the standard header and the source exist, preprocess,
 * tokenize, parse, generate shader IR, optimise, and write the object-code text. The result either
 * lands in output_ (with hasOutput_, outputName_ and shaderName_ set for the accessors) or goes to
 * files, optionally followed by a make-style dependency file. Every public compile entry funnels
 * into run, which first resets that shared output state, so the accessors describe only the latest
 * call. Messages pass through Diagnostics to the caller's handler, or to standard error when there
 * is none.
 */
#include "shadinglang/compiler/compiler.h"

#include <OpenImageIO/errorhandler.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "shadinglang/compiler/codegen.h"
#include "shadinglang/compiler/dependencies.h"
#include "shadinglang/compiler/diagnostics.h"
#include "shadinglang/compiler/lexer.h"
#include "shadinglang/compiler/optimize.h"
#include "shadinglang/compiler/oso_writer.h"
#include "shadinglang/compiler/parser.h"
#include "shadinglang/compiler/preprocess.h"
#include "shadinglang/compiler/symbol_usage.h"
#include "shadinglang/version.h"

#ifndef ZOSL_STDOSL_DIR
// With this empty fallback the last-resort header path is "/stdosl.h", and run rejects it through
// its existence check when no such file is there.
#define ZOSL_STDOSL_DIR ""
#endif

namespace OSL {

using namespace zosl::oslc;

namespace {

// run combines these into the OSL_VERSION define as major*10000 + minor*100 + patch; for example
// 1, 13 and 2 give 11302.
constexpr int kVersionMajor = zosl::kOslVersionMajor, kVersionMinor = zosl::kOslVersionMinor,
              kVersionPatch = zosl::kOslVersionPatch;

// Everything one argument list asks for. recorded collects, space-separated and in the order
// given, the options that shape the output, so writeOso can list them; -o, -E and the dependency
// options are not recorded.
struct Options {
    PreprocessInput pp;
    int optLevel = 2;
    std::string outputFile;
    bool preprocessOnly = false;
    bool werror = false;
    bool nowarn = false;
    DependencyOptions deps;
    std::string recorded;  // what the object code's header lists
    // Arguments that no rule matched, kept in order; run warns about each one.
    std::vector<std::string> unknown;
};

// Scans the arguments once, left to right: a later -O or -o overrides an earlier one, while -D, -U
// and -I accumulate.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto record = [&](const std::string& s) {
            if (!o.recorded.empty()) o.recorded += ' ';
            o.recorded += s;
        };
        // The value may be joined ("-Dx=1") or be the next argument ("-D", "x=1"); either way it
        // is recorded joined as "-Dx=1". A bare "-D" at the very end pushes an empty value.
        if (a.rfind("-D", 0) == 0 || a.rfind("-U", 0) == 0 || a.rfind("-I", 0) == 0) {
            std::string v = a.substr(2);
            if (v.empty() && i + 1 < args.size()) v = args[++i];
            if (a[1] == 'D') o.pp.defines.push_back(v);
            else if (a[1] == 'U') o.pp.undefines.push_back(v);
            else o.pp.includeDirs.push_back(v);
            record(a.substr(0, 2) + v);
        } else if (a == "-O0" || a == "-O1" || a == "-O2" || a == "-O") {
            // "-O" alone means level 1; otherwise the digit after "-O" is the level, so "-O2"
            // gives 2.
            o.optLevel = a == "-O" ? 1 : a[2] - '0';
            record(a);
        } else if (a == "-o" && i + 1 < args.size()) {
            o.outputFile = args[++i];
        } else if (o.deps.parse(args, i)) {
            // recorded in o.deps
        } else if (a == "-E") {
            o.preprocessOnly = true;
        } else if (a == "-Werror") {
            o.werror = true;
            record(a);
        } else if (a == "-w") {
            o.nowarn = true;
            record(a);
        } else if (a == "-q" || a == "-v" || a == "-g") {
            record(a);
        } else if (a == "-Wall" || a.rfind("-W", 0) == 0) {
            // all warnings are on already
        } else {
            o.unknown.push_back(a);
        }
    }
    return o;
}

// Sends messages to the caller's handler, or prints them when there is none.
class StderrHandler : public OIIO::ErrorHandler {
public:
    // Flushing standard output first keeps a message from appearing ahead of text already written
    // there, such as preprocessed output.
    void operator()(int, const std::string& msg) override {
        std::cout.flush();
        std::cerr << msg << "\n";
    }
};

// Keeps the trailing slash so the result can be prefixed straight onto a file name: "a/b.osl"
// gives "a/", and a bare name gives "".
std::string dirOf(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

// "a/b.osl" gives "b.osl"; a name without a slash is returned unchanged.
std::string baseName(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

// Existence is tested by opening the file for reading, so an unreadable file counts as missing.
bool fileExists(const std::string& p) {
    std::ifstream f(p);
    return bool(f);
}

// The stream state is checked after close, so a failed open, a failed write and a failed flush all
// report the same error.
bool writeFile(const std::string& path, const std::string& text, Diagnostics& diag) {
    std::ofstream f(path, std::ios::binary);
    if (f) {
        f << text;
        f.close();
    }
    if (!f) diag.error("error: could not write \"" + path + "\"");
    return bool(f);
}

// Without -MT/-MQ the target is the object file: the one written, or for -M
// alone (nothing compiled) the source's name with ".oso".
std::string dependencyText(const Options& o, const std::vector<IncludedFile>& included, const std::string& object) {
    std::vector<std::string> targets = o.deps.targets;
    if (targets.empty()) targets.push_back(quoteForMake(object));
    return formatDependencies(targets, included, o.deps.systemHeaders);
}

// "dir/noise.osl" gives "noise.oso": the directory is dropped and only the last extension is
// replaced.
std::string objectNameOfSource(const std::string& source) {
    std::string base = baseName(source);
    size_t dot = base.find_last_of('.');
    return (dot == std::string::npos ? base : base.substr(0, dot)) + ".oso";
}

}  // namespace

OSLCompiler::OSLCompiler(OIIO::ErrorHandler* errhandler) : errhandler_(errhandler) {}
OSLCompiler::~OSLCompiler() = default;
// A compiler obtained from create is released with destroy, so allocation and deletion both happen
// in this library.
OSLCompiler* OSLCompiler::create(OIIO::ErrorHandler* errhandler) { return new OSLCompiler(errhandler); }
void OSLCompiler::destroy(OSLCompiler* c) { delete c; }

// Parses the options without compiling, reporting exactly what run would warn about.
std::vector<std::string> OSLCompiler::unknown_options(const std::vector<std::string>& options) {
    return parseOptions(options).unknown;
}

std::string OSLCompiler::version() { return zosl::kOslVersionString; }

// The standard headers travel with the programs, in a "zephraosl" folder
// beside the running program; a program run from elsewhere (a benchmark, a
// tool built on its own) falls back to the sources the build came from.
std::string OSLCompiler::default_stdosl_path() {
    // Computed once per process by a static initializer. /proc/self/exe yields the running
    // program's path; if reading it fails, or the header is not beside the program, the build-time
    // directory is used.
    static const std::string path = [] {
        std::error_code ec;
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            std::filesystem::path beside = program.parent_path() / "zephraosl" / "stdosl.h";
            if (std::filesystem::exists(beside, ec)) return beside.string();
        }
        return std::string(ZOSL_STDOSL_DIR) + "/stdosl.h";
    }();
    return path;
}

// kNoOutput tells "no output" apart from an empty output of size 0.
uint32_t OSLCompiler::output_size() const { return hasOutput_ ? uint32_t(output_.size()) : kNoOutput; }

size_t OSLCompiler::copy_output(char* buffer, size_t size) const {
    // Copies nothing for a null buffer or when the last run kept no output; otherwise truncates to
    // size bytes and adds no terminator.
    if (!hasOutput_ || !buffer) return 0;
    size_t n = std::min(size, output_.size());
    std::copy(output_.data(), output_.data() + n, buffer);
    return n;
}

bool OSLCompiler::compile(const OSLCompileRequest& r) {
    // The request's own handler takes precedence over the one given at construction, and a request
    // always compiles to memory.
    return run(r.source, r.sourcecode, r.options, r.stdoslpath, r.errhandler ? r.errhandler : errhandler_, true);
}

bool OSLCompiler::compile(const std::string& filename, const std::vector<std::string>& options, const std::string& stdoslpath) {
    return run(filename, nullptr, options, stdoslpath, errhandler_, false);
}

bool OSLCompiler::compile_buffer(const std::string& sourcecode, std::string& osobuffer, const std::vector<std::string>& options,
                                 const std::string& stdoslpath, const std::string& filename) {
    bool ok = run(filename, &sourcecode, options, stdoslpath, errhandler_, true);
    // On failure osobuffer is cleared rather than left holding an earlier result.
    osobuffer = ok ? output_ : std::string();
    return ok;
}

bool OSLCompiler::run(const std::string& filename, const std::string* text, const std::vector<std::string>& args,
                      const std::string& stdoslpath, OIIO::ErrorHandler* eh, bool toMemory) {
    // This reset happens before any early return, so a failed run never leaves stale output behind
    // for the accessors.
    output_.clear();
    hasOutput_ = false;
    outputName_.clear();
    shaderName_.clear();
    // The fallback lives on this stack frame and serves only this call.
    StderrHandler fallback;
    if (!eh) eh = &fallback;

    std::vector<std::string> files;
    // Diagnostics holds a pointer to files, which tokenize fills, so messages can name files by
    // index; files outlives diag within this frame.
    Diagnostics diag(eh, &files);
    Options o = parseOptions(args);
    // These warnings go out before -Werror and -w are applied, so they are never turned into
    // errors and never silenced.
    for (auto& u : o.unknown) diag.warning(-1, 0, "unknown option \"" + u + "\"");
    diag.warningsAreErrors = o.werror;
    diag.quietWarnings = o.nowarn;

    std::string header = stdoslpath.empty() ? default_stdosl_path() : stdoslpath;
    if (!fileExists(header)) {
        diag.error("error: cannot find the standard header \"" + header + "\"");
        return false;
    }
    // When source text is supplied, filename only names the source in messages and need not exist.
    if (!text && !fileExists(filename)) {
        diag.error("error: cannot open \"" + filename + "\"");
        return false;
    }
    o.pp.sourcePath = filename;
    o.pp.sourceText = text;
    o.pp.implicitInclude = header;
    // color2.h, oslutil.h and the other optional headers sit beside it
    o.pp.includeDirs.push_back(header.find('/') == std::string::npos ? "." : header.substr(0, header.find_last_of('/')));
    o.pp.defines.insert(o.pp.defines.begin(),
                        {"OSL_VERSION_MAJOR=" + std::to_string(kVersionMajor), "OSL_VERSION_MINOR=" + std::to_string(kVersionMinor),
                         "OSL_VERSION_PATCH=" + std::to_string(kVersionPatch),
                         "OSL_VERSION=" + std::to_string(kVersionMajor * 10000 + kVersionMinor * 100 + kVersionPatch)});
    std::string pre;
    std::vector<IncludedFile> included;
    bool wantDeps = o.deps.mode != DependencyOptions::Mode::None;
    // Included files are collected only when a dependency mode asks for them.
    if (!preprocess(o.pp, pre, diag, wantDeps ? &included : nullptr)) return false;
    // -E and -M stop after preprocessing, and -E wins when both are given. For -M the target
    // defaults to the source's name with ".oso", since nothing is compiled.
    if (o.preprocessOnly || o.deps.mode == DependencyOptions::Mode::Only) {
        std::string text = o.preprocessOnly ? pre : dependencyText(o, included, objectNameOfSource(filename));
        // -MF names the output file only under -M; otherwise -o is used, and with neither the text
        // goes to standard output.
        std::string file = o.deps.mode == DependencyOptions::Mode::Only && !o.deps.file.empty() ? o.deps.file
                                                                                                : o.outputFile;
        // In memory the text takes the place of object code, and outputName_ stays empty.
        if (toMemory) {
            output_ = text;
            hasOutput_ = true;
            return true;
        }
        if (file.empty()) {
            std::cout << text;
            return true;
        }
        return writeFile(file, text, diag);
    }

    // Putting the source first makes it file 0, the lexer's starting file, so tokens before any
    // line marker are attributed to it.
    files.push_back(filename);
    std::vector<Token> tokens = tokenize(pre, files, diag);
    int headerFile = -1;
    // Passed to parse as the header's file index; it stays -1 unless a line marker named the
    // header exactly as the path given here.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == header) headerFile = int(i);
    Program prog;
    if (!parse(tokens, prog, diag, headerFile)) return false;

    ShaderIR ir;
    CodeGen cg(prog, diag, ir);
    bool ok = cg.run();
    // Code generation can report errors and still return true, so the error count is checked as
    // well.
    if (!ok || diag.errorCount()) return false;
    optimize(ir, o.optLevel);
    // Ranges and derivative marks are computed after optimisation, on the code that is actually
    // written.
    computeRanges(ir);
    markDerivatives(ir);
    std::string oso = writeOso(ir, prog.structs, files, o.recorded);

    shaderName_ = ir.name;
    if (toMemory) {
        output_ = std::move(oso);
        hasOutput_ = true;
        // In memory the default name is the source's directory plus the shader name, so
        // "dir/a.osl" declaring shader "b" gives "dir/b.oso". On disk the default below has no
        // directory, so the file goes to the working directory.
        outputName_ = (o.outputFile.empty() ? dirOf(filename) + ir.name + ".oso" : o.outputFile);
        return true;
    }
    outputName_ = o.outputFile.empty() ? ir.name + ".oso" : o.outputFile;
    if (!writeFile(outputName_, oso, diag)) return false;
    // Under -MD the dependency file is written only after the object file succeeded; by default it
    // is named after that file with ".d".
    if (o.deps.mode == DependencyOptions::Mode::AlongsideCompile) {
        std::string depfile = o.deps.file.empty() ? dependencyFileFor(outputName_) : o.deps.file;
        return writeFile(depfile, dependencyText(o, included, outputName_), diag);
    }
    return true;
}

}  // namespace OSL
