#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <OpenImageIO/strutil.h>

namespace testshade {

using OSL::TypeDesc;
using OSL::ustring;

namespace {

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

bool parse_float(const std::string& s, float& v)
{
    char* end = nullptr;
    float x = std::strtof(s.c_str(), &end);
    if (s.empty() || *end)
        return false;
    v = x;
    return true;
}

// "float", "color[2]", "int" ... as a TypeDesc.
TypeDesc parse_type(const std::string& s)
{
    std::string base = s;
    int arraylen = 0;
    size_t lb = s.find('[');
    if (lb != std::string::npos) {
        base = s.substr(0, lb);
        arraylen = std::atoi(s.c_str() + lb + 1);
        if (arraylen == 0)
            arraylen = -1;
    }
    TypeDesc t;
    if (base == "int") t = OSL::TypeInt;
    else if (base == "float") t = OSL::TypeFloat;
    else if (base == "color") t = OSL::TypeColor;
    else if (base == "point") t = OSL::TypePoint;
    else if (base == "vector") t = OSL::TypeVector;
    else if (base == "normal") t = OSL::TypeNormal;
    else if (base == "matrix") t = OSL::TypeMatrix;
    else if (base == "string") t = OSL::TypeString;
    else return TypeDesc();
    t.arraylen = arraylen;
    return t;
}

// "--param:type=float[2]:interactive=1" gives the type text.
std::string modifier(const std::string& arg, const char* key)
{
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
    "  -t N, --iters N            Threads; times the grid is shaded\n"
    "  -O0, -O1, -O2              Optimisation level\n"
    "  -v, --runstats, --debug    More output\n";

bool make_param(const std::string& name, const std::string& typestr, const std::string& value, ParamValue& p,
                std::string& error)
{
    p = ParamValue();
    p.name = name;
    TypeDesc t = typestr.empty() ? TypeDesc() : parse_type(typestr);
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
        bool ints = !parts.empty(), floats = !parts.empty();
        for (const std::string& part : parts) {
            std::string trimmed(OIIO::Strutil::strip(part));
            ints = ints && parse_int(trimmed, i);
            floats = floats && parse_float(trimmed, f);
        }
        if (ints) t = OSL::TypeInt;
        else if (floats) t = OSL::TypeFloat;
        else t = OSL::TypeString;
        if (t != OSL::TypeString && parts.size() > 1)
            t.arraylen = int(parts.size());
    }
    if (t.basetype == TypeDesc::STRING) {
        std::vector<std::string> parts;
        if (t.arraylen != 0)
            OIIO::Strutil::split(value, parts, ",");
        else
            parts.push_back(value);
        if (t.arraylen < 0)
            t.arraylen = int(parts.size());
        p.type = t;
        p.data.resize(t.size());
        for (size_t k = 0; k < parts.size() && k < size_t(std::max(1, t.arraylen)); ++k) {
            ustring u(parts[k]);
            std::memcpy(p.data.data() + k * sizeof(ustring), &u, sizeof(ustring));
        }
        return true;
    }
    std::vector<std::string> parts;
    OIIO::Strutil::split(value, parts, ",");
    if (parts.size() == 1 && value.find(' ') != std::string::npos)
        OIIO::Strutil::split(value, parts, " ");
    int per = int(t.aggregate);
    if (t.arraylen < 0)
        t.arraylen = std::max<int>(1, int(parts.size()) / per);
    p.type = t;
    size_t n = size_t(std::max(1, t.arraylen) * per);
    p.data.resize(t.size());
    for (size_t k = 0; k < n; ++k) {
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

bool parse_options(int argc, char** argv, Options& opt)
{
    std::vector<ParamValue> pending;
    std::string pending_layer;
    auto need = [&](int i, int n, const std::string& a) {
        if (i + n >= argc) {
            std::fprintf(stderr, "testshade: %s needs %d argument%s\n", a.c_str(), n, n > 1 ? "s" : "");
            return false;
        }
        return true;
    };
    auto param = [](const std::string& name, const std::string& type, const std::string& value, ParamValue& p) {
        std::string error;
        if (make_param(name, type, value, p, error))
            return true;
        std::fprintf(stderr, "testshade: %s\n", error.c_str());
        return false;
    };
    auto count = [](const std::string& a, const char* text, int& v) {
        if (parse_int(text, v) && v >= 1)
            return true;
        std::fprintf(stderr, "testshade: %s needs a positive whole number (got \"%s\")\n", a.c_str(), text);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            std::string a = arg.substr(arg[1] == '-' ? 2 : 1);
            std::string base = a.substr(0, a.find(':'));
            if (base == "help") {
                opt.help = true;
                return true;
            } else if (base == "version") {
                opt.version = true;
                return true;
            } else if (base == "g" || base == "res") {
                if (!need(i, 2, arg)) return false;
                const char* xs = argv[++i];
                const char* ys = argv[++i];
                if (!parse_int(xs, opt.xres) || !parse_int(ys, opt.yres) || opt.xres < 1 || opt.yres < 1
                    || opt.xres > kMaxResolution || opt.yres > kMaxResolution
                    || int64_t(opt.xres) * opt.yres > kMaxPoints) {
                    std::fprintf(stderr,
                                 "testshade: %s needs a width and a height from 1 to %d, at most %lld points in all "
                                 "(got \"%s\" \"%s\")\n",
                                 arg.c_str(), kMaxResolution, (long long)kMaxPoints, xs, ys);
                    return false;
                }
            } else if (base == "param") {
                if (!need(i, 2, arg)) return false;
                std::string name = argv[++i];
                std::string value = argv[++i];
                ParamValue p;
                if (!param(name, modifier(arg, "type"), value, p)) return false;
                p.interactive = modifier(arg, "interactive") == "1";
                p.lockgeom = modifier(arg, "lockgeom") != "0";
                pending.push_back(std::move(p));
            } else if (base == "reparam") {
                if (!need(i, 3, arg)) return false;
                Reparam r;
                r.layer = argv[++i];
                std::string name = argv[++i];
                if (!param(name, modifier(arg, "type"), argv[++i], r.value)) return false;
                opt.reparams.push_back(std::move(r));
            } else if (base == "shader") {
                if (!need(i, 2, arg)) return false;
                GroupStep s;
                s.shader = argv[++i];
                s.layer = argv[++i];
                s.params = std::move(pending);
                pending.clear();
                opt.steps.push_back(std::move(s));
            } else if (base == "layer") {
                if (!need(i, 1, arg)) return false;
                pending_layer = argv[++i];
            } else if (base == "connect") {
                if (!need(i, 4, arg)) return false;
                GroupStep s;
                s.kind = GroupStep::Connect;
                s.srclayer = argv[++i];
                s.srcparam = argv[++i];
                s.dstlayer = argv[++i];
                s.dstparam = argv[++i];
                opt.steps.push_back(std::move(s));
            } else if (base == "o") {
                if (!need(i, 2, arg)) return false;
                Output o;
                o.symbol = argv[++i];
                o.file = argv[++i];
                opt.outputs.push_back(o);
            } else if (base == "od" || base == "d") {
                if (!need(i, 1, arg)) return false;
                opt.dataformat = argv[++i];
                if (OIIO::TypeDesc(opt.dataformat).basetype == OIIO::TypeDesc::UNKNOWN) {
                    std::fprintf(stderr, "testshade: unknown data format \"%s\" for %s\n", opt.dataformat.c_str(),
                                 arg.c_str());
                    return false;
                }
            } else if (base == "center") {
                opt.center = true;
            } else if (base == "t") {
                if (!need(i, 1, arg)) return false;
                if (!count(arg, argv[++i], opt.threads)) return false;
            } else if (base == "iters") {
                if (!need(i, 1, arg)) return false;
                if (!count(arg, argv[++i], opt.iters)) return false;
            } else if (base == "print") {
                opt.print = true;
            } else if (base == "exec") {
                if (!need(i, 1, arg)) return false;
                opt.exec_mode = argv[++i];
                if (opt.exec_mode != "interp" && opt.exec_mode != "jit" && opt.exec_mode != "tiered") {
                    std::fprintf(stderr, "testshade: --exec takes interp, jit or tiered, not \"%s\"\n",
                                 opt.exec_mode.c_str());
                    return false;
                }
            } else if (base == "runstats") {
                opt.runstats = true;
            } else if (base == "v") {
                opt.verbose = true;
            } else if (base == "debug") {
                opt.debug = true;
            } else if (base == "options") {
                if (!need(i, 1, arg)) return false;
                std::vector<std::string> parts;
                OIIO::Strutil::split(argv[++i], parts, ",");
                for (const std::string& p : parts) {
                    size_t eq = p.find('=');
                    if (eq != std::string::npos)
                        opt.sysoptions.emplace_back(p.substr(0, eq), p.substr(eq + 1));
                }
            } else if (base == "O0" || base == "O1" || base == "O2") {
                opt.optimize = base[1] - '0';
            } else if (base == "entry") {
                if (!need(i, 1, arg)) return false;
                opt.entries.push_back(argv[++i]);
            } else if (base == "entryoutput") {
                if (!need(i, 1, arg)) return false;
                opt.entryoutputs.push_back(argv[++i]);
            } else if (base == "groupname") {
                if (!need(i, 1, arg)) return false;
                opt.groupname = argv[++i];
            } else if (base == "raytype") {
                if (!need(i, 1, arg)) return false;
                opt.raytypes.push_back(argv[++i]);
            } else if (base == "userdata") {
                if (!need(i, 2, arg)) return false;
                std::string name = argv[++i];
                std::string value = argv[++i];
                ParamValue p;
                if (!param(name, modifier(arg, "type"), value, p)) return false;
                opt.userdata.push_back(std::move(p));
            } else if (base == "scaleuv") {
                if (!need(i, 2, arg)) return false;
                opt.uscale = float(std::atof(argv[++i]));
                opt.vscale = float(std::atof(argv[++i]));
            } else if (base == "offsetuv") {
                if (!need(i, 2, arg)) return false;
                opt.uoffset = float(std::atof(argv[++i]));
                opt.voffset = float(std::atof(argv[++i]));
            } else if (base == "vary_udxdy") {
                opt.vary_udxdy = true;
            } else if (base == "vary_vdxdy") {
                opt.vary_vdxdy = true;
            } else if (base == "vary_pdxdy") {
                opt.vary_pdxdy = true;
            } else if (base == "debuguninit") {
                opt.sysoptions.emplace_back("debug_uninit", "1");
            } else if (base == "debugnan") {
                opt.sysoptions.emplace_back("debugnan", "1");
            } else if (base == "userdata_isconnected") {
                opt.userdata_isconnected = true;
                opt.sysoptions.emplace_back("userdata_isconnected", "1");
            } else if (base == "print-groupdata") {
                opt.print_groupdata = true;
            } else if (base == "oslquery") {
                opt.oslquery = true;
            } else if (base == "inbuffer") {
                opt.inbuffer = true;
            } else if (base == "groupoutputs" || base == "raytype_opt") {
                // Outputs named with -o are always kept, and ray types are
                // never specialised: nothing more to do for these.
            } else if (base == "group") {
                if (!need(i, 1, arg)) return false;
                opt.groupspec = argv[++i];
            } else if (base == "expr") {
                if (!need(i, 1, arg)) return false;
                opt.exprs.push_back(argv[++i]);
            } else if (base == "colorspace") {
                if (!need(i, 1, arg)) return false;
                opt.sysoptions.emplace_back("colorspace", argv[++i]);
            } else {
                std::fprintf(stderr, "testshade: unknown option \"%s\"\n", arg.c_str());
                return false;
            }
        } else {
            GroupStep s;
            s.shader = arg;
            s.layer = pending_layer;
            pending_layer.clear();
            s.params = std::move(pending);
            pending.clear();
            opt.steps.push_back(std::move(s));
        }
    }
    return true;
}

}  // namespace testshade
