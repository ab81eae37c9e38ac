#include "options.h"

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
    long x = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end)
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

ParamValue make_param(const std::string& name, const std::string& typestr, const std::string& value)
{
    ParamValue p;
    p.name = name;
    TypeDesc t = typestr.empty() ? TypeDesc() : parse_type(typestr);
    if (t == TypeDesc()) {
        int i;
        float f;
        if (parse_int(value, i)) t = OSL::TypeInt;
        else if (parse_float(value, f)) t = OSL::TypeFloat;
        else t = OSL::TypeString;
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
        return p;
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
        const std::string& s = parts.empty() ? value : parts[std::min(k, parts.size() - 1)];
        if (t.basetype == TypeDesc::INT) {
            int v = std::atoi(s.c_str());
            std::memcpy(p.data.data() + 4 * k, &v, 4);
        } else {
            float v = std::strtof(s.c_str(), nullptr);
            // A single value for a matrix means that value times the identity.
            if (t.aggregate == TypeDesc::MATRIX44 && parts.size() == 1)
                v = (k % 5 == 0) ? v : 0.0f;
            std::memcpy(p.data.data() + 4 * k, &v, 4);
        }
    }
    return p;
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            std::string a = arg.substr(arg[1] == '-' ? 2 : 1);
            std::string base = a.substr(0, a.find(':'));
            if (base == "g" || base == "res") {
                if (!need(i, 2, arg)) return false;
                opt.xres = std::atoi(argv[++i]);
                opt.yres = std::atoi(argv[++i]);
            } else if (base == "param") {
                if (!need(i, 2, arg)) return false;
                std::string name = argv[++i];
                std::string value = argv[++i];
                pending.push_back(make_param(name, modifier(arg, "type"), value));
                pending.back().interactive = modifier(arg, "interactive") == "1";
                pending.back().lockgeom = modifier(arg, "lockgeom") != "0";
            } else if (base == "reparam") {
                if (!need(i, 3, arg)) return false;
                Reparam r;
                r.layer = argv[++i];
                std::string name = argv[++i];
                r.value = make_param(name, modifier(arg, "type"), argv[++i]);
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
                opt.threads = std::max(1, std::atoi(argv[++i]));
            } else if (base == "iters") {
                if (!need(i, 1, arg)) return false;
                opt.iters = std::max(1, std::atoi(argv[++i]));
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
                opt.userdata.push_back(make_param(name, modifier(arg, "type"), value));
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
