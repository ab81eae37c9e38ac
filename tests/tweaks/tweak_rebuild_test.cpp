// Rebuilding the tweaks of a shader object: which inputs become tweaks, the
// generated block, the warning for very long lists, block ids, and values
// carried over by name when the shader is edited.
#include "tests/corpus.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/host/strclass.h"
#include "test_shader_object.h"
#include "tweaks/block_id_allocator.h"
#include "tweaks/static_tweak_pool.h"

namespace {

namespace fs = std::filesystem;

// Checks what rebuild() does to a TestShaderObject: which inputs become tweaks, the generated
// block and descriptor holding the shader defaults, the warning above 200 inputs, block id
// allocation and reuse, and how values survive an edited shader file or an older scene's static
// pool. Shaders come from the data/ fixtures or from object code built by shaderWithInputs.
// Carrying values over needs this order of calls: recordTweakNames, then setKeepBlocks(true), and
// setLoadingScene(true) for loaded scenes, then rebuild, and finally finishTweakLoad when loading.
const std::string kFixtures = std::string(ZOSL_SOURCE_DIR) + "/tests/tweaks/data/";

// Object code of a shader with n float inputs named p0 .. p<n-1>.
std::string shaderWithInputs(int n) {
    std::string code = "OpenShadingLanguage 1.00\nshader many\n";
    for (int i = 0; i < n; ++i)
        code += "param\tfloat\tp" + std::to_string(i) + "\t" + std::to_string(i) +
                "\t\t%read{2147483647,-1} %write{2147483647,-1}\n";
    return code + "code ___main___\n\tend\n";
}

std::vector<std::string> tweakNames(const TestShaderObject& object) {
    std::vector<std::string> names;
    for (const OSLTweak& t : object.tweaks())
        names.push_back(t.getName().str());
    return names;
}

TEST(TweakRebuild, ArraysMatricesClosuresAndStructsGetNoTweak) {
    // Run once as a texture and once as a material: the inputs are the same, but the outputs land
    // in different lists.
    for (bool texture : {true, false}) {
        SCOPED_TRACE(texture ? "texture" : "material");
        TestShaderObject object(texture);
        object.setShaderFile(kFixtures + "no_tweaks.oso");
        ASSERT_TRUE(object.rebuild().ok());
        // A one-element array is a plain value; the fields of a structure are
        // inputs of their own.
        EXPECT_EQ(tweakNames(object), (std::vector<std::string>{"Single", "Both.lo", "Both.hi", "Count"}));
        EXPECT_EQ(object.tweakDesc()->Count(), 4);
        EXPECT_EQ(object.tweaks()[0].getType(), TweakType::Float);
        EXPECT_FLOAT_EQ(object.tweaks()[0].getFloatData()[0], 0.5f);
        // Outputs never become tweaks; they feed the class's output lists.
        using V = std::vector<std::string>;
        EXPECT_EQ(object.colourOutputs, texture ? V{"Result"} : V{});
        EXPECT_EQ(object.alphaOutputs, texture ? V{"Mask"} : V{});
        EXPECT_EQ(object.closureOutputs, texture ? V{} : V{"Bsdf"});
    }
}

TEST(TweakRebuild, ShaderDefaultsBecomeTheBlockValues) {
    TestShaderObject object;
    object.setShaderFile(kFixtures + "widgets.oso");
    ASSERT_TRUE(object.rebuild().ok());
    IParamBlock2* block = object.tweakBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetDesc(), object.tweakDesc());
    EXPECT_EQ(block->GetInt(0), 1);  // Boxed: checkBox, 5 normalised
    EXPECT_EQ(block->GetInt(1), 5);  // Lowered
    EXPECT_EQ(std::wstring(block->GetStr(5)), L"h\u00e9llo"); // Text
    EXPECT_EQ(block->GetTexmap(6), nullptr);
    const Color tint = block->GetColor(19);
    EXPECT_FLOAT_EQ(tint.g, 0.3f);
    EXPECT_FLOAT_EQ(block->GetFloat(20, 0, 2), 1.0f); // Facing z
    EXPECT_EQ(object.changeCount, 1);

