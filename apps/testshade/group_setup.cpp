// Building the group testshade runs: from a group description (a file or
// the text itself), from shader expressions compiled in memory, or from the
// layers, values and connections of the command line.

#include "group_setup.h"

#include <cstdio>

#include <OpenImageIO/filesystem.h>

#include "shadinglang/compiler/compiler.h"

namespace testshade {

using namespace OSL;

namespace {

// Compiles OSL source text and hands the object code to the shading system
// under the shader's own name.
bool load_source(ShadingSystem* ss, const std::string& source, const std::string& filename, std::string* name = nullptr)
{
    OSLCompiler compiler;
    std::string oso;
    if (!compiler.compile_buffer(source, oso, {}, OSLCompiler::default_stdosl_path(), filename)) {
        std::fprintf(stderr, "ERROR: Could not compile \"%s\"\n", filename.c_str());
        return false;
    }
    std::string shadername = compiler.shader_name();
    if (name)
        *name = shadername;
    return ss->LoadMemoryCompiledShader(shadername, oso);
}

std::string expression_shader(const std::string& name, const std::string& expr)
{
    return "shader " + name
           + " (\n"
             "    float s = u [[ int interpolated=1 ]],\n"
             "    float t = v [[ int interpolated=1 ]],\n"
             "    output color result = 0,\n"
             "    output float alpha = 1,\n"
             "  )\n"
             "{\n"
             "    "
           + expr + "\n    ;\n}\n";
}

void set_params(ShadingSystem* ss, const std::vector<ParamValue>& params)
{
    for (const ParamValue& p : params) {
        ParamHints h = p.interactive ? ParamHints::interactive : ParamHints::none;
        if (!p.lockgeom)
            h = h | ParamHints::dynamic;
        ss->Parameter(p.name, p.type, p.data.data(), h);
    }
}

// The group text: a file's contents if the argument names a file.
std::string group_text(const std::string& arg)
{
    std::string text;
    if (OIIO::Filesystem::is_regular(arg) && OIIO::Filesystem::read_text_file(arg, text))
        return text;
    return arg;
}

// Adds the command line's layers, values and connections to the open group.
bool add_command_line_layers(ShadingSystem* ss, const Options& opt, bool& connect_failed)
{
    // A layer that cannot be added (its shader missing or unreadable, a value
    // refused) spoils the group, but the rest is still read so that every
    // error is reported.
    bool layers_ok = true;
    for (size_t k = 0; k < opt.exprs.size(); ++k) {
        std::string name = "expr_" + std::to_string(k);
        std::string source = expression_shader(name, opt.exprs[k]);
        if (opt.verbose)
            std::printf("Expression-based shader text is:\n---\n%s---\n", source.c_str());
        if (!load_source(ss, source, name + ".osl"))
            return false;
        layers_ok = ss->Shader("surface", name, "") && layers_ok;
    }
    for (const GroupStep& s : opt.steps) {
        if (s.kind == GroupStep::Shader) {
            if (opt.inbuffer) {
                std::string source;
                std::string file = s.shader + ".osl";
                if (!OIIO::Filesystem::read_text_file(file, source)) {
                    std::fprintf(stderr, "ERROR: Could not read \"%s\"\n", file.c_str());
                    return false;
                }
                if (!load_source(ss, source, file))
                    return false;
            }
            set_params(ss, s.params);
            layers_ok = ss->Shader("surface", s.shader, s.layer) && layers_ok;
        } else {
            std::printf("Connect %s.%s to %s.%s\n", s.srclayer.c_str(), s.srcparam.c_str(), s.dstlayer.c_str(),
                        s.dstparam.c_str());
            std::fflush(stdout);
            // A refused connection ends the run: the group would not be
            // the one asked for.
            if (!ss->ConnectShaders(s.srclayer, s.srcparam, s.dstlayer, s.dstparam)) {
                connect_failed = true;
                return false;
            }
        }
    }
    return layers_ok;
}

}  // namespace

ShaderGroupRef build_group(ShadingSystem* ss, const Options& opt, bool& connect_failed)
{
    connect_failed = false;
    ShaderGroupRef group;
    if (!opt.groupspec.empty()) {
        // The command line's own group is begun (and left empty) first, so
        // a described group takes the next unnamed number.
        ss->ShaderGroupBegin(opt.groupname);
        std::string text = group_text(opt.groupspec);
        if (opt.verbose)
            std::printf("Processing group specification:\n---\n%s\n---\n", text.c_str());
        group = ss->ShaderGroupBegin(opt.groupname, "surface", text);
        if (!group)
            return nullptr;
    } else {
        group = ss->ShaderGroupBegin(opt.groupname);
        if (!add_command_line_layers(ss, opt, connect_failed))
            return nullptr;
    }
    if (!opt.outputs.empty()) {
        std::vector<const char*> names;
        for (const Output& o : opt.outputs)
            names.push_back(o.symbol.c_str());
        ss->attribute(group.get(), "renderer_outputs", TypeDesc(TypeDesc::STRING, int(names.size())), names.data());
    }
    if (!opt.entries.empty()) {
        std::vector<const char*> names;
        for (const std::string& e : opt.entries)
            names.push_back(e.c_str());
        ss->attribute(group.get(), "entry_layers", TypeDesc(TypeDesc::STRING, int(names.size())), names.data());
    }
    if (!ss->ShaderGroupEnd())
        return nullptr;
    return group;
}

void print_group(ShadingSystem* ss, ShaderGroup* group, const Options& opt)
{
    const char* pickle = nullptr;
    if (ss->getattribute(group, "pickle", TypeString, &pickle) && pickle)
        std::printf("Shader group:\n---\n%s\n---\n", pickle);
    const char* name = nullptr;
    ss->getattribute(group, "groupname", TypeString, &name);
    std::printf("\nShader group \"%s\" layers are:\n", name ? name : "");
    int nlayers = 0;
    ss->getattribute(group, "num_layers", TypeInt, &nlayers);
    std::vector<const char*> layers(size_t(std::max(0, nlayers)), nullptr);
    if (nlayers)
        ss->getattribute(group, "layer_names", TypeDesc(TypeDesc::STRING, nlayers), layers.data());
    for (int l = 0; l < nlayers; ++l) {
        std::printf("    %s\n", layers[l] ? layers[l] : "");
        if (!opt.oslquery)
            continue;
        std::vector<std::string> decls;
        ss->layer_parameters(group, l, decls);
        for (const std::string& d : decls)
            std::printf("\t%s\n", d.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace testshade
