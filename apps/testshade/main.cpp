// testshade: builds a shader group from the command line and runs it over a
// grid of points, writing chosen outputs to images or as text.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <OpenImageIO/timer.h>

#include "shadinglang/imageio/image_files.h"

#include "group_setup.h"
#include "shadinglang/compiler/compiler.h"
#include "options.h"
#include "simplerend.h"

using namespace OSL;
using namespace testshade;

namespace {

// Keeps stdout and stderr in the order things happened.
class OrderedErrors : public ErrorHandler {
public:
    // Messages and info go to stdout without a prefix; debug output is dropped. Warnings and
    // errors go to stderr only after stdout is flushed, so the two streams keep the order in which
    // things happened.
    void operator()(int errcode, const std::string& msg) override
    {
        // Only the high 16 bits choose the category. Any category other than the four listed is
        // printed as an error, labelled "SEVERE ERROR" only for EH_SEVERE.
        switch (errcode & 0xffff0000) {
        case EH_MESSAGE:
        case EH_INFO:
            std::fputs(msg.c_str(), stdout);
            std::fflush(stdout);
            break;
        case EH_WARNING:
            std::fflush(stdout);
            std::fprintf(stderr, "WARNING: %s\n", msg.c_str());
            std::fflush(stderr);
            break;
        case EH_DEBUG:
            break;
        default:
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", (errcode & 0xffff0000) == EH_SEVERE ? "SEVERE ERROR" : "ERROR",
                         msg.c_str());
            std::fflush(stderr);
            break;
        }
    }
};

// Exit statuses: a command line that makes no sense, and any other failure.
constexpr int kUsageError = 2;
constexpr int kFailed = 1;

// Values a point an output image may hold (a float[64] is 64 channels).
constexpr int kMaxChannels = 1024;

// One entry per -o output that passed describe_output. Shading threads share it, but each writes
// only the slots of its own rows.
struct OutputImage {
    Output spec;
    ustring symbol;
    TypeDesc type;
    // Stays 0 when the output is not an int or float type. Such an output cannot be written, and
    // store_outputs skips it.
    int nchannels = 0;
    // Values as the shader left them, float or int, four bytes a channel.
    std::vector<uint32_t> pixels;
};

// Read-only state that every shading thread sees. `opt` points at main's Options, which outlive
// the grid.
struct Grid {
    Options* opt;
    Matrix44 Mshad, Mobj;
    // Stays 1 unless --raytype names are given.
    int raytype_bits = 1;
    // Layers run one by one, in this order, instead of the whole group.
    std::vector<int> run_layers;
    bool by_layer = false;
};