    // A string without the "string" widget keeps no text, default or not.
    const OSLTweak& map = object.tweaks()[6];
    EXPECT_EQ(map.getType(), TweakType::Texmap);
    EXPECT_TRUE(map.getStringValue().empty());
    EXPECT_EQ(map.getTexmap(), nullptr);
    EXPECT_EQ(object.tweaks()[5].getStringValue().str(), "h\xc3\xa9llo");
}

TEST(TweakRebuild, EmptyLabelKeepsTheNameForDisplayButNamesTheParameterEmpty) {
    TestShaderObject object;
    object.setShaderFile(kFixtures + "widgets.oso");
    ASSERT_TRUE(object.rebuild().ok());
    const OSLTweak& tweak = object.tweaks()[13];
    ASSERT_EQ(tweak.getName().str(), "Unlabelled");
    EXPECT_EQ(tweak.getDisplayName().str(), "Unlabelled");
    EXPECT_EQ(object.tweakDesc()->GetParamDef(13).int_name, L"");
}

TEST(TweakRebuild, ControlIdsRunThroughTheDescriptorInOrder) {
    ZOSL_REQUIRE_CORPUS();
    TestShaderObject object;
    object.setShaderFile(corpus::root().string() + "/realworld/3ds Max Shipping Shaders/Falloff.oso");
    ASSERT_TRUE(object.rebuild().ok());
    ParamBlockDesc2& desc = *object.tweakDesc();
    // Ids are handed out in descriptor order, one per single control and two per vector component
    // (edit box and spinner): the Float3 at index 3 takes 3 to 8, Type at 4 takes 9 and 10, and
    // Power at 5 takes 11 and 12.
    EXPECT_EQ(desc.GetParamDef(0).ctrl_ids, std::vector<int>{0});             // Face swatch
    EXPECT_EQ(desc.GetParamDef(2).ctrl_ids, std::vector<int>{2});             // Coordspace map button
    EXPECT_EQ(desc.GetParamDef(3).ctrl_ids, (std::vector<int>{3, 4, 5, 6, 7, 8})); // 3 edit/spinner pairs
    EXPECT_EQ(desc.GetParamDef(5).ctrl_ids, (std::vector<int>{11, 12}));
    EXPECT_EQ(desc.int_name, L"ZephraOSLTex tweaks");
    EXPECT_EQ(desc.cd, object.classDesc());
}

TEST(TweakRebuild, MoreThanTwoHundredTweaksWarnButStillBuild) {
    // Zero, the limit 200 and one past it: only 201 warns, and every count still builds its
    // tweaks.
    for (int n : {0, 200, 201}) {
        SCOPED_TRACE(n);
        TestShaderObject object;
        object.setObjectCode(shaderWithInputs(n));
        ASSERT_TRUE(object.rebuild().ok());
        EXPECT_EQ(object.getTweakCount(), n);
        EXPECT_EQ(object.tweakDesc()->Count(), n);
        EXPECT_NE(object.tweakBlock(), nullptr); // made even for a shader without inputs
        if (n <= 200) {
            EXPECT_TRUE(object.messages.empty());
        } else {
            ASSERT_EQ(object.messages.size(), 1u);
            EXPECT_EQ(object.messages[0], "Warning: Too many parameters can cause the UI to become unresponsive.\n");
        }
    }
}

TEST(TweakRebuild, QueryErrorKeepsTheOldTweaksAndDescriptor) {
    TestShaderObject object;
    object.setShaderFile(kFixtures + "widgets.oso");
    ASSERT_TRUE(object.rebuild().ok());
    ParamBlockDesc2* desc = object.tweakDesc();
    object.setShaderFile(kFixtures + "missing.oso");
    const ErrorCode error = object.rebuild();
    EXPECT_TRUE(error.failed());
    EXPECT_EQ(error.code(), -3);
    EXPECT_FALSE(error.message().empty());
    // The failed rebuild leaves the 21 widgets tweaks and the same descriptor pointer in place.
    EXPECT_EQ(object.getTweakCount(), 21);
    EXPECT_EQ(object.tweakDesc(), desc);
}

