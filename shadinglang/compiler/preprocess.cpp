#include "shadinglang/compiler/preprocess.h"

#include <clang/Basic/Diagnostic.h>
#include <algorithm>
#include <cstring>
#include <clang/Basic/DiagnosticOptions.h>
#include <clang/Basic/FileManager.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Basic/TargetInfo.h>
#include <clang/Basic/TargetOptions.h>
#include <clang/Lex/DirectoryLookup.h>
#include <clang/Lex/HeaderSearch.h>
#include <clang/Lex/HeaderSearchOptions.h>
#include <clang/Lex/MacroArgs.h>
#include <clang/Lex/MacroInfo.h>
#include <clang/Lex/ModuleLoader.h>
#include <clang/Lex/PPCallbacks.h>
#include <clang/Lex/Pragma.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Lex/PreprocessorOptions.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/Path.h>

#include "shadinglang/compiler/diagnostics.h"

namespace zosl::oslc {

namespace {

constexpr size_t kMaxPreprocessedBytes = size_t(8) << 20;
// Bounds on one macro invocation, checked before the preprocessor expands it:
// how deeply invocations may nest in its arguments and body, and how many
// tokens it may expand to. No shader comes near either.
constexpr int kMaxMacroNesting = 200;
constexpr size_t kMaxExpansionTokens = size_t(1) << 20;

// The preprocessor needs a target only for target-specific macros and
// builtins, of which shading-language source has none.
class NoTarget : public clang::TargetInfo {
public:
    NoTarget() : clang::TargetInfo(llvm::Triple("x86_64-unknown-linux-gnu")) {
        resetDataLayout("e-m:e-i64:64-f80:128-n8:16:32:64-S128");
    }
    void getTargetDefines(const clang::LangOptions&, clang::MacroBuilder&) const override {}
    llvm::ArrayRef<clang::Builtin::Info> getTargetBuiltins() const override { return {}; }
    BuiltinVaListKind getBuiltinVaListKind() const override { return CharPtrBuiltinVaList; }
    const char* getClobbers() const override { return ""; }
    llvm::ArrayRef<const char*> getGCCRegNames() const override { return {}; }
    llvm::ArrayRef<GCCRegAlias> getGCCRegAliases() const override { return {}; }
    bool validateAsmConstraint(const char*&, ConstraintInfo&) const override { return false; }
};

// Hands the preprocessor's errors on as "file:line: error: text".
class DiagnosticsBridge : public clang::DiagnosticConsumer {
public:
    explicit DiagnosticsBridge(Diagnostics& d) : diag_(d) {}
    void HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic& info) override {
        clang::DiagnosticConsumer::HandleDiagnostic(level, info);
        if (level < clang::DiagnosticsEngine::Error) return;
        llvm::SmallString<256> text;
        info.FormatDiagnostic(text);
        std::string where;
        if (info.getLocation().isValid() && info.hasSourceManager()) {
            clang::PresumedLoc p = info.getSourceManager().getPresumedLoc(info.getLocation());
            if (p.isValid()) where = std::string(p.getFilename()) + ":" + std::to_string(p.getLine()) + ": ";
        }
        diag_.error(where + "error: " + std::string(text.str()));
    }

private:
    Diagnostics& diag_;
};

// Refuses a macro invocation that would nest too deeply or expand to too
// much before the preprocessor starts on it: the preprocessor expands an
// argument completely before substituting it, so a few nested invocations
// (#define A(x) x x x x, then A(A(A(A(...))))) can fill memory without one
// token reaching the output. The estimate follows each argument and each
// macro named in a body, with the usual rule that a macro is not expanded
// inside its own expansion; it is an upper bound, as it ignores # and ##.
// Once over a bound, the invocation's arguments are emptied and every macro
// is switched off, so the preprocessor runs out quickly; preprocess() then
// fails with the message.
class ExpansionBound : public clang::PPCallbacks {
public:
    explicit ExpansionBound(clang::Preprocessor& pp) : pp_(pp) {}

    const std::string& exceeded() const { return exceeded_; }

    void MacroExpands(const clang::Token& name, const clang::MacroDefinition& md, clang::SourceRange,
                      const clang::MacroArgs* args) override {
        const clang::MacroInfo* mi = md.getMacroInfo();
        if (exceeded_.empty() && mi) {
            active_.clear();
            tooDeep_ = false;
            const size_t tokens = invocation(mi, argumentsOf(mi, args), 0);
            const std::string macro = pp_.getSpelling(name);
            if (tooDeep_)
                exceeded_ = "macro invocations nested more than " + std::to_string(kMaxMacroNesting) +
                            " deep in '" + macro + "'";
            else if (tokens > kMaxExpansionTokens)
                exceeded_ = "'" + macro + "' expands to more than " + std::to_string(kMaxExpansionTokens) +
                            " tokens (a macro that expands without end?)";
        }
        if (!exceeded_.empty()) {
            emptyArguments(args);
            switchOffMacros();
        }
    }

private:
    using Tokens = llvm::ArrayRef<clang::Token>;