// Builds the globals of point (x, y). With -center, xres 4 and uscale 1, x=0 gives u=0.125, x=3
// gives u=0.875, and dudx is 0.25. Without it, the same grid gives u 0 to 1 and dudx 1/3. A single
// column gives u=0.5 and divides by 1, not by 0.
void setup_globals(const Grid& g, int x, int y, ShaderGlobals& sg, PointState& ps)
{
    const Options& o = *g.opt;
    // Every field is zeroed first, so any field not set below reads as zero.
    std::memset(static_cast<void*>(&sg), 0, sizeof(sg));
    // Row-major point number. renderstate points at the caller's PointState, which is overwritten
    // for each point.
    ps.index = y * o.xres + x;
    sg.renderstate = &ps;
    sg.shader2common = &g.Mshad;
    sg.object2common = &g.Mobj;
    sg.raytype = g.raytype_bits;
    int xres = o.xres, yres = o.yres;
    if (o.center) {
        sg.u = o.uscale * (float(x) + 0.5f) / float(xres) + o.uoffset;
        sg.v = o.vscale * (float(y) + 0.5f) / float(yres) + o.voffset;
        sg.dudx = o.uscale / float(xres);
        sg.dvdy = o.vscale / float(yres);
    } else {
        sg.u = o.uscale * (xres == 1 ? 0.5f : float(x) / float(xres - 1)) + o.uoffset;
        sg.v = o.vscale * (yres == 1 ? 0.5f : float(y) / float(yres - 1)) + o.voffset;
        sg.dudx = o.uscale / float(std::max(1, xres - 1));
        sg.dvdy = o.vscale / float(std::max(1, yres - 1));
    }
    sg.dudy = 0;
    sg.dvdx = 0;
    // The derivatives then vary with u across the grid. For example, u=0.25 gives dudx 0.75 and
    // dudy 0.25; the v case mirrors this.
    if (o.vary_udxdy) {
        sg.dudx = 1.0f - sg.u;
        sg.dudy = sg.u;
    }
    if (o.vary_vdxdy) {
        sg.dvdx = sg.v;
        sg.dvdy = 1.0f - sg.v;
    }
    // P lies on the plane z=1 at (u, v). Unless varied, dPdx and dPdy carry the u and v
    // derivatives computed above.
    sg.P = Vec3(sg.u, sg.v, 1.0f);
    if (o.vary_pdxdy) {
        sg.dPdx = Vec3(1.0f - sg.u, 1.0f - sg.v, sg.u * 0.5f);
        sg.dPdy = Vec3(1.0f - sg.v, 1.0f - sg.u, sg.v * 0.5f);
    } else {
        sg.dPdx = Vec3(sg.dudx, sg.dudy, 0.0f);
        sg.dPdy = Vec3(sg.dvdx, sg.dvdy, 0.0f);
    }
    sg.dPdz = Vec3(0.0f);
    sg.dPdu = Vec3(1.0f, 0.0f, 0.0f);
    sg.dPdv = Vec3(0.0f, 1.0f, 0.0f);
    sg.N = Vec3(0, 0, 1);
    sg.Ng = Vec3(0, 0, 1);
    sg.surfacearea = 1.0f;
}

// Copies the current value of each output symbol into this point's slot, at index pixel ×
// nchannels. If a symbol is missing, the slot keeps what it held before: zero at first, otherwise
// the previous iteration's value.
void store_outputs(ShadingSystem* ss, ShadingContext* ctx, std::vector<OutputImage>& outs, int pixel)
{
    for (OutputImage& oi : outs) {
        TypeDesc t;
        const void* p = ss->get_symbol(*ctx, oi.symbol, t);
        if (!p || !oi.nchannels)
            continue;
        std::memcpy(oi.pixels.data() + size_t(pixel) * oi.nchannels, p, sizeof(uint32_t) * oi.nchannels);
    }
}

// The whole point is formatted into one string and written with one fputs. The value count is
// elements × aggregate: 3 for a color, 16 for a matrix. Any basetype other than int or float is
// printed as ustrings.
void print_point(ShadingSystem* ss, ShadingContext* ctx, const std::vector<OutputImage>& outs, int x, int y)
{
    std::string s = "Pixel (" + std::to_string(x) + ", " + std::to_string(y) + "):\n";
    for (const OutputImage& oi : outs) {
        TypeDesc t;
        const void* p = ss->get_symbol(*ctx, oi.symbol, t);
        if (!p)
            continue;
        s += "  " + oi.spec.symbol + " :";
        int n = int(t.numelements() * t.aggregate);
        for (int c = 0; c < n; ++c) {
            char buf[64];
            if (t.basetype == TypeDesc::INT)
                std::snprintf(buf, sizeof(buf), " %d", static_cast<const int*>(p)[c]);
            else if (t.basetype == TypeDesc::FLOAT)
                std::snprintf(buf, sizeof(buf), " %g", static_cast<const float*>(p)[c]);
            else
                std::snprintf(buf, sizeof(buf), " %s", static_cast<const ustring*>(p)[c].c_str());
            s += buf;
        }
        s += "\n";
    }
    std::fputs(s.c_str(), stdout);
}

