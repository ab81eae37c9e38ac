// Reads .oso text into the model. The text is line oriented: a version line,
// header comments, the shader line, one line per symbol, then "code NAME"
// sections of one instruction per line. Anything malformed stops the read
// with the line number; nothing here trusts a count or an index from the file.
#include "shadinglang/query/oso.h"
#include "shadinglang/query/oso_lexer.h"

#include <fstream>
#include <sstream>
#include <unordered_map>

namespace OSL::oso {

namespace {

using detail::Token;

// The only words accepted as the first word of the shader line.
const char* const kShaderTypes[] = {"shader", "surface", "displacement", "light", "volume"};

bool symbolKind(std::string_view word, SymbolKind& kind) {
    static const std::pair<const char*, SymbolKind> kinds[] = {
        {"param", SymbolKind::Param}, {"oparam", SymbolKind::OutputParam}, {"local", SymbolKind::Local},
        {"temp", SymbolKind::Temp},   {"global", SymbolKind::Global},      {"const", SymbolKind::Const},
    };
    for (const auto& [name, k] : kinds)
        if (word == name) {
            kind = k;
            return true;
        }
    return false;
}

bool isLetter(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Shader, op, hint, field and metadata names.
bool isIdentifier(std::string_view s) {
    if (s.empty() || !isLetter(s[0]))
        return false;
    for (char c : s)
        if (!isLetter(c) && !isDigit(c))
            return false;
    return true;
}

// Symbol and section names: identifiers that may also hold '$' (compiler
// temporaries) and '.' (struct fields).
bool isSymbolName(std::string_view s) {
    // The first character must be a letter or '$', so a number can never be a symbol name.
    // readInstruction relies on this to tell jump targets from arguments.
    if (s.empty() || !(isLetter(s[0]) || s[0] == '$'))
        return false;
    for (char c : s)
        if (!isLetter(c) && !isDigit(c) && c != '$' && c != '.')
            return false;
    return true;
}

// Builds the Shader in place, one line at a time. A state machine moves Version, then Header, then
// Symbols, then Code, and never goes back, so every symbol line comes before every instruction.
// names_ maps symbol names to indices so that instructions can resolve their arguments. filename_
// and line_ carry the source position from one instruction to the next.
class Reader {
public:
    Reader(std::string_view text, Shader& out) : text_(text), out_(out) {}

    bool run(std::string& error) {
        // Resets the output, so nothing from an earlier read into the same Shader survives.
        out_ = Shader();
        size_t pos = 0;
        // The three bytes are skipped once, before the first line, and are not counted as text.
        if (text_.starts_with("\xEF\xBB\xBF"))  // a byte-order mark from a text editor
            pos = 3;
        // The loop runs while pos <= size, so a last line without a newline is still read. A
        // trailing newline adds one empty line, which is skipped but still counted in lineno_.
        while (pos <= text_.size()) {
            size_t nl = text_.find('\n', pos);
            if (nl == std::string_view::npos)
                nl = text_.size();
            std::string_view line = text_.substr(pos, nl - pos);
            pos = nl + 1;
            ++lineno_;
            if (!readLine(line)) {
                // readFile rewrites this "line N: " prefix into "FILE:N: ", so the wording must
                // stay as it is.
                error = "line " + std::to_string(lineno_) + ": " + error_;
                return false;
            }
        }
        if (!finish()) {
            error = error_;
            return false;
        }
        return true;
    }

private:
    enum class State { Version, Header, Symbols, Code };

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    bool readLine(std::string_view line) {
        // Blank and whitespace-only lines are ignored in every state.
        size_t first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string_view::npos)
            return true;
        if (line[first] == '#') {
            // Comments are kept only between the version line and the shader line; in any other
            // state they are dropped. The '\r' check handles CRLF text, because lines are split on
            // '\n' alone.
            if (state_ == State::Header) {
                std::string_view c = line.substr(first + 1);
                if (!c.empty() && c.front() == ' ')
                    c.remove_prefix(1);
                if (!c.empty() && c.back() == '\r')
                    c.remove_suffix(1);
                out_.headerComments.emplace_back(c);
            }
            return true;
        }
        // tokens_ cannot be empty here: the line has a non-blank character that is not '#', and
        // tokenize either makes a token from it or fails.
        if (!detail::tokenize(line, tokens_, error_))
            return false;
        // Hint names are checked for every kind of line before dispatch, so the readers below may
        // assume identifier names.
        for (const Token& t : tokens_)
            if (t.kind == Token::Hint && !isIdentifier(t.text))
                return fail("bad hint \"%" + std::string(t.text) + "\"");
        switch (state_) {
        case State::Version: return readVersion();
        case State::Header: return readShaderLine();
        case State::Symbols:
            // A "code" line ends the symbol table. Symbol lines after it would be read as
            // instructions.
            if (tokens_[0].kind == Token::Word && tokens_[0].text == "code")
                return readCodeLine();
            return readSymbol();
        case State::Code:
            if (tokens_[0].kind == Token::Word && tokens_[0].text == "code")
                return readCodeLine();
            return readInstruction();
        }
        return true;
    }

    bool readVersion() {
        // "OpenShadingLanguage 1.00" gives major 1 and minor 0. "1.2.3" fails, because "2.3" is
        // not an integer.
        if (tokens_.size() != 2 || tokens_[0].text != "OpenShadingLanguage" || tokens_[1].kind != Token::Word)
            return fail("expected \"OpenShadingLanguage <version>\"");
        std::string_view v = tokens_[1].text;
        size_t dot = v.find('.');
        int major = 0, minor = 0;
        if (dot == std::string_view::npos || !detail::parseInt(v.substr(0, dot), major) ||
            !detail::parseInt(v.substr(dot + 1), minor) || major < 0 || minor < 0)
            return fail("bad version \"" + std::string(v) + "\"");
        // Only major versions 0 and 1 are accepted; the minor number is not limited.
        if (major > 1)
            return fail("unsupported object code version " + std::string(v));
        out_.versionMajor = major;
        out_.versionMinor = minor;
        state_ = State::Header;
        return true;
    }

    bool readShaderLine() {
        if (tokens_.size() < 2 || tokens_[0].kind != Token::Word || tokens_[1].kind != Token::Word)
            return fail("expected the shader type and name");
        bool known = false;
        for (const char* t : kShaderTypes)
            known = known || tokens_[0].text == t;
        if (!known)
            return fail("unknown shader type \"" + std::string(tokens_[0].text) + "\"");
        if (!isIdentifier(tokens_[1].text))
            return fail("bad shader name \"" + std::string(tokens_[1].text) + "\"");
        out_.shadertype = tokens_[0].text;
        out_.shadername = tokens_[1].text;
        // Anything after the name must be a hint. Only %meta is kept, and other hints on this line
        // are discarded.
        for (size_t i = 2; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (t.kind != Token::Hint)
                return fail("unexpected \"" + std::string(t.text) + "\" after the shader name");
            if (t.text == "meta") {
                Metadata m;
                if (!readMetadata(t, m))
                    return false;
                out_.metadata.push_back(std::move(m));
            }
        }
        state_ = State::Symbols;
        return true;
    }

    bool readSymbol() {
        const Token& k = tokens_[0];
        Symbol sym;
        if (k.kind != Token::Word || !symbolKind(k.text, sym.kind))
            return fail("expected a symbol or \"code\", found \"" + std::string(k.text) + "\"");
        size_t i = 1;
        if (i >= tokens_.size() || tokens_[i].kind != Token::Word)
            return fail("missing symbol type");
        // "closure" and "struct" take the next word with them, so "closure color" and "struct S"
        // reach parseType as single type names.
        std::string typeText(tokens_[i].text);
        if ((typeText == "closure" || typeText == "struct") && i + 1 < tokens_.size() &&
            tokens_[i + 1].kind == Token::Word)
            typeText += " " + std::string(tokens_[++i].text);
        if (!parseType(typeText, sym.type))
            return fail("unknown type \"" + typeText + "\"");
        ++i;
        if (i >= tokens_.size() || tokens_[i].kind != Token::Word)
            return fail("missing symbol name");
        if (!isSymbolName(tokens_[i].text))
            return fail("bad symbol name \"" + std::string(tokens_[i].text) + "\"");
        sym.name = tokens_[i++].text;
        // Values are the tokens between the name and the first hint. The hint loop below then
        // rejects any non-hint token that follows.
        size_t firstHint = i;
        while (firstHint < tokens_.size() && tokens_[firstHint].kind != Token::Hint)
            ++firstHint;
        if (!readDefaults(sym, i, firstHint))
            return false;
        for (i = firstHint; i < tokens_.size(); ++i) {
            if (tokens_[i].kind != Token::Hint)
                return fail("unexpected \"" + std::string(tokens_[i].text) + "\" among the hints of " + sym.name);
            if (!readSymbolHint(tokens_[i], sym))
                return false;
        }
        // emplace leaves an existing entry alone, so instructions using a duplicated name resolve
        // to its first symbol, the same one Shader::findSymbol returns.
        names_.emplace(sym.name, int(out_.symbols.size()));
        out_.symbols.push_back(std::move(sym));
        return true;
    }

    bool readDefaults(Symbol& sym, size_t begin, size_t end) {
        bool isConst = sym.kind == SymbolKind::Const;
        // A param with no values needs no check. A const with none still goes through, so the
        // count check rejects it unless its type stores no values per element.
        if (begin == end && !isConst)
            return true;
        // Values are allowed only on params, oparams and consts, and never on closures or structs.
        if (begin != end && (!(sym.isParam() || isConst) || sym.type.closure || sym.type.isStructBased()))
            return fail("unexpected value \"" + std::string(tokens_[begin].text) + "\" for " + sym.name);
        if (!readValues(sym.type, begin, end, sym.idefault, sym.fdefault, sym.sdefault, sym.name))
            return false;
        return checkValueCount(sym, end - begin);
    }

    // A constant holds its whole value; a parameter at most its whole default
    // (less when code computes it). Whoever uses the values can rely on that.
    bool checkValueCount(const Symbol& sym, size_t count) {
        // For a color[2], per is 3: a const needs exactly 6 values and a param at most 6. For a
        // const color[], 6 values make 2 elements and 7 fail. A param of unsized type accepts any
        // count.
        size_t per = size_t(sym.type.valuesPerElement());
        bool ok;
        if (sym.type.isUnsizedArray())
            ok = sym.isParam() || (count > 0 && per > 0 && count % per == 0);
        else if (sym.kind == SymbolKind::Const)
            ok = count == size_t(sym.type.arrayLength()) * per;
        else
            ok = count <= size_t(sym.type.arrayLength()) * per;
        if (ok)
            return true;
        return fail(std::string(kindName(sym.kind)) + " " + sym.name + " of type " + sym.type.str() + " has " +
                    std::to_string(count) + " values");
    }

    // Values of `type` from tokens_[begin, end) (words or strings).
    bool readValues(const Type& type, size_t begin, size_t end, std::vector<int>& ivals, std::vector<float>& fvals,
                    std::vector<std::string>& svals, const std::string& what) {
        std::vector<std::string_view> words;
        for (size_t i = begin; i < end; ++i)
            words.push_back(tokens_[i].text);
        return readValueList(type, words, begin, ivals, fvals, svals, what);
    }

    // `quotedFrom` is only used to know whether a value came from a quoted token
    // (tokens_ index); metadata values come from a hint body and are checked
    // for quotes themselves, so they pass npos.
    bool readValueList(const Type& type, const std::vector<std::string_view>& words, size_t quotedFrom,
                       std::vector<int>& ivals, std::vector<float>& fvals, std::vector<std::string>& svals,
                       const std::string& what) {
        // Triples and matrices have FLOAT as base type, so they take the float branch one number
        // at a time. Any other base type, such as an unknown one, cannot carry values.
        OIIO::TypeDesc::BASETYPE base = OIIO::TypeDesc::BASETYPE(type.simple.basetype);
        for (size_t w = 0; w < words.size(); ++w) {
            std::string_view word = words[w];
            if (base == OIIO::TypeDesc::STRING) {
                std::string_view raw;
                // Symbol values must be String tokens, which the lexer has already stripped of
                // quotes. Metadata values come as raw body text and must still carry their own
                // quotes.
                if (quotedFrom != std::string_view::npos) {
                    if (tokens_[quotedFrom + w].kind != Token::String)
                        return fail("expected a quoted string value for " + what);
                    raw = word;
                } else {
                    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
                        return fail("expected a quoted string value for " + what);
                    raw = word.substr(1, word.size() - 2);
                }
                std::string s;
                if (!detail::unescape(raw, s))
                    return fail("bad escape in a string value of " + what);
                svals.push_back(std::move(s));
            } else if (base == OIIO::TypeDesc::INT) {
                int v = 0;
                // A quoted number on a symbol line is refused here, because its token is a String
                // rather than a Word.
                if ((quotedFrom != std::string_view::npos && tokens_[quotedFrom + w].kind != Token::Word) ||
                    !detail::parseInt(word, v))
                    return fail("bad int value \"" + std::string(word) + "\" for " + what);
                ivals.push_back(v);
            } else if (base == OIIO::TypeDesc::FLOAT) {
                float v = 0;
                if ((quotedFrom != std::string_view::npos && tokens_[quotedFrom + w].kind != Token::Word) ||
                    !detail::parseFloat(word, v))
                    return fail("bad float value \"" + std::string(word) + "\" for " + what);
                fvals.push_back(v);
            } else {
                return fail("values are not allowed for " + what);
            }
        }
        return true;
    }

    bool readRange(const Token& t, OpRange& r) {
        auto parts = detail::splitHintBody(t.body);
        // Exactly two integers are accepted; the reader does not compare first with last.
        if (!t.hasBody || parts.size() != 2 || !detail::parseInt(parts[0], r.first) ||
            !detail::parseInt(parts[1], r.last))
            return fail("bad %" + std::string(t.text) + "{" + std::string(t.body) + "}");
        return true;
    }

    bool readQuoted(const Token& t, std::string& out) {
        std::string_view b = t.body;
        if (!t.hasBody || b.size() < 2 || b.front() != '"' || b.back() != '"' ||
            !detail::unescape(b.substr(1, b.size() - 2), out))
            return fail("bad %" + std::string(t.text) + "{" + std::string(b) + "}");
        return true;
    }

    bool readIntHint(const Token& t, int& v) {
        if (!t.hasBody || !detail::parseInt(t.body, v))
            return fail("bad %" + std::string(t.text) + "{" + std::string(t.body) + "}");
        return true;
    }

    bool readMetadata(const Token& t, Metadata& m) {
        // Commas inside quotes do not split, so %meta{string,help,"a, b"} gives three parts: the
        // type, the name and one value.
        auto parts = detail::splitHintBody(t.body);
        if (!t.hasBody || parts.size() < 2)
            return fail("bad %meta{" + std::string(t.body) + "}");
        if (!parseType(parts[0], m.type) || m.type.closure || m.type.isStructBased() || m.type.isUnsizedArray())
            return fail("bad metadata type \"" + std::string(parts[0]) + "\"");
        if (!isIdentifier(parts[1]))
            return fail("bad metadata name \"" + std::string(parts[1]) + "\"");
        m.name = parts[1];
        std::vector<std::string_view> values(parts.begin() + 2, parts.end());
        // Metadata must hold its whole value. A float[2] needs exactly 2 values and a matrix
        // exactly 16.
        if (values.size() != size_t(m.type.arrayLength()) * size_t(m.type.valuesPerElement()))
            return fail("metadata " + m.name + " of type " + m.type.str() + " has " + std::to_string(values.size()) +
                        " values");
        return readValueList(m.type, values, std::string_view::npos, m.ivalues, m.fvalues, m.svalues,
                             "metadata " + m.name);
    }

    bool readSymbolHint(const Token& t, Symbol& sym) {
        std::string_view h = t.text;
        if (h == "read")
            return readRange(t, sym.read);
        if (h == "write")
            return readRange(t, sym.write);
        if (h == "initexpr")
            { sym.initexpr = true; return true; }
        if (h == "derivs")
            { sym.derivs = true; return true; }
        if (h == "meta") {
            Metadata m;
            if (!readMetadata(t, m))
                return false;
            sym.metadata.push_back(std::move(m));
            return true;
        }
        if (h == "struct")
            return readQuoted(t, sym.structname);
        if (h == "structfields") {
            // The list is cleared first, so a repeated hint replaces the earlier one. An empty
            // body is tested on its own because splitHintBody would return one empty part, which
            // isIdentifier rejects.
            sym.structfields.clear();
            if (!t.body.empty())
                for (std::string_view f : detail::splitHintBody(t.body)) {
                    if (!isIdentifier(f))
                        return fail("bad %structfields{" + std::string(t.body) + "}");
                    sym.structfields.emplace_back(f);
                }
            return true;
        }
        if (h == "structfieldtypes")
            return readQuoted(t, sym.structfieldtypes);
        if (h == "structnfields")
            return readIntHint(t, sym.structnfields);
        if (h == "mystruct") {
            // Unlike %struct, this body is unquoted. A missing body leaves it empty and fails the
            // name check.
            if (!isSymbolName(t.body))
                return fail("bad %mystruct{" + std::string(t.body) + "}");
            sym.mystruct = t.body;
            return true;
        }
        if (h == "mystructfield")
            return readIntHint(t, sym.mystructfield);
        if (h == "filename")
            return readQuoted(t, sym.sourcefile);
        if (h == "line")
            return readIntHint(t, sym.sourceline);
        // Unknown hints are kept as written, braces included, rather than rejected.
        sym.otherhints.push_back(hintText(t));
        return true;
    }

    static std::string hintText(const Token& t) {
        std::string s = "%" + std::string(t.text);
        if (t.hasBody)
            s += "{" + std::string(t.body) + "}";
        return s;
    }

    bool readCodeLine() {
        if (tokens_.size() != 2 || tokens_[1].kind != Token::Word)
            return fail("expected \"code NAME\"");
        if (!isSymbolName(tokens_[1].text))
            return fail("bad code section name \"" + std::string(tokens_[1].text) + "\"");
        // A new section closes the one before it at the current instruction count. The last
        // section is closed in finish.
        if (!out_.sections.empty())
            out_.sections.back().end = int(out_.ops.size());
        // begin and end both start at the current instruction count, so a section with no
        // instructions stays empty, [n, n).
        out_.sections.push_back({std::string(tokens_[1].text), int(out_.ops.size()), int(out_.ops.size())});
        // Every section names its source file and line afresh.
        filename_.clear();
        line_ = 0;
        state_ = State::Code;
        return true;
    }

    bool readInstruction() {
        const Token& op = tokens_[0];
        if (op.kind != Token::Word || !isIdentifier(op.text))
            return fail("expected an instruction, found \"" + std::string(op.text) + "\"");
        Instruction inst;
        inst.opname = op.text;
        size_t i = 1;
        // Integer words are jump targets and all other words are symbol arguments. Once a jump has
        // been seen, a further symbol word is an error, so arguments must come before jumps.
        for (; i < tokens_.size() && tokens_[i].kind != Token::Hint; ++i) {
            const Token& t = tokens_[i];
            int jump = 0;
            if (t.kind == Token::Word && detail::parseInt(t.text, jump)) {
                if (jump < 0)
                    return fail("bad jump target " + std::string(t.text));
                inst.jumps.push_back(jump);
                continue;
            }
            if (t.kind != Token::Word || !inst.jumps.empty())
                return fail("unexpected \"" + std::string(t.text) + "\" in " + inst.opname);
            // Only symbols already declared can be found. Because the state never returns to
            // Symbols, this covers every symbol in the file.
            auto found = names_.find(std::string(t.text));
            if (found == names_.end())
                return fail("unknown symbol \"" + std::string(t.text) + "\" in " + inst.opname);
            inst.args.push_back(found->second);
        }
        for (; i < tokens_.size(); ++i) {
            if (tokens_[i].kind != Token::Hint)
                return fail("unexpected \"" + std::string(tokens_[i].text) + "\" among the hints of " + inst.opname);
            if (!readInstructionHint(tokens_[i], inst))
                return false;
        }
        // The position is copied after the hints are read, so an instruction's own %filename or
        // %line applies to itself and to the instructions that follow.
        inst.sourcefile = filename_;
        inst.sourceline = line_;
        // Holds one entry per instruction, in step with out_.ops, so finish can name the line of a
        // bad jump. Instructions without jumps store 0, because that entry is never read.
        jumpLines_.push_back(inst.jumps.empty() ? 0 : lineno_);
        out_.ops.push_back(std::move(inst));
        return true;
    }

    bool readInstructionHint(const Token& t, Instruction& inst) {
        std::string_view h = t.text;
        if (h == "filename") {
            // An empty name says nothing: writers name no file by leaving the
            // hint out, so the instruction stays in the file before it.
            std::string name;
            if (!readQuoted(t, name))
                return false;
            // Because an empty name leaves filename_ unchanged, it cannot clear a position set
            // earlier in the section.
            if (!name.empty())
                filename_ = std::move(name);
            return true;
        }
        if (h == "line")
            return readIntHint(t, line_);
        if (h == "argrw") {
            if (!readQuoted(t, inst.argrw))
                return false;
            for (char c : inst.argrw)
                if (c != 'r' && c != 'w' && c != 'W' && c != '-')
                    return fail("bad %argrw{" + std::string(t.body) + "}");
            return true;
        }
        if (h == "argderivs") {
            if (!t.hasBody)
                return fail("bad %argderivs");
            for (std::string_view p : detail::splitHintBody(t.body)) {
                int a = 0;
                // Positions are checked against the argument count, which is already known because
                // arguments come before hints on the line.
                if (!detail::parseInt(p, a) || a < 0 || size_t(a) >= inst.args.size())
                    return fail("bad %argderivs{" + std::string(t.body) + "}");
                inst.argderivs.push_back(a);
            }
            return true;
        }
        inst.otherhints.push_back(hintText(t));
        return true;
    }

    bool finish() {
        // Fewer than two non-blank, non-comment lines end here, and the error names the last line
        // counted.
        if (state_ == State::Version || state_ == State::Header)
            return fail("line " + std::to_string(lineno_) + ": missing " +
                        (state_ == State::Version ? "version line" : "shader declaration"));
        if (!out_.sections.empty())
            out_.sections.back().end = int(out_.ops.size());
        // Jumps are checked only at the end, because a forward jump may name an instruction read
        // later. A target equal to the instruction count (one past the end) is allowed.
        for (size_t i = 0; i < out_.ops.size(); ++i)
            for (int j : out_.ops[i].jumps)
                if (size_t(j) > out_.ops.size())
                    return fail("line " + std::to_string(jumpLines_[i]) + ": jump target " + std::to_string(j) +
                                " is past the last instruction");
        return true;
    }

    std::string_view text_;
    Shader& out_;
    State state_ = State::Version;
    int lineno_ = 0;
    std::string error_;
    std::vector<Token> tokens_;
    std::unordered_map<std::string, int> names_;
    std::string filename_;
    int line_ = 0;
    std::vector<int> jumpLines_;
};

}  // namespace

bool read(std::string_view text, Shader& shader, std::string& error) {
    Reader reader(text, shader);
    return reader.run(error);
}

bool readFile(const std::string& path, Shader& shader, std::string& error) {
    // Binary mode keeps any '\r' bytes; the reader handles CRLF text itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open \"" + path + "\"";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    if (read(text.str(), shader, error))
        return true;
    if (error.starts_with("line "))
        error = path + ":" + error.substr(5);
    else
        error = path + ": " + error;
    return false;
}

}  // namespace OSL::oso