    static std::vector<Tokens> argumentsOf(const clang::MacroInfo* mi, const clang::MacroArgs* args) {
        std::vector<Tokens> out;
        if (!args)
            return out;
        for (unsigned i = 0; i < mi->getNumParams() && i < args->getNumMacroArguments(); ++i) {
            const clang::Token* first = args->getUnexpArgument(i);
            out.emplace_back(first, clang::MacroArgs::getArgLength(first));
        }
        return out;
    }

    // Tokens an invocation of `mi` with `args` expands to, at most a little past the bound.
    size_t invocation(const clang::MacroInfo* mi, const std::vector<Tokens>& args, int depth) {
        if (depth > kMaxMacroNesting) {
            tooDeep_ = true;
            return kMaxExpansionTokens + 1;
        }
        std::vector<size_t> argTokens(args.size(), 0);
        for (size_t i = 0; i < args.size() && !over(); ++i)
            argTokens[i] = sequence(args[i], depth + 1);
        active_.push_back(mi);
        size_t total = 0;
        const Tokens body = mi->tokens();
        for (size_t i = 0; i < body.size() && !over(total); ++i) {
            const clang::IdentifierInfo* id = body[i].getIdentifierInfo();
            const int param = id ? mi->getParameterNum(id) : -1;
            if (param >= 0)
                total += size_t(param) < argTokens.size() ? argTokens[size_t(param)] : 0;
            else
                total += macroAt(body, i, depth);
        }
        active_.pop_back();
        return total;
    }

    size_t sequence(Tokens tokens, int depth) {
        size_t total = 0;
        for (size_t i = 0; i < tokens.size() && !over(total); ++i)
            total += macroAt(tokens, i, depth);
        return total;
    }

    // The tokens that tokens[i] stands for; moves `i` past an invocation's arguments.
    size_t macroAt(Tokens tokens, size_t& i, int depth) {
        const clang::IdentifierInfo* id = tokens[i].getIdentifierInfo();
        if (!id || !id->hadMacroDefinition())
            return 1;
        const clang::MacroInfo* mi = pp_.getMacroInfo(id);
        if (!mi || mi->isBuiltinMacro() || std::find(active_.begin(), active_.end(), mi) != active_.end())
            return 1;
        if (!mi->isFunctionLike())
            return invocation(mi, {}, depth + 1);
        if (i + 1 >= tokens.size() || !tokens[i + 1].is(clang::tok::l_paren))
            return 1;
        std::vector<Tokens> args;
        size_t start = i + 2;
        int parens = 0;
        size_t j = start;
        for (; j < tokens.size(); ++j) {
            const clang::Token& t = tokens[j];
            if (t.is(clang::tok::l_paren)) {
                ++parens;
            } else if (t.is(clang::tok::r_paren) && parens > 0) {
                --parens;
            } else if (parens == 0 && (t.is(clang::tok::r_paren) || t.is(clang::tok::comma))) {
                args.push_back(tokens.slice(start, j - start));
                start = j + 1;
                if (t.is(clang::tok::r_paren))
                    break;
            }
        }
        if (j >= tokens.size())
            return 1;  // unfinished here: the preprocessor reads the rest where it comes
        i = j;
        return invocation(mi, args, depth + 1);
    }

    bool over(size_t partial = 0) const { return tooDeep_ || partial > kMaxExpansionTokens; }

    static void emptyArguments(const clang::MacroArgs* args) {
        if (!args)
            return;
        std::vector<std::pair<const clang::Token*, unsigned>> spans;
        for (unsigned i = 0; i < args->getNumMacroArguments(); ++i) {
            const clang::Token* first = args->getUnexpArgument(i);
            spans.emplace_back(first, clang::MacroArgs::getArgLength(first));
        }
        for (const auto& [first, length] : spans)
            for (unsigned k = 0; k < length; ++k)
                const_cast<clang::Token*>(first)[k].setKind(clang::tok::eof);
    }

    void switchOffMacros() {
        for (const auto& entry : pp_.macros())
            if (clang::MacroInfo* mi = pp_.getMacroInfo(entry.first); mi && mi->isEnabled())
                mi->DisableMacro();
    }