// Writes an xres × yres image with nchannels channels from the stored values. -od sets the file's
// data format.
bool write_image(const OutputImage& oi, const Options& o)
{
    // Int outputs are written as int images unless -od asks otherwise; the
    // conversion to another format is the image library's, as for floats.
    zosl::imageio::ImageToWrite file;
    file.layout.width = o.xres;
    file.layout.height = o.yres;
    file.layout.channels = oi.nchannels;
    file.storedAs = o.dataformat;
    if (oi.type.basetype == TypeDesc::INT)
        file.ints = reinterpret_cast<const int*>(oi.pixels.data());
    else
        file.floats = reinterpret_cast<const float*>(oi.pixels.data());
    // An empty string means success; anything else is the reason the write failed.
    if (const std::string error = zosl::imageio::writeImage(oi.spec.file, file); !error.empty()) {
        std::fprintf(stderr, "ERROR: could not write %s: %s\n", oi.spec.file.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Shades rows y0 up to but not including y1 on the calling thread, with its own thread info and
// context, which are released at the end. In layer mode each point runs execute_init, then the
// chosen layers in order, then execute_cleanup. Outputs are read right after each point, before
// the next one reuses the context.
void shade_rows(ShadingSystem* ss, ShaderGroup* group, const Grid& g, std::vector<OutputImage>* outs,
                int y0, int y1, bool print)
{
    PerThreadInfo* ti = ss->create_thread_info();
    ShadingContext* ctx = ss->get_context(ti);
    ShaderGlobals sg;
    PointState ps;
    const Options& o = *g.opt;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < o.xres; ++x) {
            setup_globals(g, x, y, sg, ps);
            if (g.by_layer) {
                ss->execute_init(*ctx, *group, sg);
                for (int l : g.run_layers)
                    ss->execute_layer(*ctx, sg, l);
                ss->execute_cleanup(*ctx);
            } else {
                ss->execute(ctx, *group, sg);
            }
            if (outs)
                store_outputs(ss, ctx, *outs, y * o.xres + x);
            if (print && outs)
                print_point(ss, ctx, *outs, x, y);
        }
    ss->release_context(ctx);
    ss->destroy_thread_info(ti);
}

// Reads the count attribute and then a string list of that length. Null entries become empty
// strings, and a count of zero or less gives an empty vector.
std::vector<std::string> group_strings(ShadingSystem* ss, ShaderGroup* group, const char* count, const char* list)
{
    int n = 0;
    ss->getattribute(group, count, TypeInt, &n);
    std::vector<const char*> names(size_t(std::max(0, n)), nullptr);
    if (n)
        ss->getattribute(group, list, TypeDesc(TypeDesc::STRING, n), names.data());
    std::vector<std::string> out;
    for (const char* c : names)
        out.push_back(c ? c : "");
    return out;
}

// Index of the first layer with that name, or -1 if there is none.
int layer_index(const std::vector<std::string>& layers, const std::string& name)
{
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i] == name)
            return int(i);
    return -1;
}

// Changes the values of existing layers in place. shade_grid calls it once, just before the second
// iteration.
void apply_reparams(ShadingSystem* ss, ShaderGroup* group, const Options& opt)
{
    for (const Reparam& r : opt.reparams)
        ss->ReParameter(*group, r.layer, r.value.name, r.value.type, r.value.data.data());
}

void print_globals_needed(ShadingSystem* ss, ShaderGroup* group)
{
    std::vector<std::string> globals = group_strings(ss, group, "num_globals_needed", "globals_needed");
    std::printf("Need %d globals: ", int(globals.size()));
    for (const std::string& gname : globals)
        std::printf(" %s", gname.c_str());
    std::printf("\n");
}