TEST(TweakRebuild, EveryRebuildTakesAFreshBlockIdAndReturnsTheOld) {
    TestShaderObject object;
    object.setShaderFile(kFixtures + "widgets.oso");
    ASSERT_TRUE(object.rebuild().ok());
    const BlockID first = object.tweakDesc()->ID;
    EXPECT_TRUE(BlockIdAllocator::isInUse(first));
    ASSERT_TRUE(object.rebuild().ok());
    const BlockID second = object.tweakDesc()->ID;
    EXPECT_GE(second, 8);
    EXPECT_LE(second, 16375);
    EXPECT_TRUE(BlockIdAllocator::isInUse(second));
    // The allocator may give back the same id, and in that case the old id cannot be checked as
    // released.
    if (second != first) {
        EXPECT_FALSE(BlockIdAllocator::isInUse(first));
    }
    // The class descriptor finds the new descriptor under its new id.
    EXPECT_EQ(object.classDesc()->GetParamBlockDescByID(second), object.tweakDesc());
}

TEST(TweakRebuild, WithEveryBlockIdTakenOnlyAReplacedIdCanBeReused) {
    TestShaderObject loaded, fresh;
    loaded.setShaderFile(kFixtures + "widgets.oso");
    fresh.setShaderFile(kFixtures + "widgets.oso");
    ASSERT_TRUE(loaded.rebuild().ok());
    const BlockID loadedId = loaded.tweakDesc()->ID;
    std::vector<int> taken;
    // Drains the allocator until it returns a negative value, so no free id remains.
    for (int id = BlockIdAllocator::allocate(); id >= 0; id = BlockIdAllocator::allocate())
        taken.push_back(id);

    // fresh has no id to give back, so it fails and keeps no descriptor; loaded gets to reuse the
    // id it gives up. Both calls run before the drained ids are released.
    const ErrorCode failed = fresh.rebuild();
    const ErrorCode reused = loaded.rebuild();
    for (int id : taken)
        BlockIdAllocator::release(id);

    EXPECT_TRUE(failed.failed());
    EXPECT_EQ(fresh.tweakDesc(), nullptr);
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(loaded.tweakDesc()->ID, loadedId);
    ASSERT_TRUE(fresh.rebuild().ok());
}

// The shader file is edited in place between two loads.
class EditedShader : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the file name keeps test processes running at the same time from
        // sharing one copy.
        path_ = (fs::temp_directory_path() / ("ordered_" + std::to_string(::getpid()) + ".oso")).string();
        fs::copy_file(kFixtures + "ordered_v1.oso", path_, fs::copy_options::overwrite_existing);
        object_.setShaderFile(path_);
        ASSERT_TRUE(object_.rebuild().ok());
        IParamBlock2* block = object_.tweakBlock();
        // Positions follow v1's order: Alpha, Beta, Gamma, Target, Caption.
        block->SetValue(0, 0, 0.5f);              // Alpha
        block->SetValue(1, 0, 7);                 // Beta (int)
        block->SetValue(2, 0, Color(1.0f, 0.0f, 0.0f));    // Gamma
        block->SetValue(3, 0, 11);                // Target
        block->SetValue(4, 0, L"kept");           // Caption
        // v2 is copied in after the values are set, so the next rebuild reads the edited shader
        // while the block still holds v1's values.
        fs::copy_file(kFixtures + "ordered_v2.oso", path_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override { fs::remove(path_); }

    std::string path_;
    TestShaderObject object_;
};