    clang::Preprocessor& pp_;
    std::vector<const clang::MacroInfo*> active_;
    bool tooDeep_ = false;
    std::string exceeded_;
};

// Writes tokens back as text, one source line per output line, with line
// markers whenever the file changes or lines are skipped.
class Printer {
public:
    Printer(clang::SourceManager& sm, std::string& out) : sm_(sm), out_(out) {}

    // Line numbers come from the source manager's line tables; presumed
    // locations would also compute columns, which is slow on long lines.
    void moveTo(clang::SourceLocation loc) {
        loc = sm_.getExpansionLoc(loc);
        if (loc.isInvalid()) return;
        std::pair<clang::FileID, unsigned> dec = sm_.getDecomposedLoc(loc);
        unsigned line = sm_.getLineNumber(dec.first, dec.second);
        if (dec.first != fid_) {
            fid_ = dec.first;
            std::string name = sm_.getBufferName(loc).str();
            if (name != fileName_) {
                fileName_ = name;
                marker(line);
                return;
            }
        }
        if (line > line_) {
            if (line - line_ <= 8) out_.append(line - line_, '\n');
            else marker(line);
            line_ = line;
            startOfLine_ = true;
        } else if (line < line_) {
            marker(line);
        }
    }
    void token(const std::string& spelling) {
        if (!startOfLine_) out_ += ' ';
        out_ += spelling;
        startOfLine_ = false;
    }
    void pragmaLine(clang::SourceLocation loc, const std::string& text) {
        moveTo(loc);
        if (!startOfLine_) {
            out_ += '\n';
            ++line_;
        }
        out_ += "#pragma " + text + "\n";
        ++line_;
        startOfLine_ = true;
    }

private:
    void marker(unsigned line) {
        if (!startOfLine_ || !out_.empty()) out_ += '\n';
        out_ += "# " + std::to_string(line) + " \"";
        out_ += fileName_;
        out_ += "\"\n";
        line_ = line;
        startOfLine_ = true;
    }
    clang::SourceManager& sm_;
    std::string& out_;
    clang::FileID fid_;
    std::string fileName_;
    unsigned line_ = 0;
    bool startOfLine_ = true;
};

// `#pragma osl ...`, `#pragma warning "..."` and `#pragma error "..."` pass
// through to the compiler proper, which acts on them.
class PassThroughPragma : public clang::PragmaHandler {
public:
    explicit PassThroughPragma(Printer& p) : clang::PragmaHandler(""), printer_(p) {}
    void HandlePragma(clang::Preprocessor& pp, clang::PragmaIntroducer intro, clang::Token& first) override {
        std::string text = pp.getSpelling(first);
        clang::Token t;
        for (;;) {
            pp.LexUnexpandedToken(t);
            if (t.is(clang::tok::eod) || t.is(clang::tok::eof)) break;
            text += ' ';
            text += pp.getSpelling(t);
        }
        printer_.pragmaLine(intro.Loc, text);
    }

private:
    Printer& printer_;
};

// Records each file as the preprocessor enters it, for dependency lists.
// Everything entered from inside the standard header is a system file too.
class IncludeRecorder : public clang::PPCallbacks {
public:
    IncludeRecorder(clang::SourceManager& sm, const std::string& systemHeader, std::vector<IncludedFile>& files)
        : sm_(sm), systemHeader_(llvm::sys::path::remove_leading_dotslash(systemHeader).str()), files_(files) {}

    void FileChanged(clang::SourceLocation loc, FileChangeReason reason, clang::SrcMgr::CharacteristicKind,
                     clang::FileID) override {
        if (reason == ExitFile) {
            if (!systemStack_.empty()) systemStack_.pop_back();
            return;
        }
        if (reason != EnterFile) return;
        bool parentSystem = !systemStack_.empty() && systemStack_.back();
        auto entry = sm_.getFileEntryRefForID(sm_.getFileID(sm_.getExpansionLoc(loc)));
        // Headers found beside a source in the working folder come back as
        // "./name"; the list names them as the user would.
        std::string name = entry ? llvm::sys::path::remove_leading_dotslash(entry->getName()).str() : std::string();
        bool system = parentSystem || (!name.empty() && name == systemHeader_);
        systemStack_.push_back(system);
        if (name.empty() || sm_.getFileID(sm_.getExpansionLoc(loc)) == sm_.getMainFileID()) return;
        for (const IncludedFile& f : files_)
            if (f.path == name) return;
        files_.push_back({name, system});
    }

private:
    clang::SourceManager& sm_;
    std::string systemHeader_;
    std::vector<IncludedFile>& files_;
    std::vector<bool> systemStack_;
};

}  // namespace

