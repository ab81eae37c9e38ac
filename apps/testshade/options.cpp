/*
 * Turns testshade's argv into an Options record. parse_options walks the arguments from left to
 * right, looks each option up in the kOptions table and hands the arguments that follow it to that
 * entry's action. Actions write into the Options through a ParseState, which also holds "--param"
 * values and a "--layer" name until the next bare shader claims them, so parameters must come
 * before their shader. make_param turns typed or untyped text into a ParamValue's raw bytes, and
 * --param, --reparam and --userdata all use it. An action that fails prints its own message and
 * ends the parse.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <OpenImageIO/strutil.h>

#include "shadinglang/query/oso.h"

namespace testshade {

using OSL::TypeDesc;
using OSL::ustring;

namespace {

// Accepts only a whole decimal int. It rejects empty text, trailing characters such as "12x",
// values strtol reports as ERANGE, and longs outside int range, so "3000000000" fails where long
// is 64-bit. errno is cleared first so that an ERANGE left over from an earlier call is not read
// as this one's.
bool parse_int(const std::string& s, int& v)
{
    char* end = nullptr;
    errno = 0;
    long x = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno == ERANGE || x < INT_MIN || x > INT_MAX)
        return false;
    v = int(x);
    return true;
}

// Text passes only when strtof consumes all of it, so "1.5" is accepted while "1.5f" and "" are
// not.
bool parse_float(const std::string& s, float& v)
{
    char* end = nullptr;
    float x = std::strtof(s.c_str(), &end);
    if (s.empty() || *end)
        return false;
    v = x;
    return true;
}

// "float", "color[2]", "int[]" ... as a TypeDesc; an unknown name, a closure
// or a struct gives the unknown TypeDesc.
TypeDesc parse_type(const std::string& s)
{
    OSL::oso::Type t;
    // Closure and struct types have no plain TypeDesc form, so they are rejected in the same way
    // as a name that does not parse.
    if (!OSL::oso::parseType(s, t) || t.closure || t.isStruct())
        return TypeDesc();
    return t.simple;
}

// "--param:type=float[2]:interactive=1" gives the type text.
std::string modifier(const std::string& arg, const char* key)
{
    // An absent key gives empty text, which callers read as "not given": no type, not interactive,
    // and lockgeom left on. The value runs up to the next ':' or to the end of the argument.
    std::string k = std::string(":") + key + "=";
    size_t p = arg.find(k);
    if (p == std::string::npos)
        return std::string();
    size_t start = p + k.size();
    size_t end = arg.find(':', start);
    return arg.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

const char* const kUsage =
    "testshade -- runs a shader group over a grid of points\n"
    "Usage:  testshade [options] shader...\n"
    "Options:\n"
    "  --help                     Print this help message\n"
    "  --version                  Print the version\n"
    "  -g W H                     Grid of W by H points (default 1 1)\n"
    "  --center                   Points at the centres of the grid's cells\n"
    "  -o SYMBOL FILE             Write an output to an image (\"null\": nowhere)\n"
    "  -od TYPE                   Data format of written images (uint8, half, float)\n"
    "  --print                    Print the outputs of every point\n"
    "  --param[:type=T] NAME VAL  Value of the next shader's parameter\n"
    "  --shader SHADER LAYER      Add a layer (a bare SHADER adds one too)\n"
    "  --layer NAME               Name of the next bare layer\n"
    "  --connect L1 P1 L2 P2      Connect L1.P1 to L2.P2\n"
    "  --group FILE|TEXT          The group from a group description\n"
    "  --expr TEXT                Add a layer whose body is TEXT\n"
    "  --reparam LAYER NAME VAL   Change an interactive value after the first run\n"
    "  --entry LAYER              Run these layers one by one\n"
    "  --entryoutput LAYER.OUT    Run the layers of these outputs\n"
    "  --userdata NAME VAL        Value the renderer gives for NAME\n"
    "  --options NAME=VAL,...     Shading system options\n"
    "  -t N                       Shade on N threads\n"
    "  --iters N                  Shade the grid N times\n"
    "  --exec interp|jit|tiered   Interpreter, native code before the first point,\n"
    "                             or the interpreter until native code is in (default)\n"
    "  -O0, -O1, -O2              Optimisation level\n"
    "  -v, --runstats, --debug    More output\n";

bool make_param(const std::string& name, const std::string& typestr, const std::string& value, ParamValue& p,
                std::string& error)
{
    // Resets p on every call, so a reused ParamValue keeps nothing from before. The data is laid
    // out as the type's flat element array: four bytes per int or float component and one ustring
    // handle per string element.
    p = ParamValue();
    p.name = name;
    TypeDesc t = typestr.empty() ? TypeDesc() : parse_type(typestr);
    // Only an empty typestr means untyped; typed text that parseType rejects is an error.
    if (!typestr.empty() && t == TypeDesc()) {
        error = "unknown type \"" + typestr + "\" for parameter " + name;
        return false;
    }
    if (t == TypeDesc()) {
        // Untyped: by its look, a number, a list of numbers or a string; the
        // shading system converts it to the parameter's type where it can.
        std::vector<std::string> parts;
        OIIO::Strutil::split(value, parts, ",");
        int i;
        float f;
        // Both flags start false on an empty split, which makes such a value a string. For
        // example, "1,2,3" has every part an int and becomes int[3], "1,2.5" becomes float[2], and
        // "red" becomes a string.
        bool ints = !parts.empty(), floats = !parts.empty();
        for (const std::string& part : parts) {
            std::string trimmed(OIIO::Strutil::strip(part));
            ints = ints && parse_int(trimmed, i);
            floats = floats && parse_float(trimmed, f);
        }
        if (ints) t = OSL::TypeInt;
        else if (floats) t = OSL::TypeFloat;
        else t = OSL::TypeString;
        // A single number stays a scalar rather than becoming an array of one.
        if (t != OSL::TypeString && parts.size() > 1)
            t.arraylen = int(parts.size());
    }
    if (t.basetype == TypeDesc::STRING) {
        std::vector<std::string> parts;
        // Only an array type is split on commas, so a scalar string may itself contain commas.
        if (t.arraylen != 0)
            OIIO::Strutil::split(value, parts, ",");
        else
            parts.push_back(value);
        // An unsized array takes one element per part: "string[]" with "a,b" becomes string[2].
        if (t.arraylen < 0)
            t.arraylen = int(parts.size());
        p.type = t;
        p.data.resize(t.size());
        // Parts beyond the declared length are ignored, and missing ones stay zero because resize
        // value-initialises the bytes. Each ustring handle's bytes are copied into the slot for
        // its element.
        for (size_t k = 0; k < parts.size() && k < size_t(std::max(1, t.arraylen)); ++k) {
            ustring u(parts[k]);
            std::memcpy(p.data.data() + k * sizeof(ustring), &u, sizeof(ustring));
        }
        return true;
    }
    std::vector<std::string> parts;
    OIIO::Strutil::split(value, parts, ",");
    // A single comma-free value that contains spaces is split on spaces instead, so a color
    // accepts "1 0 0" as well as "1,0,0".
    if (parts.size() == 1 && value.find(' ') != std::string::npos)
        OIIO::Strutil::split(value, parts, " ");
    // per is the number of components in one element: 1 for int or float, 3 for the
    // three-component aggregates, 16 for a matrix.
    int per = int(t.aggregate);
    if (t.arraylen < 0)
        t.arraylen = std::max<int>(1, int(parts.size()) / per);
    p.type = t;
    size_t n = size_t(std::max(1, t.arraylen) * per);
    p.data.resize(t.size());
    for (size_t k = 0; k < n; ++k) {
        // When there are too few parts, the last one repeats: "color" with "0.5" fills all three
        // components with 0.5. With no parts at all, the whole value is parsed.
        std::string s(OIIO::Strutil::strip(parts.empty() ? value : parts[std::min(k, parts.size() - 1)]));
        if (t.basetype == TypeDesc::INT) {
            int v;
            if (!parse_int(s, v)) {
                error = "parameter " + name + " is an int, and \"" + s + "\" is not a whole number";
                return false;
            }
            std::memcpy(p.data.data() + 4 * k, &v, 4);
        } else {
            float v;
            if (!parse_float(s, v)) {
                error = "parameter " + name + " is a " + typestr + ", and \"" + s + "\" is not a number";
                return false;
            }
            // A single value for a matrix means that value times the identity.
            if (t.aggregate == TypeDesc::MATRIX44 && parts.size() == 1)
                v = (k % 5 == 0) ? v : 0.0f;
            std::memcpy(p.data.data() + 4 * k, &v, 4);
        }
    }
    return true;
}

namespace {

// What the command line has given so far for the shader still to come.
struct ParseState {
    // A reference, so actions write straight into the caller's Options.
    Options& opt;
    std::vector<ParamValue> pending;  // "--param" values for the next layer
    std::string pending_layer;        // "--layer": the next bare shader's layer name
};

// `arg` is the option as written ("--param:type=float"); `values` its
// arguments, as many as the option's entry says. False: a message was printed.
using OptionAction = bool (*)(ParseState& st, const std::string& arg, char** values);

// One row of the option table. values fixes how many argv entries are handed to the action and
// then skipped by parse_options.
struct OptionSpec {
    std::string_view name;  // without dashes or ":modifiers"
    int values;             // arguments that follow it
    OptionAction action;
};

// Adapts make_param for the option actions by printing its error to stderr, because actions report
// failure only by returning false.
bool value_of(const char* name, const char* type, const char* value, ParamValue& p)
{
    std::string error;
    if (make_param(name, type, value, p, error))
        return true;
    std::fprintf(stderr, "testshade: %s\n", error.c_str());
    return false;
}

bool positive_count(const std::string& arg, const char* text, int& v)
{
    // Zero and negative counts are rejected as well as non-numbers, so "-t 0" fails.
    if (parse_int(text, v) && v >= 1)
        return true;
    std::fprintf(stderr, "testshade: %s needs a positive whole number (got \"%s\")\n", arg.c_str(), text);
    return false;
}

bool float_pair(const std::string& arg, char** values, float& a, float& b)
{
    if (parse_float(values[0], a) && parse_float(values[1], b))
        return true;
    std::fprintf(stderr, "testshade: %s needs two numbers (got \"%s\" \"%s\")\n", arg.c_str(), values[0], values[1]);
    return false;
}

bool grid(ParseState& st, const std::string& arg, char** v)
{
    Options& o = st.opt;
    // The product is taken in 64 bits so a large pair cannot overflow before the check. For
    // example, 65536 by 65536 passes each side limit, but 4294967296 points is more than
    // kMaxPoints (67108864).
    if (parse_int(v[0], o.xres) && parse_int(v[1], o.yres) && o.xres >= 1 && o.yres >= 1 && o.xres <= kMaxResolution
        && o.yres <= kMaxResolution && int64_t(o.xres) * o.yres <= kMaxPoints)
        return true;
    std::fprintf(stderr,
                 "testshade: %s needs a width and a height from 1 to %d, at most %lld points in all (got \"%s\" \"%s\")\n",
                 arg.c_str(), kMaxResolution, (long long)kMaxPoints, v[0], v[1]);
    return false;
}

bool param(ParseState& st, const std::string& arg, char** v)
{
    ParamValue p;
    if (!value_of(v[0], modifier(arg, "type").c_str(), v[1], p))
        return false;
    // Only the exact text "1" makes the value interactive, and only "0" clears lockgeom; any other
    // text keeps the default.
    p.interactive = modifier(arg, "interactive") == "1";
    p.lockgeom = modifier(arg, "lockgeom") != "0";
    st.pending.push_back(std::move(p));
    return true;
}

bool reparam(ParseState& st, const std::string& arg, char** v)
{
    Reparam r;
    r.layer = v[0];
    // v[1] is the parameter's name and v[2] its value. The layer is only stored here; it is
    // matched against the group later.
    if (!value_of(v[1], modifier(arg, "type").c_str(), v[2], r.value))
        return false;
    st.opt.reparams.push_back(std::move(r));
    return true;
}

void add_shader(ParseState& st, std::string shader, std::string layer)
{
    GroupStep s;
    s.shader = std::move(shader);
    s.layer = std::move(layer);
    // After the move, clear() leaves an empty list for the next shader, because a moved-from
    // vector is valid but its contents are unspecified.
    s.params = std::move(st.pending);
    st.pending.clear();
    st.opt.steps.push_back(std::move(s));
}

bool shader(ParseState& st, const std::string&, char** v)
{
    // --shader names its layer directly, so a pending --layer name stays for the next bare shader.
    add_shader(st, v[0], v[1]);
    return true;
}

bool connect(ParseState& st, const std::string&, char** v)
{
    GroupStep s;
    // Connect steps sit among the shader steps in command-line order, so a connection can only
    // refer to layers already added before it.
    s.kind = GroupStep::Connect;
    s.srclayer = v[0];
    s.srcparam = v[1];
    s.dstlayer = v[2];
    s.dstparam = v[3];
    st.opt.steps.push_back(std::move(s));
    return true;
}

bool data_format(ParseState& st, const std::string& arg, char** v)
{
    st.opt.dataformat = v[0];
    // An OIIO TypeDesc built from an unrecognised name has an UNKNOWN basetype, and that is how a
    // bad format name is caught.
    if (OIIO::TypeDesc(st.opt.dataformat).basetype != OIIO::TypeDesc::UNKNOWN)
        return true;
    std::fprintf(stderr, "testshade: unknown data format \"%s\" for %s\n", v[0], arg.c_str());
    return false;
}

bool exec_mode(ParseState& st, const std::string&, char** v)
{
    st.opt.exec_mode = v[0];
    if (st.opt.exec_mode == "interp" || st.opt.exec_mode == "jit" || st.opt.exec_mode == "tiered")
        return true;
    std::fprintf(stderr, "testshade: --exec takes interp, jit or tiered, not \"%s\"\n", v[0]);
    return false;
}

// "--options name=value,name=value".
bool system_options(ParseState& st, const std::string& arg, char** v)
{
    std::vector<std::string> parts;
    OIIO::Strutil::split(v[0], parts, ",");
    for (const std::string& p : parts) {
        size_t eq = p.find('=');
        // A position of zero rejects an empty name, while an empty value such as "name=" is
        // accepted. Pairs are appended in order, duplicates included.
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "testshade: %s takes name=value pairs (got \"%s\")\n", arg.c_str(), p.c_str());
            return false;
        }
        st.opt.sysoptions.emplace_back(p.substr(0, eq), p.substr(eq + 1));
    }
    return true;
}

bool userdata(ParseState& st, const std::string& arg, char** v)
{
    ParamValue p;
    if (!value_of(v[0], modifier(arg, "type").c_str(), v[1], p))
        return false;
    st.opt.userdata.push_back(std::move(p));
    return true;
}

// Options that only set something, spelled as the entries below use them.
template <bool Options::*Flag>
bool set_flag(ParseState& st, const std::string&, char**)
{
    // Each pointer-to-member gives its own instantiation, so this one function serves every
    // boolean field named in the table.
    st.opt.*Flag = true;
    return true;
}

template <std::string Options::*Field>
bool set_text(ParseState& st, const std::string&, char** v)
{
    st.opt.*Field = v[0];
    return true;
}

template <std::vector<std::string> Options::*List>
bool append_text(ParseState& st, const std::string&, char** v)
{
    (st.opt.*List).push_back(v[0]);
    return true;
}

template <int Options::*Count>
bool set_count(ParseState& st, const std::string& arg, char** v)
{
    return positive_count(arg, v[0], st.opt.*Count);
}

// A shading-system option spelled as an option of its own.
template <const char* Name>
bool system_flag(ParseState& st, const std::string&, char**)
{
    // A string literal cannot be a template argument, which is why kDebugUninit and kDebugNan are
    // named arrays.
    st.opt.sysoptions.emplace_back(Name, "1");
    return true;
}

template <int Level>
bool optimize(ParseState& st, const std::string&, char**)
{
    st.opt.optimize = Level;
    return true;
}

bool nothing(ParseState&, const std::string&, char**) { return true; }

constexpr char kDebugUninit[] = "debug_uninit";
constexpr char kDebugNan[] = "debugnan";

// find_option searches this table from the top. Aliases such as g and res, or od and d, share one
// action.
const OptionSpec kOptions[] = {
    {.name = "help", .values = 0, .action = set_flag<&Options::help>},
    {.name = "version", .values = 0, .action = set_flag<&Options::version>},
    {.name = "g", .values = 2, .action = grid},
    {.name = "res", .values = 2, .action = grid},
    {.name = "center", .values = 0, .action = set_flag<&Options::center>},
    {.name = "param", .values = 2, .action = param},
    {.name = "reparam", .values = 3, .action = reparam},
    {.name = "shader", .values = 2, .action = shader},
    {.name = "layer", .values = 1, .action = [](ParseState& st, const std::string&, char** v) {
         st.pending_layer = v[0];
         return true;
     }},
    {.name = "connect", .values = 4, .action = connect},
    {.name = "o", .values = 2, .action = [](ParseState& st, const std::string&, char** v) {
         st.opt.outputs.push_back(Output{.symbol = v[0], .file = v[1]});
         return true;
     }},
    {.name = "od", .values = 1, .action = data_format},
    {.name = "d", .values = 1, .action = data_format},
    {.name = "t", .values = 1, .action = set_count<&Options::threads>},
    {.name = "iters", .values = 1, .action = set_count<&Options::iters>},
    {.name = "print", .values = 0, .action = set_flag<&Options::print>},
    {.name = "exec", .values = 1, .action = exec_mode},
    {.name = "runstats", .values = 0, .action = set_flag<&Options::runstats>},
    {.name = "v", .values = 0, .action = set_flag<&Options::verbose>},
    {.name = "debug", .values = 0, .action = set_flag<&Options::debug>},
    {.name = "options", .values = 1, .action = system_options},
    {.name = "O0", .values = 0, .action = optimize<0>},
    {.name = "O1", .values = 0, .action = optimize<1>},
    {.name = "O2", .values = 0, .action = optimize<2>},
    {.name = "entry", .values = 1, .action = append_text<&Options::entries>},
    {.name = "entryoutput", .values = 1, .action = append_text<&Options::entryoutputs>},
    {.name = "groupname", .values = 1, .action = set_text<&Options::groupname>},
    {.name = "raytype", .values = 1, .action = append_text<&Options::raytypes>},
    {.name = "userdata", .values = 2, .action = userdata},
    {.name = "scaleuv", .values = 2, .action = [](ParseState& st, const std::string& arg, char** v) {
         return float_pair(arg, v, st.opt.uscale, st.opt.vscale);
     }},
    {.name = "offsetuv", .values = 2, .action = [](ParseState& st, const std::string& arg, char** v) {
         return float_pair(arg, v, st.opt.uoffset, st.opt.voffset);
     }},
    {.name = "vary_udxdy", .values = 0, .action = set_flag<&Options::vary_udxdy>},
    {.name = "vary_vdxdy", .values = 0, .action = set_flag<&Options::vary_vdxdy>},
    {.name = "vary_pdxdy", .values = 0, .action = set_flag<&Options::vary_pdxdy>},
    {.name = "debuguninit", .values = 0, .action = system_flag<kDebugUninit>},
    {.name = "debugnan", .values = 0, .action = system_flag<kDebugNan>},
    {.name = "userdata_isconnected", .values = 0, .action = [](ParseState& st, const std::string&, char**) {
         st.opt.userdata_isconnected = true;
         // Sets both testshade's own flag and the shading-system option of the same name.
         st.opt.sysoptions.emplace_back("userdata_isconnected", "1");
         return true;
     }},
    {.name = "print-groupdata", .values = 0, .action = set_flag<&Options::print_groupdata>},
    {.name = "oslquery", .values = 0, .action = set_flag<&Options::oslquery>},
    {.name = "inbuffer", .values = 0, .action = set_flag<&Options::inbuffer>},
    // Outputs named with -o are always kept, and ray types are never
    // specialised: nothing more to do for these.
    {.name = "groupoutputs", .values = 0, .action = nothing},
    {.name = "raytype_opt", .values = 0, .action = nothing},
    {.name = "group", .values = 1, .action = set_text<&Options::groupspec>},
    {.name = "expr", .values = 1, .action = append_text<&Options::exprs>},
    {.name = "colorspace", .values = 1, .action = [](ParseState& st, const std::string&, char** v) {
         st.opt.sysoptions.emplace_back("colorspace", v[0]);
         return true;
     }},
};

const OptionSpec* find_option(std::string_view name)
{
    for (const OptionSpec& spec : kOptions)
        if (spec.name == name)
            return &spec;
    return nullptr;
}

// A lone "-" is not an option, so it is taken as a shader name.
bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// "-g" and "--g" alike; a ":modifier" list is not part of the name.
std::string option_name(const std::string& arg)
{
    // For example, "--param:type=int" gives "param" and "-O2" gives "O2". is_option guarantees at
    // least two characters, so arg[1] exists.
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    return name.substr(0, name.find(':'));
}

}  // namespace

bool parse_options(int argc, char** argv, Options& opt)
{
    ParseState st{.opt = opt, .pending = {}, .pending_layer = {}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!is_option(arg)) {
            // A bare argument is a shader. It takes the pending --layer name (empty when none was
            // given) and all pending --param values.
            add_shader(st, arg, std::move(st.pending_layer));
            st.pending_layer.clear();
            continue;
        }
        const OptionSpec* spec = find_option(option_name(arg));
        if (!spec) {
            std::fprintf(stderr, "testshade: unknown option \"%s\"\n", arg.c_str());
            return false;
        }
        // Rejects an option whose arguments would run past the end of argv. For example, with "-g
        // 4" as the last two arguments, i + 2 equals argc.
        if (i + spec->values >= argc) {
            std::fprintf(stderr, "testshade: %s needs %d argument%s\n", arg.c_str(), spec->values,
                         spec->values > 1 ? "s" : "");
            return false;
        }
        // The action sees argv from the first argument after the option. i then skips those
        // arguments, so none of them is read as an option or a shader, even a negative number such
        // as "-1".
        if (!spec->action(st, arg, argv + i + 1))
            return false;
        i += spec->values;
        // Help and the version are all a run does.
        if (opt.help || opt.version)
            return true;
    }
    // --param values or a --layer name given after the last shader belong to no step.
    return true;
}

}  // namespace testshade