TEST_F(EditedShader, ReloadRestoresValuesByNameAndTypeAtTheirNewPositions) {
    // Captures v1's names and positions with their types; the rebuild then matches v2's inputs
    // against them.
    object_.recordTweakNames();
    object_.setKeepBlocks(true);
    ASSERT_TRUE(object_.rebuild().ok());
    // Target moved from 3 to 0, Beta changed from int to float and loses its 7, and Delta is new.
    ASSERT_EQ(tweakNames(object_),
              (std::vector<std::string>{"Target", "Alpha", "Beta", "Gamma", "Caption", "Delta"}));
    IParamBlock2* block = object_.tweakBlock();
    ASSERT_EQ(block->GetDesc(), object_.tweakDesc());
    EXPECT_EQ(block->GetInt(0), 11);          // moved from position 3
    EXPECT_FLOAT_EQ(block->GetFloat(1), 0.5f);
    EXPECT_FLOAT_EQ(block->GetFloat(2), 0.75f); // int became float: the shader default
    EXPECT_FLOAT_EQ(block->GetColor(3).r, 1.0f);
    EXPECT_EQ(std::wstring(block->GetStr(4)), L"kept");
    EXPECT_FLOAT_EQ(block->GetFloat(5), 9.0f); // new input: its default
    EXPECT_EQ(object_.tweaks()[0].getIntData()[0], 11);
}

TEST_F(EditedShader, ReloadWithoutKeepingBlocksStartsFromTheDefaults) {
    object_.recordTweakNames();
    ASSERT_TRUE(object_.rebuild().ok());
    IParamBlock2* block = object_.tweakBlock();
    // Without kept blocks, v2's defaults win: Target 4, Alpha 0.1, Caption "x".
    EXPECT_EQ(block->GetInt(0), 4);
    EXPECT_FLOAT_EQ(block->GetFloat(1), 0.1f);
    EXPECT_EQ(std::wstring(block->GetStr(4)), L"x");
}

TEST_F(EditedShader, QuickShaderModeRestoresNothing) {
    object_.recordTweakNames();
    object_.setQuickShader(1);
    object_.setKeepBlocks(true);
    ASSERT_TRUE(object_.rebuild().ok());
    EXPECT_EQ(object_.tweaks()[0].getIntData()[0], 4);
    // The rebuild empties the name table even though it restored nothing.
    EXPECT_TRUE(object_.nameTable().empty());
}

TEST_F(EditedShader, NamesRecordedForAnotherFileAreNotUsed) {
    object_.recordTweakNames();
    object_.nameTable().clear();
    // A marker for another path means these entries do not apply to this file, so Target keeps
    // v2's default 4.
    object_.nameTable().insertFileMarker("/elsewhere/ordered.oso");
    object_.nameTable().insert("Target", {3, static_cast<int>(TweakType::Int)});
    object_.setKeepBlocks(true);
    ASSERT_TRUE(object_.rebuild().ok());
    EXPECT_EQ(object_.tweaks()[0].getIntData()[0], 4);
    EXPECT_TRUE(object_.nameTable().empty());
}

