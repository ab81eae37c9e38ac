// The tweak manager's own operations on the main block and the shader file
// as an asset.
#include <gtest/gtest.h>

#include "platform/host/assetenum.h"
#include "test_shader_object.h"

namespace {

using MaxSDK::AssetManagement::AssetType;
using MaxSDK::AssetManagement::AssetUser;

// Covers the shader object's main-block settings and its shader file as an asset. The first test
// reads the settings back with a main block installed, then detaches it with setMainBlock(nullptr)
// and checks the empty answers (0, null, empty strings) before reinstalling it. The second drives
// enumerateAuxFiles with RecordingCallback: without the accessor flag the file is only recorded;
// with it, the file is declared through an accessor, and SetAsset on that accessor changes the
// object's shader path.
TEST(TweakManager, MainBlockSettingsAndTheirEmptyAnswers) {
    TestShaderObject object;
    EXPECT_EQ(object.isQuickShader(), 0);
    object.setQuickShader(1);
    EXPECT_EQ(object.isQuickShader(), 1);
    object.setSourceCode(L"shader s() {}");
    object.setSourceCode(nullptr); // ignored
    EXPECT_EQ(std::wstring(object.getSourceCode()), L"shader s() {}");
    EXPECT_EQ(std::wstring(object.getMessageLog()), L"");
    EXPECT_FALSE(object.hasShaderFile());

    IParamBlock2* main = object.mainBlock();
    object.setMainBlock(nullptr);
    EXPECT_EQ(object.isQuickShader(), 0);
    EXPECT_EQ(object.getSourceCode(), nullptr);
    EXPECT_EQ(std::wstring(object.getMessageLog()), L"");
    EXPECT_EQ(object.getShaderFilePath(), L"");
    object.setQuickShader(1); // nothing to write to
    object.setMainBlock(main);
}

// Collects each recorded or declared file name, and points every declared asset at
// /shaders/moved.oso, so the test can see the path change.
struct RecordingCallback : AssetEnumCallback {
    void RecordAsset(const AssetUser& asset) override { recorded.push_back(asset.GetFileName().data()); }
    void DeclareAsset(IAssetAccessor& accessor) override {
        declared.push_back(accessor.GetAsset().GetFileName().data());
        EXPECT_EQ(accessor.GetAssetType(), static_cast<AssetType>(1));
        retargeted = accessor.SetAsset(AssetUser(L"/shaders/moved.oso", static_cast<AssetType>(1)));
    }
    std::vector<std::wstring> recorded, declared;
    bool retargeted = false;
};

TEST(TweakManager, ShaderFileIsListedAndRetargetedAsAnAsset) {
    TestShaderObject object;
    RecordingCallback empty;
    // No shader file is set yet, so nothing is declared even with the accessor flag.
    object.enumerateAuxFiles(empty, FILE_ENUM_ALL | FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_TRUE(empty.declared.empty());

    object.setShaderFile("/shaders/noise.oso");
    RecordingCallback listing;
    object.enumerateAuxFiles(listing, FILE_ENUM_ALL);
    EXPECT_EQ(listing.recorded, std::vector<std::wstring>{L"/shaders/noise.oso"});

    RecordingCallback accessing;
    object.enumerateAuxFiles(accessing, FILE_ENUM_ALL | FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_EQ(accessing.declared, std::vector<std::wstring>{L"/shaders/noise.oso"});
    EXPECT_TRUE(accessing.retargeted);
    EXPECT_EQ(object.getShaderFilePath(), L"/shaders/moved.oso");
}

} // namespace
