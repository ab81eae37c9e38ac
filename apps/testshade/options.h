#pragma once
// testshade's command line: the group to build (in the order given) and
// how to run it.

#include <cstdint>
#include <string>
#include <vector>

#include "shadinglang/runtime/oslconfig.h"

namespace testshade {

struct ParamValue {
    std::string name;
    OSL::TypeDesc type;
    std::vector<char> data;
    bool interactive = false;  // ":interactive=1": may be changed between iterations
    bool lockgeom = true;      // ":lockgeom=0": the renderer may supply it per point
};

// A value to change after the first iteration ("--reparam layer name value").
struct Reparam {
    std::string layer;
    ParamValue value;
};

// One step of building the group, in command-line order.
struct GroupStep {
    enum Kind { Shader, Connect } kind = Shader;
    std::string shader, layer;           // Shader
    std::vector<ParamValue> params;      // Shader
    std::string srclayer, srcparam, dstlayer, dstparam;  // Connect
};

struct Output {
    std::string symbol, file;
};

// The largest grid: every output image holds a value per point in memory.
inline constexpr int kMaxResolution = 1 << 16;
inline constexpr int64_t kMaxPoints = int64_t(1) << 26;

struct Options {
    bool help = false, version = false;
    int xres = 1, yres = 1;
    bool center = false;
    int threads = 1;
    int iters = 1;
    bool print = false;
    bool runstats = false;
    bool verbose = false;
    bool debug = false;
    bool vary_udxdy = false, vary_vdxdy = false, vary_pdxdy = false;
    float uscale = 1, vscale = 1, uoffset = 0, voffset = 0;
    std::string dataformat;  // empty: the output symbol's own type
    std::string groupname;
    std::vector<std::string> raytypes;
    std::vector<GroupStep> steps;
    std::vector<Output> outputs;
    std::vector<std::string> entries;
    std::vector<std::string> entryoutputs;
    std::vector<Reparam> reparams;
    std::string groupspec;             // "--group": a file, or the text itself
    std::vector<std::string> exprs;    // "--expr": shader bodies to compile in memory
    bool inbuffer = false;             // compile named shaders' source in memory
    bool oslquery = false;             // "-v" also lists each layer's parameters
    bool print_groupdata = false;
    bool userdata_isconnected = false;
    std::vector<std::pair<std::string, std::string>> sysoptions;
    std::vector<ParamValue> userdata;
    int optimize = -1;
    // "--exec": interp, jit or tiered (else the shading system's default).
    std::string exec_mode;
};

// Parses argv; on a usage error prints a message and returns false.
bool parse_options(int argc, char** argv, Options& opt);

// A value given as text, of the given type (none: an int, a float, a list of
// them or a string by its look); false with a message when the text is not a
// value of that type.
bool make_param(const std::string& name, const std::string& typestr, const std::string& value, ParamValue& out,
                std::string& error);

// What `testshade --help` prints.
extern const char* const kUsage;

}  // namespace testshade