TEST(TweakLoad, OlderScenesMoveTheirPoolValuesIntoTheGeneratedBlock) {
    // A scene of block version 1: its values sit in the static pool, loaded as
    // the tweak block; the rebuild during loading keeps it.
    auto poolDesc = StaticTweakPool::createDesc(nullptr, L"ZephraOSLTex tweaks");
    // The pool's layout is fixed at 24 times 9 parameters whatever the shader; paramId takes a
    // slot and a kind.
    ASSERT_EQ(poolDesc->Count(), 24 * 9);

    TestShaderObject object;
    object.setShaderFile(kFixtures + "ordered_v1.oso");
    IParamBlock2* pool = CreateParameterBlock2(poolDesc.get(), &object);
    // Slots follow v1's positions: 0 Alpha as a float table, 2 Gamma as a colour, 3 Target as an
    // int table, 4 Caption as a string; Beta's slot 1 is left unset.
    pool->SetValue(StaticTweakPool::paramId(0, StaticTweakPool::FloatTable), 0, 0.25f, 0);
    pool->SetValue(StaticTweakPool::paramId(2, StaticTweakPool::ColorParam), 0, Color(0.1f, 0.9f, 0.5f));
    pool->SetValue(StaticTweakPool::paramId(3, StaticTweakPool::IntTable), 0, 42, 0);
    pool->SetValue(StaticTweakPool::paramId(4, StaticTweakPool::StringParam), 0, L"from the pool");
    object.installTweakBlock(pool);
    object.setKeepBlocks(true);
    object.setLoadingScene(true);
    ASSERT_TRUE(object.rebuild().ok());

    int version = 1;
    // Moves the pool values into a newly generated block and raises the version from 1 to 2.
    finishTweakLoad(object, version);
    EXPECT_EQ(version, 2);
    IParamBlock2* block = object.tweakBlock();
    ASSERT_NE(block, pool);
    ASSERT_EQ(block->GetDesc(), object.tweakDesc());
    EXPECT_FLOAT_EQ(block->GetFloat(0), 0.25f);
    EXPECT_EQ(block->GetInt(1), 0); // Beta: the pool's zero
    EXPECT_FLOAT_EQ(block->GetColor(2).g, 0.9f);
    EXPECT_EQ(block->GetInt(3), 42);
    EXPECT_EQ(std::wstring(block->GetStr(4)), L"from the pool");
}

TEST(TweakLoad, PoolTablesMoveElementByElement) {
    auto poolDesc = StaticTweakPool::createDesc(nullptr, L"ZephraOSLTex tweaks");
    const ParamDef& table = poolDesc->GetParamDef(StaticTweakPool::paramId(3, StaticTweakPool::BoolTable));
    EXPECT_EQ(table.ID, 531);
    EXPECT_EQ(table.ctrl_ids.at(0), 1151); // edit box of element 0
    EXPECT_EQ(table.ctrl_ids.at(1), 1155); // its spinner
    EXPECT_EQ(poolDesc->GetParamDef(StaticTweakPool::paramId(3, StaticTweakPool::TexmapParam)).sub_texno, 3);

    TestShaderObject object;
    object.setShaderFile(kFixtures + "presets.oso");
    IParamBlock2* pool = CreateParameterBlock2(poolDesc.get(), &object);
    const ParamID axis = StaticTweakPool::paramId(1, StaticTweakPool::FloatTable);
    for (int j = 0; j < 4; ++j)
        ASSERT_TRUE(pool->SetValue(axis, 0, 0.1f * static_cast<float>(j + 1), j));
    object.installTweakBlock(pool);
    object.setKeepBlocks(true);
    object.setLoadingScene(true);
    ASSERT_TRUE(object.rebuild().ok());
    int version = 0;
    // A version of 0 is migrated from the pool as well.
    finishTweakLoad(object, version);
    IParamBlock2* block = object.tweakBlock();
    ASSERT_EQ(block->Count(1), 3);
    for (int j = 0; j < 3; ++j)
        EXPECT_FLOAT_EQ(block->GetFloat(1, 0, j), 0.1f * static_cast<float>(j + 1));
    EXPECT_EQ(block->GetInt(2), 0); // Rounded: the pool's integer table held 0
}

TEST(TweakLoad, CurrentScenesKeepTheirBlock) {
    TestShaderObject object;
    object.setShaderFile(kFixtures + "ordered_v1.oso");
    ASSERT_TRUE(object.rebuild().ok());
    IParamBlock2* block = object.tweakBlock();
    block->SetValue(3, 0, 12);
    object.setKeepBlocks(true);
    object.setLoadingScene(true);
    ASSERT_TRUE(object.rebuild().ok());
    int version = 2;
    // At version 2 the block already follows the generated descriptor, so it is kept as it is,
    // with 12 for Target.
    finishTweakLoad(object, version);
    EXPECT_EQ(object.tweakBlock(), block);
    EXPECT_EQ(block->GetDesc(), object.tweakDesc());
    EXPECT_EQ(block->GetInt(3), 12);
}

} // namespace