bool preprocess(const PreprocessInput& in, std::string& out, Diagnostics& diag, std::vector<IncludedFile>* included) {
    DiagnosticsBridge bridge(diag);
    llvm::IntrusiveRefCntPtr<clang::DiagnosticIDs> ids(new clang::DiagnosticIDs);
    llvm::IntrusiveRefCntPtr<clang::DiagnosticOptions> dopts(new clang::DiagnosticOptions);
    clang::DiagnosticsEngine diags(ids, dopts, &bridge, /*ShouldOwnClient=*/false);
    clang::FileSystemOptions fsOpts;
    clang::FileManager fm(fsOpts);
    clang::SourceManager sm(diags, fm);
    clang::LangOptions lang;
    lang.C99 = 1;
    lang.LineComment = 1;
    lang.DollarIdents = 0;
    NoTarget target;

    auto hsOpts = std::make_shared<clang::HeaderSearchOptions>();
    hsOpts->UseBuiltinIncludes = false;
    hsOpts->UseStandardSystemIncludes = false;
    clang::HeaderSearch hs(hsOpts, sm, diags, lang, &target);
    std::vector<clang::DirectoryLookup> dirs;
    for (const std::string& d : in.includeDirs) {
        auto de = fm.getDirectoryRef(d);
        if (de) dirs.emplace_back(*de, clang::SrcMgr::C_User, false);
    }
    unsigned n = unsigned(dirs.size());
    hs.SetSearchPaths(std::move(dirs), 0, n, false, llvm::DenseMap<unsigned, unsigned>());

    auto ppOpts = std::make_shared<clang::PreprocessorOptions>();
    clang::TrivialModuleLoader loader;
    clang::Preprocessor pp(ppOpts, diags, lang, sm, hs, loader, nullptr, false, clang::TU_Complete);
    pp.Initialize(target);

    std::string predefines;
    for (const std::string& d : in.defines) {
        size_t eq = d.find('=');
        predefines += "#define " + (eq == std::string::npos ? d + " 1" : d.substr(0, eq) + " " + d.substr(eq + 1)) + "\n";
    }
    for (const std::string& u : in.undefines) predefines += "#undef " + u + "\n";
    if (!in.implicitInclude.empty()) predefines += "#include \"" + in.implicitInclude + "\"\n";
    pp.setPredefines(predefines);

    if (in.sourceText) {
        sm.setMainFileID(sm.createFileID(llvm::MemoryBuffer::getMemBufferCopy(*in.sourceText, in.sourcePath)));
    } else {
        auto file = fm.getFileRef(in.sourcePath);
        if (!file) {
            diag.error("error: cannot open \"" + in.sourcePath + "\"");
            return false;
        }
        sm.setMainFileID(sm.createFileID(*file, clang::SourceLocation(), clang::SrcMgr::C_User));
    }

    Printer printer(sm, out);
    pp.AddPragmaHandler(new PassThroughPragma(printer));
    if (included) {
        included->push_back({in.sourcePath, false});
        pp.addPPCallbacks(std::make_unique<IncludeRecorder>(sm, in.implicitInclude, *included));
    }
    auto bound = std::make_unique<ExpansionBound>(pp);
    const ExpansionBound& expansion = *bound;
    pp.addPPCallbacks(std::move(bound));
    bridge.BeginSourceFile(lang, &pp);
    pp.EnterMainSourceFile();
    clang::Token tok;
    std::string spelling;
    for (;;) {
        pp.Lex(tok);
        if (tok.is(clang::tok::eof)) break;
        printer.moveTo(tok.getLocation());
        spelling = pp.getSpelling(tok);
        printer.token(spelling);
        if (diag.tooManyErrors()) break;
        if (!expansion.exceeded().empty())
            break;
        // Macros that expand to themselves twice over grow without end; no
        // shader comes near this size.
        if (out.size() > kMaxPreprocessedBytes) {
            diag.error(in.sourcePath + ": error: the preprocessed source grows past " +
                       std::to_string(kMaxPreprocessedBytes >> 20) + " MB (a macro that expands without end?)");
            bridge.EndSourceFile();
            return false;
        }
    }
    if (!expansion.exceeded().empty()) {
        diag.error(in.sourcePath + ": error: " + expansion.exceeded());
        bridge.EndSourceFile();
        return false;
    }
    out += '\n';
    bridge.EndSourceFile();
    return bridge.getNumErrors() == 0;
}

}  // namespace zosl::oslc