// Explicit entry layers, or the layers of explicit entry outputs ("E.out"),
// are run one by one; the list is printed as the reference driver does.
void choose_layers(ShadingSystem* ss, ShaderGroup* group, const Options& opt, Grid& g)
{
    // Each entry name maps to a layer index. A missing name is printed with -1 and is not run.
    std::vector<std::string> layers = group_strings(ss, group, "num_layers", "layer_names");
    if (!opt.entries.empty()) {
        std::printf("Entry layers:");
        for (const std::string& e : opt.entries) {
            int l = layer_index(layers, e);
            std::printf(" %s(%d)", e.c_str(), l);
            if (l >= 0)
                g.run_layers.push_back(l);
        }
        std::printf("\n");
        g.by_layer = true;
    }
    if (!opt.entryoutputs.empty()) {
        // Entry outputs replace any list built from entry layers. With a dot, "E.out" names layer
        // E. Without one, the last layer is used: with 3 layers, "Cout" gives index 2. With no
        // layers that index is -1, which is reported as an error.
        g.run_layers.clear();
        for (const std::string& eo : opt.entryoutputs) {
            size_t dot = eo.find('.');
            int l = dot == std::string::npos ? int(layers.size()) - 1 : layer_index(layers, eo.substr(0, dot));
            if (l < 0)
                std::fprintf(stderr, "ERROR: no layer for entry output %s\n", eo.c_str());
            else
                g.run_layers.push_back(l);
        }
        g.by_layer = true;
    }
}

// The shading system, destroyed when it goes out of scope.
struct DestroyShadingSystem {
    // The system is released through ShadingSystem::destroy rather than delete.
    void operator()(ShadingSystem* ss) const { ShadingSystem::destroy(ss); }
};
using ShadingSystemPtr = std::unique_ptr<ShadingSystem, DestroyShadingSystem>;

// "--options name=value": a whole number, else a number, else text.
void set_system_option(ShadingSystem& ss, const std::string& name, const std::string& value)
{
    // "4" sets the int 4. For "0.5", strtol stops at '.', so strtof sets the float 0.5; "1e3"
    // likewise sets 1000. Text that parses as neither, such as "abc", is set as a string.
    char* end = nullptr;
    long iv = std::strtol(value.c_str(), &end, 10);
    if (!*end) {
        ss.attribute(name, int(iv));
        return;
    }
    float fv = std::strtof(value.c_str(), &end);
    if (!*end)
        ss.attribute(name, fv);
    else
        ss.attribute(name, value);
}

// The renderer's named space and user data as the reference driver sets them.
void set_up_renderer(SimpleRenderer& renderer, const Options& opt)
{
    renderer.camera_params(opt.xres, opt.yres);
    Matrix44 myspace;
    myspace.makeIdentity();
    // "myspace" is the identity scaled by (1, 2, 1).
    myspace.scale(Vec3(1.0f, 2.0f, 1.0f));
    renderer.name_transform("myspace", myspace);
    for (const ParamValue& u : opt.userdata)
        renderer.userdata().push_back({ustring(u.name), u.type, u.data});
}

ShadingSystemPtr make_shading_system(SimpleRenderer& renderer, ErrorHandler& errors, const Options& opt)
{
    // `ss` is declared after `renderer` and `errors` in main, so it is destroyed before both of
    // the objects it was given.
    ShadingSystemPtr ss(ShadingSystem::create(&renderer, nullptr, &errors));
    ss->attribute("searchpath:shader", ".");
    ss->attribute("lockgeom", 1);
    register_closures(ss.get());
    // --options are applied after the two defaults above and can override them. -O and the
    // execution mode are set last and override --options; an optimize value below zero means -O
    // was not given.
    for (const auto& [name, value] : opt.sysoptions)
        set_system_option(*ss, name, value);
    if (opt.optimize >= 0)
        ss->attribute("optimize", opt.optimize);
    if (!opt.exec_mode.empty())
        ss->attribute("exec_mode", opt.exec_mode);
    return ss;
}

