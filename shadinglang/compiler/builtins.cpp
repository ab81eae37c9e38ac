/*
 * Builds, once, the table of single-instruction built-ins with their signature strings, and
 * reports which optional trailing arguments of texture and point-cloud calls are written. add
 * accumulates signatures per name, and addNoise generates each noise family. findBuiltin serves
 * lookups from a static table. writtenOptionalArgs reads arguments through an ArgProbe, so callers
 * can describe them either from generated symbols or from the syntax tree.
 */
#include "shadinglang/compiler/builtins.h"

#include <cstdint>
#include <unordered_map>

namespace zosl::oslc {

namespace {

void add(std::unordered_map<std::string, Builtin>& t, const std::string& name, std::vector<std::string> sigs,
         const std::string& op = "") {
    // operator[] creates the entry on first use, so repeated calls for one name, such as those the
    // spline loop makes, append to the same signature list.
    Builtin& b = t[name];
    b.name = name;
    // The instruction name defaults to the function name.
    b.op = op.empty() ? name : op;
    for (auto& s : sigs) b.sigs.push_back(s);
}

// noise("name"?, domain...) returning float, colour or vector (a point is
// assigned from the vector); float first so that an unconstrained call yields a float.
// The named forms take option name/value pairs after the domain; the first
// of them must be a name, so that noise("perlin", p, 1) reads 1 as the time.
void addNoise(std::unordered_map<std::string, Builtin>& t, const std::string& name, bool named, bool periodic) {
    std::vector<std::string> sigs;
    const char* rets = "fcv";
    // The periodic forms double the argument list of each domain; for example, "pf" becomes
    // "pfpf".
    std::vector<std::string> domains = periodic ? std::vector<std::string>{"ff", "ffff", "pp", "pfpf"}
                                                : std::vector<std::string>{"f", "ff", "p", "pf"};
    // Three return codes times four domains give twelve signatures, for example "cp" for a colour
    // from a point.
    for (const char* r = rets; *r; ++r)
        for (auto& d : domains) sigs.push_back(std::string(1, *r) + d);
    // The named forms add the same twelve with a leading string, each with and without trailing
    // options, for 36 signatures in all.
    if (named)
        for (const char* r = rets; *r; ++r)
            for (auto& d : domains) {
                sigs.push_back(std::string(1, *r) + "s" + d);
                sigs.push_back(std::string(1, *r) + "s" + d + "s*");
            }
    add(t, name, sigs);
}

std::unordered_map<std::string, Builtin> makeTable() {
    std::unordered_map<std::string, Builtin> t;
    // One-argument math functions map a float or any triple to the same type.
    for (const char* n : {"ceil", "floor", "round", "trunc", "sign", "sqrt", "inversesqrt", "cbrt", "exp", "exp2", "expm1",
                          "log", "log2", "log10", "logb", "sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh",
                          "tanh", "erf", "erfc"})
        add(t, n, {"GG"});
    add(t, "abs", {"ii", "GG"});
    add(t, "fabs", {"ii", "GG"});
    add(t, "pow", {"GGG", "GGf"});
    add(t, "atan2", {"GGG"});
    add(t, "fmod", {"GGG", "GGf", "iii"});
    add(t, "min", {"iii", "GGG"});
    add(t, "max", {"iii", "GGG"});
    add(t, "mix", {"GGGG", "GGGf", "CCCf", "CCCc"});
    add(t, "step", {"GGG", "GfG"});
    add(t, "smoothstep", {"ffff"});
    // Returns void and writes its second and third arguments, all of one float or triple type.
    add(t, "sincos", {"xG&G&G"});
    add(t, "isnan", {"if"});
    add(t, "isinf", {"if"});
    add(t, "isfinite", {"if"});
    add(t, "select", {"GGGi", "GGGf", "GGGG", "iiii"});
    add(t, "dot", {"fTT"});
    add(t, "cross", {"vTT"});
    add(t, "length", {"fT"});
    add(t, "distance", {"fTT"});
    add(t, "normalize", {"TT"});
    add(t, "transform", {"TssT", "TsT", "TmT"});
    add(t, "transformu", {"fssf", "fsf"});
    add(t, "calculatenormal", {"vp"});
    add(t, "surfacearea", {"f"});
    add(t, "filterwidth", {"GG"});
    add(t, "Dx", {"GG"});
    add(t, "Dy", {"GG"});
    add(t, "Dz", {"GG"});
    add(t, "determinant", {"fm"});
    add(t, "transpose", {"mm"});
    add(t, "getmatrix", {"iss&m"});
    add(t, "luminance", {"fc"});
    add(t, "blackbody", {"cf"});
    add(t, "wavelength_color", {"cf"});
    add(t, "transformc", {"cssc"});
    // spline(basis, x, knots) and spline(basis, x, nknots, knots) over an array
    // of values; splineinverse finds x for a value of a float spline.
    for (const char* v : {"f", "c", "p", "v", "n"})
        add(t, "spline", {std::string(v) + "sf[" + v, std::string(v) + "sfi[" + v});
    // For "c", the loop above adds "csf[c" and "csfi[c"; the second form takes an int count before
    // the array.
    add(t, "splineinverse", {"fsf[f", "fsfi[f"});
    add(t, "concat", {"sss"});
    add(t, "strlen", {"is"});
    add(t, "startswith", {"iss"});
    add(t, "endswith", {"iss"});
    add(t, "stoi", {"is"});
    add(t, "stof", {"fs"});
    add(t, "substr", {"ssii"});
    add(t, "getchar", {"isi"});
    add(t, "hash", {"is", "ii", "if", "iff", "ip", "ipf"});
    add(t, "regex_search", {"iss", "is&As"});
    add(t, "regex_match", {"iss", "is&As"});
    add(t, "format", {"ss*"});
    add(t, "printf", {"xs*"});
    add(t, "error", {"xs*"});
    add(t, "warning", {"xs*"});
    add(t, "fprintf", {"xss*"});
    add(t, "split", {"is&A", "is&As", "is&Asi"});
    addNoise(t, "noise", true, false);
    addNoise(t, "snoise", false, false);
    addNoise(t, "cellnoise", false, false);
    addNoise(t, "hashnoise", false, false);
    addNoise(t, "pnoise", true, true);
    addNoise(t, "psnoise", false, true);
    add(t, "texture", {"fsff*", "csff*", "vsff*"});
    add(t, "texture3d", {"fsp*", "csp*", "vsp*"});
    add(t, "environment", {"fsv*", "csv*"});
    add(t, "gettextureinfo", {"iss&?", "isffs&?"});
    add(t, "getattribute", {"is&?", "iss&?", "isi&?", "issi&?"});
    add(t, "setmessage", {"xs?"});
    add(t, "getmessage", {"is&?", "iss&?"});
    add(t, "raytype", {"is"});
    add(t, "backfacing", {"i"});
    add(t, "isconnected", {"i?"});
    add(t, "isconstant", {"i?"});
    add(t, "arraylength", {"iA"});
    add(t, "trace", {"ipv*"});
    add(t, "dict_find", {"iss", "iis"});
    add(t, "dict_next", {"ii"});
    add(t, "dict_value", {"iis&?"});
    add(t, "pointcloud_search", {"ispfi*"});
    add(t, "pointcloud_get", {"isAi*"});
    add(t, "pointcloud_write", {"isp*"});
    return t;
}

// Where the optional arguments start, for the built-ins that write some of them.
size_t optionalStart(const std::string& name) {
    // Index of the first optional argument; for example, texture(name, s, t, ...) has three fixed
    // arguments.
    if (name == "texture" || name == "pointcloud_get") return 3;
    if (name == "texture3d" || name == "environment") return 2;
    if (name == "pointcloud_search") return 4;
    // SIZE_MAX marks built-ins with no written optional arguments, so writtenOptionalArgs returns
    // all false for them.
    return SIZE_MAX;
}

}  // namespace

std::vector<bool> writtenOptionalArgs(const std::string& name, size_t nargs, const ArgProbe& probe) {
    std::vector<bool> out(nargs, false);
    size_t j = optionalStart(name);
    // Also covers calls too short to reach any optional argument.
    if (j >= nargs) return out;
    if (name.rfind("pointcloud_", 0) == 0) {
        // pointcloud_search's optional sort flag comes before the name/array pairs
        if (name == "pointcloud_search" && !probe.isString(j)) ++j;
        // Every second argument after j is a written value array: pointcloud_get with seven
        // arguments marks arguments 4 and 6.
        for (; j + 1 < nargs; j += 2) out[j + 1] = true;
        return out;
    }
    // A lookup's derivatives come before its name/value pairs.
    while (j < nargs && !probe.isString(j)) ++j;
    for (; j + 1 < nargs; j += 2) {
        // A name that is not a constant string gives null, so its value counts as read.
        const std::string* k = probe.constString(j);
        // For texture("f.tx", s, t, "alpha", a), j stops at 3, so argument 4 is marked written.
        if (k && (*k == "alpha" || *k == "errormessage")) out[j + 1] = true;
    }
    return out;
}

const Builtin* findBuiltin(const std::string& name) {
    // Built on the first call and never changed afterwards, so the returned pointers stay valid.
    static const std::unordered_map<std::string, Builtin> table = makeTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace zosl::oslc
