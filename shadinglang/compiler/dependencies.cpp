/*
 * Parses the make-style dependency options into DependencyOptions and renders the included files
 * as one make rule, escaping each name for make. dependencyFileFor chooses the default file name
 * for -MD output.
 */
#include "shadinglang/compiler/dependencies.h"

namespace zosl::oslc {

bool DependencyOptions::parse(const std::vector<std::string>& args, size_t& i) {
    const std::string& a = args[i];
    // -M and -MM only list dependencies, while -MD and -MMD list them beside the object file; the
    // double-M forms leave out system headers.
    if (a == "-M" || a == "-MM") {
        mode = Mode::Only;
        systemHeaders = a == "-M";
        return true;
    }
    if (a == "-MD" || a == "-MMD") {
        mode = Mode::AlongsideCompile;
        systemHeaders = a == "-MD";
        return true;
    }
    // -MF, -MT and -MQ take a joined or separate value, like -D. A later -MF replaces an earlier
    // one, while targets accumulate.
    if (a.rfind("-MF", 0) != 0 && a.rfind("-MT", 0) != 0 && a.rfind("-MQ", 0) != 0) return false;
    std::string value = a.substr(3);
    if (value.empty() && i + 1 < args.size()) value = args[++i];
    if (a[2] == 'F') file = value;
    else if (a[2] == 'T') targets.push_back(value);
    else targets.push_back(quoteForMake(value));
    return true;
}

std::string quoteForMake(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '#') out += '\\';
        else if (c == '$') out += '$';
        out += c;
    }
    return out;
}

std::string formatDependencies(const std::vector<std::string>& targets, const std::vector<IncludedFile>& files,
                               bool systemHeaders) {
    std::string out;
    for (const std::string& t : targets) out += (out.empty() ? "" : " ") + t;
    out += ":";
    bool first = true;
    for (const IncludedFile& f : files) {
        if (f.system && !systemHeaders) continue;
        // The first file follows the colon on the same line; each later one starts after a
        // backslash-newline and an indent.
        out += first ? " " : " \\\n  ";
        out += quoteForMake(f.path);
        first = false;
    }
    out += "\n";
    return out;
}

std::string dependencyFileFor(const std::string& objectFile) {
    size_t slash = objectFile.find_last_of('/');
    size_t dot = objectFile.find_last_of('.');
    // A dot inside a directory name is not an extension: "build.v2/shader" becomes
    // "build.v2/shader.d", while "a/b.oso" becomes "a/b.d".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return objectFile + ".d";
    return objectFile.substr(0, dot) + ".d";
}

}  // namespace zosl::oslc
