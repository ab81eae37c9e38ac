/*
 * Builds a shader group from OSL source for runtime tests and shades it on a fixed grid. The Group
 * constructor compiles each Layer with OSLCompiler, loads the result into a fresh ShadingSystem in
 * the chosen exec_mode, then declares every layer as a surface shader in group "g", applies each
 * Link and ends the group. This Begin, Shader, Connect, End order is the sequence the shading
 * system is driven in here. Compiler and system errors both go into one Collect, whose text is
 * appended to every failed expectation. shade, output and with_derivs then read results from the
 * finished group through ss and group.
 */
#pragma once
// Groups of shaders compiled from source, built in one shading system in a
// chosen mode, and shaded on a small grid.

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shadinglang/compiler/compiler.h"
#include "shadinglang/runtime/group.h"
#include "shadinglang/runtime/oslexec.h"

namespace zosl_test {

using namespace OSL;

// Keeps only EH_ERROR and EH_SEVERE messages, one per line, so an empty text means no errors even
// when warnings were issued.
class Collect : public ErrorHandler {
public:
    void operator()(int code, const std::string& msg) override
    {
        if (code == EH_ERROR || code == EH_SEVERE)
            text += msg + "\n";
    }
    std::string text;
};

struct Layer {
    std::string name;    // layer and shader name
    // The name is also the compiled file name, as name + ".osl", and the shader's layer name in
    // the group.
    std::string source;  // the whole shader
};

struct Link {
    // Fields are passed to ConnectShaders in this order: source layer, its output, destination
    // layer, its input.
    const char *src, *srcparam, *dst, *dstparam;
};

// One group of compiled layers in one shading system.
class Group {
public:
    Group(const std::vector<Layer>& layers, const std::vector<Link>& links, const char* mode = "interp",
          bool force_derivs = false)
    {
        // A new shading system per Group, so options and loaded shaders never leak between test
        // groups.
        ss = ShadingSystem::create(&renderer, nullptr, &errors);
        ss->attribute("exec_mode", mode);
        ss->attribute("force_derivs", force_derivs ? 1 : 0);
        OSLCompiler compiler(&errors);
        for (const Layer& l : layers) {
            std::string oso;
            // EXPECT rather than ASSERT lets construction go on after a failed layer. errors.text
            // is never cleared, so each message shows every error so far.
            EXPECT_TRUE(compiler.compile_buffer(l.source, oso, {}, "", l.name + ".osl")) << errors.text;
            EXPECT_TRUE(ss->LoadMemoryCompiledShader(l.name, oso)) << errors.text;
        }
        ss->ShaderGroupBegin("g");
        for (const Layer& l : layers)
            EXPECT_TRUE(ss->Shader("surface", l.name, l.name)) << errors.text;
        for (const Link& k : links)
            EXPECT_TRUE(ss->ConnectShaders(k.src, k.srcparam, k.dst, k.dstparam)) << errors.text;
        EXPECT_TRUE(ss->ShaderGroupEnd()) << errors.text;
        group = ss->state();
    }
    ~Group() { ShadingSystem::destroy(ss); }

    // Names of the layer's symbols that have derivative storage.
    std::set<std::string> with_derivs(const std::string& layer) const
    {
        std::set<std::string> names;
        // Pairs lp.syms[s] with lp.master->symbols[s] by index to get the name. A layer name that
        // matches nothing gives an empty set. group->exec must be set before this is called.
        for (const pvt::LayerProgram& lp : group->exec->layers)
            if (lp.name == ustring(layer))
                for (size_t s = 0; s < lp.syms.size(); ++s)
                    if (lp.syms[s].has_derivs())
                        names.insert(lp.master->symbols[s].name.string());
        return names;
    }

    // The named outputs' bytes at each point of a small grid, and with
    // `globals` the position and normal the group leaves in the globals.
    std::vector<char> shade(const std::vector<std::string>& outputs, bool globals = false) const
    {
        // 5 by 5 points in row-major order with y outer. u runs from 0.13 to 0.97 and v from 0.71
        // down to 0.03, with P = (3.1u, 2.3v, 0.5).
        constexpr int kRes = 5;
        std::vector<char> bytes;
        ShadingContext* ctx = ss->get_context();
        for (int y = 0; y < kRes; ++y)
            for (int x = 0; x < kRes; ++x) {
                ShaderGlobals sg{};
                sg.u = 0.13f + 0.21f * float(x);
                sg.v = 0.71f - 0.17f * float(y);
                sg.dudx = 0.05f;
                sg.dvdy = 0.03f;
                sg.P = Vec3(sg.u * 3.1f, sg.v * 2.3f, 0.5f);
                sg.dPdx = Vec3(0.05f, 0.01f, 0);
                sg.dPdy = Vec3(0, 0.03f, 0.02f);
                sg.N = sg.Ng = Vec3(0, 0, 1);
                sg.raytype = 1;
                EXPECT_TRUE(ss->execute(ctx, *group, sg));
                // Per point, the bytes are P then N when globals is set, then each output's
                // t.size() bytes in the order given. A missing output adds nothing, which shifts
                // every later byte.
                if (globals) {
                    const char* g = reinterpret_cast<const char*>(&sg);
                    bytes.insert(bytes.end(), g + offsetof(ShaderGlobals, P), g + offsetof(ShaderGlobals, P) + sizeof(Vec3));
                    bytes.insert(bytes.end(), g + offsetof(ShaderGlobals, N), g + offsetof(ShaderGlobals, N) + sizeof(Vec3));
                }
                for (const std::string& o : outputs) {
                    TypeDesc t;
                    auto* p = static_cast<const char*>(ss->get_symbol(*ctx, ustring(o), t));
                    EXPECT_NE(p, nullptr) << o;
                    if (p)
                        bytes.insert(bytes.end(), p, p + t.size());
                }
            }
        ss->release_context(ctx);
        return bytes;
    }

    bool native() const
    {
        // n starts at 0, so the answer is false unless the attribute writes a nonzero value.
        int n = 0;
        ss->getattribute(group.get(), "native", TypeInt, &n);
        return n != 0;
    }

    float output(const std::string& name) const
    {
        // Only the first grid point is kept, where x = 0 and u = 0.13, so a shader writing u * 3 *
        // 2 reads back 0.78.
        std::vector<char> b = shade({name});
        float f = 0;
        std::memcpy(&f, b.data(), sizeof(f));
        return f;
    }

    Collect errors;
    RendererServices renderer;
    ShadingSystem* ss = nullptr;
    ShaderGroupRef group;
};

}  // namespace zosl_test