// The shader and object transforms every point sees, and its ray type.
Grid make_grid(ShadingSystem& ss, Options& opt)
{
    // Fixed transforms: the shader space is translated by (1, 0, 0) and rotated by π/4 about z;
    // the object space is translated by (0, 1, 0) and rotated by π/2.
    Grid g;
    g.opt = &opt;
    g.Mshad.makeIdentity();
    g.Mshad.translate(Vec3(1.0f, 0.0f, 0.0f));
    g.Mshad.rotate(Vec3(0.0f, 0.0f, float(M_PI_4)));
    g.Mobj.makeIdentity();
    g.Mobj.translate(Vec3(0.0f, 1.0f, 0.0f));
    g.Mobj.rotate(Vec3(0.0f, 0.0f, float(M_PI_2)));
    if (!opt.raytypes.empty()) {
        // The bits of all the named ray types are ORed together, replacing the default of 1.
        g.raytype_bits = 0;
        for (const std::string& r : opt.raytypes)
            g.raytype_bits |= ss.raytype_bit(ustring(r));
    }
    return g;
}

// An output's image, or why it cannot be written (empty `pixels`).
bool describe_output(ShadingSystem& ss, ShadingContext& ctx, const Output& o, const Options& opt, OutputImage& oi)
{
    oi.spec = o;
    oi.symbol = ustring(o.symbol);
    const void* p = ss.get_symbol(ctx, oi.symbol, oi.type);
    // Only int and float types get channels: a color gives 3, a matrix 16, a float[64] 64. Strings
    // and closures (PTR) keep 0 and are rejected below.
    if (p && (oi.type.basetype == TypeDesc::FLOAT || oi.type.basetype == TypeDesc::INT))
        oi.nchannels = int(oi.type.numelements() * oi.type.aggregate);
    std::string problem;
    if (!p)
        problem = "the group has no output named " + o.symbol;
    else if (!oi.nchannels)
        problem = "output " + o.symbol + " is a "
                  + (oi.type.basetype == TypeDesc::PTR ? std::string("closure") : oi.type.c_str())
                  + ", not a number, a triple or a matrix: it cannot be written";
    else if (oi.nchannels > kMaxChannels)
        problem = "output " + o.symbol + " has " + std::to_string(oi.nchannels) + " values a point; at most "
                  + std::to_string(kMaxChannels) + " can be written";
    if (!problem.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: %s\n", problem.c_str());
        return false;
    }
    // Zeroed, so points where the output is never found are written as 0.
    oi.pixels.assign(size_t(opt.xres) * opt.yres * oi.nchannels, 0u);
    return true;
}

