// The main parameter blocks of the texture and the material.
#include <gtest/gtest.h>

#include "platform/host/chunkio.h"
#include "platform/host/paramblock.h"
#include "plugin/main_block_desc.h"

namespace {

using namespace MainBlock;

// Creates each descriptor and a block from it with no owner, then checks the header, the rollout
// maps and the defaults. The texture descriptor has no closure output or viewport color, and the
// material descriptor has no color output.
TEST(MainBlock, NewBlocksStartFromTheDescriptorDefaults) {
    auto tex = createTextureMainBlockDesc(nullptr);
    auto mtl = createMaterialMainBlockDesc(nullptr);
    std::unique_ptr<IParamBlock2> t(CreateParameterBlock2(tex.get(), nullptr));
    std::unique_ptr<IParamBlock2> m(CreateParameterBlock2(mtl.get(), nullptr));

    EXPECT_EQ(tex->ID, 0);
    // Exact header values are pinned so any change to the descriptor fails here.
    EXPECT_EQ(tex->flags, 0x26);
    EXPECT_EQ(tex->int_name, L"General");
    ASSERT_EQ(tex->maps.size(), 2u); // the compiler output rollout is the dialog's own
    EXPECT_EQ(tex->maps[0].dialogTemplate, 0);
    EXPECT_EQ(tex->maps[0].title, 105);
    EXPECT_EQ(tex->maps[1].dialogTemplate, 10);
    EXPECT_EQ(tex->maps[1].title, 106);
    EXPECT_EQ(std::wstring(t->GetStr(shader_file)), L"");
    EXPECT_EQ(t->GetInt(color_output), 0);
    EXPECT_EQ(std::wstring(t->GetStr(color_output_value)), L"None");
    EXPECT_EQ(std::wstring(t->GetStr(alpha_output_value)), L"None");
    EXPECT_EQ(t->GetInt(show_preview), 1);
    EXPECT_EQ(t->GetInt(wrap_texture_coordinates), 1);
    EXPECT_EQ(t->GetInt(clamp_shader_result), 0);
    EXPECT_FLOAT_EQ(t->GetFloat(clamping_limit), 1.0f);
    EXPECT_EQ(t->GetInt(max_ray_depth), 5);
    // FindParamDef gives nullptr for an id the descriptor does not have. GetParamDef is used only
    // for ids it has.
    EXPECT_EQ(tex->FindParamDef(closure_output), nullptr);
    EXPECT_EQ(tex->FindParamDef(viewport_color), nullptr);

    EXPECT_EQ(std::wstring(m->GetStr(closure_output_value)), L"Ci");
    const Color viewport = m->GetColor(viewport_color);
    EXPECT_FLOAT_EQ(viewport.r, 1.0f);
    EXPECT_FLOAT_EQ(viewport.g, 0.5f);
    EXPECT_FLOAT_EQ(viewport.b, 0.0f);
    EXPECT_EQ(mtl->FindParamDef(color_output), nullptr);
    // The material keeps its closure output name hidden from the UI.
    EXPECT_TRUE(mtl->GetParamDef(closure_output_value).flags & P_INVISIBLE);
}

// Both descriptors enforce the same limits: max_ray_depth 0..150 and clamping_limit 0..1000. A
// rejected SetValue returns false and keeps the old value, so the default 5 survives.
TEST(MainBlock, RangesAreEnforced) {
    for (bool texture : {true, false}) {
        auto desc = texture ? createTextureMainBlockDesc(nullptr) : createMaterialMainBlockDesc(nullptr);
        std::unique_ptr<IParamBlock2> block(CreateParameterBlock2(desc.get(), nullptr));
        EXPECT_FALSE(block->SetValue(max_ray_depth, 0, 151));
        EXPECT_FALSE(block->SetValue(max_ray_depth, 0, -1));
        EXPECT_EQ(block->GetInt(max_ray_depth), 5);
        EXPECT_TRUE(block->SetValue(max_ray_depth, 0, 150));
        EXPECT_TRUE(block->SetValue(max_ray_depth, 0, 0));
        EXPECT_TRUE(block->SetValue(clamping_limit, 0, 0.0f));
        EXPECT_TRUE(block->SetValue(clamping_limit, 0, 1000.0f));
        EXPECT_FALSE(block->SetValue(clamping_limit, 0, 1000.5f));
        // The rejected 1000.5 leaves the last accepted value, 1000.
        EXPECT_FLOAT_EQ(block->GetFloat(clamping_limit), 1000.0f);
    }
}

// Saves one block inside chunk 1 and loads it into a fresh block made from the same descriptor.
// BeginChunk/EndChunk must bracket Save and OpenChunk/CloseChunk must bracket Load, so that the
// reader sits at the same nesting as the writer.
TEST(MainBlock, MessageLogIsNotSavedButTheQuickShaderTextIs) {
    auto desc = createMaterialMainBlockDesc(nullptr);
    std::unique_ptr<IParamBlock2> saved(CreateParameterBlock2(desc.get(), nullptr));
    saved->SetValue(message_log, 0, L"Compiled shader");
    saved->SetValue(shader_sourcecode, 0, L"shader s() {}");
    saved->SetValue(max_ray_depth, 0, 9);

    ISave save;
    save.BeginChunk(1);
    ASSERT_EQ(saved->Save(&save), IO_OK);
    save.EndChunk();

    const std::vector<char>& bytes = save.Bytes();
    ILoad load(bytes.data(), bytes.size());
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    std::unique_ptr<IParamBlock2> loaded(CreateParameterBlock2(desc.get(), nullptr));
    ASSERT_EQ(loaded->Load(&load), IO_OK);
    load.CloseChunk();

    const MCHAR* log = loaded->GetStr(message_log);
    // After loading, the log may be either null or empty, and both are accepted.
    EXPECT_TRUE(log == nullptr || std::wstring(log).empty());
    EXPECT_EQ(std::wstring(loaded->GetStr(shader_sourcecode)), L"shader s() {}");
    EXPECT_EQ(loaded->GetInt(max_ray_depth), 9);
}

// Control ids are checked as offsets from each descriptor's first id. Clamping_limit takes base+2
// and base+3, the source text base+5, and the material's first id follows the texture's at base+6.
// Use_quick_shader is fixed at 1006 instead of taking a counter value.
TEST(MainBlock, ControlIdsComeFromOneCounterAndStayUnique) {
    auto tex = createTextureMainBlockDesc(nullptr);
    auto mtl = createMaterialMainBlockDesc(nullptr);
    const int texBase = tex->GetParamDef(show_preview).ctrl_ids.at(0);
    EXPECT_EQ(tex->GetParamDef(clamping_limit).ctrl_ids, (std::vector<int>{texBase + 2, texBase + 3}));
    EXPECT_EQ(tex->GetParamDef(shader_sourcecode).ctrl_ids, std::vector<int>{texBase + 5});
    const int mtlBase = mtl->GetParamDef(max_ray_depth).ctrl_ids.at(0);
    EXPECT_EQ(mtlBase, texBase + 6);
    EXPECT_EQ(mtl->GetParamDef(viewport_color).ctrl_ids, std::vector<int>{mtlBase + 6});
    EXPECT_EQ(mtl->GetParamDef(use_quick_shader).ctrl_ids, std::vector<int>{1006});
    EXPECT_EQ(mtl->GetParamDef(use_quick_shader).map_id, kQuickShaderMap);
    EXPECT_EQ(mtl->GetParamDef(message_log).map_id, kCompilerOutputMap);
    EXPECT_EQ(tex->GetParamDef(shader_file).file_types,
              L"OSL shader files (*.osl)|*.osl|OSL object code files (*.oso)|*.oso|All Files|*.*|");
}

} // namespace