// Images for the -o outputs, their channels from the symbols' types (known
// once the group has run a point); false if one cannot be written.
bool prepare_outputs(ShadingSystem& ss, ShaderGroup& group, const Options& opt, std::vector<OutputImage>& outs)
{
    // Without -o no probe run is made.
    if (opt.outputs.empty())
        return true;
    PerThreadInfo* ti = ss.create_thread_info();
    ShadingContext* ctx = ss.get_context(ti);
    ShaderGlobals sg;
    std::memset(static_cast<void*>(&sg), 0, sizeof(sg));
    // The group is run once on zeroed globals so that the output symbols and their types can be
    // looked up in this context.
    ss.execute(ctx, group, sg, false);
    bool all = true;
    for (const Output& o : opt.outputs) {
        OutputImage oi;
        // An output that cannot be written is reported and skipped, and the rest are still
        // prepared. A false result makes the exit status 1, but main still shades the grid.
        if (!describe_output(ss, *ctx, o, opt, oi)) {
            all = false;
            continue;
        }
        std::printf("Output %s to %s\n", o.symbol.c_str(), o.file.c_str());
        outs.push_back(std::move(oi));
    }
    if (!opt.entryoutputs.empty()) {
        std::printf("Entry outputs:");
        for (const std::string& eo : opt.entryoutputs)
            std::printf(" %s", eo.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
    ss.release_context(ctx);
    ss.destroy_thread_info(ti);
    return all;
}

// Shades the grid --iters times on -t threads (changing --reparam values
// after the first); returns the seconds it took. Points are printed in
// order, so the run that prints is a single thread's.
double shade_grid(ShadingSystem& ss, ShaderGroup& group, const Grid& g, std::vector<OutputImage>& outs)
{
    const Options& opt = *g.opt;
    OIIO::Timer timer;
    for (int iter = 0; iter < opt.iters; ++iter) {
        // The first iteration uses the original values and every later one uses the --reparam
        // values, so with --iters 1 they are never applied.
        if (iter == 1)
            apply_reparams(&ss, &group, opt);
        const bool print = opt.print && iter == opt.iters - 1;
        // The thread count is capped at yres so that each thread gets at least one row. Printing
        // forces a single thread so that points appear in row order.
        const int nthreads = print ? 1 : std::min(opt.threads, opt.yres);
        if (nthreads <= 1) {
            shade_rows(&ss, &group, g, &outs, 0, opt.yres, print);
            continue;
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < nthreads; ++t) {
            // Contiguous bands of rows: yres 10 on 3 threads gives [0,3), [3,6) and [6,10).
            int y0 = opt.yres * t / nthreads, y1 = opt.yres * (t + 1) / nthreads;
            // std::cref passes the grid by reference instead of copying it into the thread. All
            // threads share `outs`, but their rows never overlap.
            threads.emplace_back(shade_rows, &ss, &group, std::cref(g), &outs, y0, y1, false);
        }
        for (auto& th : threads)
            th.join();
    }
    // The elapsed time covers every iteration, including the reparameterisation.
    return timer();
}

bool write_images(const std::vector<OutputImage>& outs, const Options& opt)
{
    bool all = true;
    // An output whose file is "null" is still shaded, stored and printed, but no image is written
    // for it.
    for (const OutputImage& oi : outs)
        if (oi.spec.file != "null" && !write_image(oi, opt))
            all = false;
    return all;
}

void report(ShadingSystem& ss, ShaderGroup& group, const Options& opt, bool had_outputs, double seconds)
{
    // The reference driver separates the run from what follows with a blank
    // line; with outputs that line comes before the output list instead.
    if (!had_outputs)
        std::printf("\n");
    // -groupdata prints the group's data size; the run statistics come after it.
    if (opt.print_groupdata) {
        int size = 0;
        ss.getattribute(&group, "groupdata_size", TypeInt, &size);
        std::printf("Groupdata size: %d\n", size);
    }
    if (opt.runstats) {
        std::printf("\n");
        std::printf("Run  : %.6fs\n", seconds);
        std::fputs(ss.getstats().c_str(), stdout);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!parse_options(argc, argv, opt))
        return kUsageError;
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("testshade %s\n", OSLCompiler::version().c_str());
        return 0;
    }
    OrderedErrors errors;
    SimpleRenderer renderer;
    set_up_renderer(renderer, opt);
    ShadingSystemPtr ss = make_shading_system(renderer, errors, opt);

    bool connect_failed = false;
    ShaderGroupRef group = build_group(ss.get(), opt, connect_failed);
    // The refused connection has already been reported by the shading system. The run ends with
    // status 1 and without the "Invalid shader group" message.
    if (connect_failed)
        return kFailed;
    if (!group) {
        std::fflush(stdout);
        std::fprintf(stderr, "ERROR: Invalid shader group. Exiting testshade.\n");
        return kFailed;
    }
    if (opt.verbose)
        print_group(ss.get(), group.get(), opt);
    if (opt.debug)
        print_globals_needed(ss.get(), group.get());

    Grid g = make_grid(*ss, opt);
    // This is the blank line that report leaves out when outputs exist.
    if (!opt.outputs.empty())
        std::printf("\n");
    // The layers are chosen before the probe run in prepare_outputs, so the "Entry layers" line
    // comes ahead of the output list.
    choose_layers(ss.get(), group.get(), opt, g);
    std::vector<OutputImage> outs;
    // Outputs that cannot be written set status 1, but the grid is still shaded and the other
    // images are written.
    int exitcode = prepare_outputs(*ss, *group, opt, outs) ? 0 : kFailed;
    const double seconds = shade_grid(*ss, *group, g, outs);
    if (!write_images(outs, opt))
        exitcode = kFailed;
    report(*ss, *group, opt, !outs.empty(), seconds);
    return exitcode;
}
