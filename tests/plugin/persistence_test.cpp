/*
 * Checks that a scene saved to bytes and loaded back gives shader objects their tweak values
 * again. The fixture's save and load go through Scene's byte calls, and find locates a byte
 * pattern in the saved data. Some tests rewrite the shader file between save and load, or patch
 * the saved bytes, to see how loading handles a changed shader, a malformed key or an older block
 * version. Objects come from the shared fixture and are looked up again by name after loading.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/scene.h"
#include "plugin/class_descs.h"
#include "shader_object_fixture.h"
#include "tweaks/static_tweak_pool.h"

namespace {

// Declares a, b and keep in that order, so in the tests below they take tweak ids 0, 1 and 2.
const char* const kAB = R"(
shader ab(float a = 1, color b = color(0.5), float keep = 2, output color Cout = 0)
{ Cout = b * a * keep; }
)";
// b moved before a, and a became a colour.
const char* const kBAChanged = R"(
shader ab(color b = color(0.5), color a = color(0.25), float keep = 2, output color Cout = 0)
{ Cout = b * a * keep; }
)";

class PersistenceTest : public ShaderObjectTest {
protected:
    // Uses EXPECT rather than ASSERT, so a failed save returns whatever bytes were written and the
    // test goes on to fail at the load.
    std::vector<char> save(Scene& scene) {
        std::vector<char> bytes;
        std::string error;
        EXPECT_TRUE(scene.SaveToBytes(bytes, error)) << error;
        return bytes;
    }
    // Warnings are gathered and dropped; only the result and the error text reach the caller.
    bool load(Scene& scene, const std::vector<char>& bytes, std::string& error) {
        std::vector<std::string> warnings;
        return scene.LoadFromBytes(bytes.data(), bytes.size(), error, warnings);
    }
    // Offset of the first occurrence of a byte pattern, or npos.
    static std::size_t find(const std::vector<char>& bytes, const std::string& pattern) {
        // A string_view over the whole buffer lets the search run across embedded zero bytes,
        // which a C string would stop at.
        const std::string_view all(bytes.data(), bytes.size());
        return all.find(pattern);
    }
};

TEST_F(PersistenceTest, SceneRestoresValuesByNameAfterReorderAndTypeChange) {
    const std::string path = writeShader("ab.osl", kAB);
    Scene scene;
    ZephraOSLTex* tex = newTexture();
    ZephraOSLMtl* mtl = newMaterial();
    scene.Add(tex, MSTR(L"tex"));
    scene.Add(mtl, MSTR(L"mtl"));
    // Writes the path straight into each main block instead of calling setShaderFile, so the tweak
    // ids set below follow kAB's declaration order.
    for (auto* block : {tex->mainBlock(), mtl->mainBlock()})
        block->SetValue(MainBlock::shader_file, 0, FromUTF8(path).c_str());
    tex->tweakBlock()->SetValue(ParamID(0), 0, 5.0f);                  // a
    tex->tweakBlock()->SetValue(ParamID(1), 0, Color(0.1f, 0.2f, 0.3f)); // b
    tex->tweakBlock()->SetValue(ParamID(2), 0, 6.0f);                  // keep
    mtl->tweakBlock()->SetValue(ParamID(2), 0, 8.0f);
    const std::vector<char> bytes = save(scene);

    // Rewriting the file after the save means the load compiles kBAChanged, which has b first and
    // a as a colour, against values stored for kAB.
    writeShader("ab.osl", kBAChanged);
    std::string error;
    ASSERT_TRUE(load(scene, bytes, error)) << error;
    auto* texBack = dynamic_cast<ZephraOSLTex*>(scene.Find(MSTR(L"tex")));
    auto* mtlBack = dynamic_cast<ZephraOSLMtl*>(scene.Find(MSTR(L"mtl")));
    ASSERT_TRUE(texBack && mtlBack);
    EXPECT_FALSE(texBack->loadingScene());
    EXPECT_EQ(log(texBack), "ab.osl loaded successfully");
    // b is now the first parameter, yet its saved green of 0.2 comes back, so the match is by name
    // and not by id.
    ASSERT_EQ(tweakIndex(texBack, "b"), 0);
    const Color b = texBack->tweakBlock()->GetColor(ParamID(0));
    EXPECT_FLOAT_EQ(b.g, 0.2f);
    // a changed type: the shader's new default, not the stored float.
    const Color a = texBack->tweakBlock()->GetColor(ParamID(tweakIndex(texBack, "a")));
    EXPECT_FLOAT_EQ(a.r, 0.25f);
    EXPECT_EQ(floatValue(texBack, "keep"), 6.0f);
    EXPECT_EQ(floatValue(mtlBack, "keep"), 8.0f);
    // The texture uses its first colour output; the material's -1 means kAB has no closure output
    // to choose.
    EXPECT_EQ(texBack->colourOutputs().index, 0);
    EXPECT_EQ(mtlBack->closureOutputs().index, -1);
}

TEST_F(PersistenceTest, NameTableHoldsFileMarkerAndOneEntryPerTweak) {
    const std::string path = writeShader("ab.osl", kAB);
    Scene scene;
    ZephraOSLTex* tex = newTexture();
    scene.Add(tex, MSTR(L"tex"));
    setShaderFile(tex, path);
    const std::vector<char> bytes = save(scene);
    std::string error;
    ASSERT_TRUE(load(scene, bytes, error)) << error;
    auto* back = dynamic_cast<ZephraOSLTex*>(scene.Find(MSTR(L"tex")));
    ASSERT_TRUE(back);
    const TweakNameTable& table = back->nameTable();
    // Four entries: the file marker plus one each for a, b and keep.
    EXPECT_EQ(table.size(), 4u);
    EXPECT_TRUE(table.hasFileMarker(path));
    ASSERT_TRUE(table.find("a"));
    EXPECT_EQ(table.find("a")->paramId, 0);
    EXPECT_EQ(table.find("a")->type, int(TweakType::Float));
    EXPECT_EQ(table.find("b")->paramId, 1);
    EXPECT_EQ(table.find("b")->type, int(TweakType::Color));
}

TEST_F(PersistenceTest, QuickShaderSceneStoresQSKeyAndRestoresNothingByName) {
    const std::string path = writeShader("ab.osl", kAB);
    Scene scene;
    ZephraOSLTex* tex = newTexture();
    scene.Add(tex, MSTR(L"tex"));
    setShaderFile(tex, path);
    // Quick Shader mode on without the toggle's clearing, as a scene would have it.
    tex->mainBlock()->EnableNotifications(FALSE);
    tex->setQuickShader(1);
    tex->mainBlock()->EnableNotifications(TRUE);
    tex->tweakBlock()->SetValue(ParamID(2), 0, 6.0f);
    const std::vector<char> bytes = save(scene);
    // The saved bytes must hold the key as a four-byte count of 3 followed by its text and a zero.
    EXPECT_NE(find(bytes, std::string("\x03\0\0\0/QS\0", 8)), std::string::npos);

    std::string error;
    ASSERT_TRUE(load(scene, bytes, error)) << error;
    auto* back = dynamic_cast<ZephraOSLTex*>(scene.Find(MSTR(L"tex")));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->nameTable().empty());
}

TEST_F(PersistenceTest, OverlongOrTruncatedKeyFailsTheLoad) {
    Scene scene;
    ZephraOSLTex* tex = newTexture();
    scene.Add(tex, MSTR(L"tex"));
    setShaderFile(tex, writeShader("ab.osl", kAB));
    tex->mainBlock()->EnableNotifications(FALSE);
    tex->setQuickShader(1);
    tex->mainBlock()->EnableNotifications(TRUE);
    const std::vector<char> bytes = save(scene);
    const std::size_t at = find(bytes, std::string("\x03\0\0\0/QS\0", 8));
    ASSERT_NE(at, std::string::npos);
    // Overwrites the four-byte count in front of the key with 261, 200 and -1 in turn; each
    // patched copy must fail to load and leave a non-empty error.
    for (std::int32_t length : {261, 200, -1}) {
        std::vector<char> patched = bytes;
        std::memcpy(&patched[at], &length, 4);
        std::string error;
        EXPECT_FALSE(load(scene, patched, error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
}

TEST_F(PersistenceTest, VersionOneSceneMovesPoolValuesIntoGeneratedBlock) {
    Scene scene;
    ZephraOSLTex* tex = newTexture();
    scene.Add(tex, MSTR(L"tex"));
    setShaderFile(tex, writeShader("ab.osl", kAB));
    // The values of an older scene, in the static pool at the tweaks' slots.
    ParamBlockDesc2* poolDesc = GetZephraOSLTexDesc()->GetParamBlockDescByID(StaticTweakPool::kBlockId);
    ASSERT_TRUE(poolDesc);
    IParamBlock2* pool = CreateParameterBlock2(poolDesc, tex);
    using StaticTweakPool::paramId;
    pool->SetValue(paramId(0, StaticTweakPool::FloatTable), 0, 3.5f, 0);
    pool->SetValue(paramId(1, StaticTweakPool::ColorParam), 0, Color(0.7f, 0.6f, 0.5f));
    pool->SetValue(paramId(2, StaticTweakPool::FloatTable), 0, 9.0f, 0);
    tex->ReplaceReference(2, pool);
    std::vector<char> bytes = save(scene);

    // Mark the object chunk as written by the older version.
    const std::int32_t two = 2, one = 1;
    std::string header(6, '\0');
    header[0] = '\x01';
    header[1] = '\x40';
    std::size_t at = std::string::npos;
    for (std::size_t i = find(bytes, header.substr(0, 2)); i != std::string::npos && i + 10 <= bytes.size();
         i = std::string_view(bytes.data(), bytes.size()).find(header.substr(0, 2), i + 1)) {
        if (std::memcmp(&bytes[i + 6], &two, 4) == 0) {
            at = i + 6;
            break;
        }
    }
    ASSERT_NE(at, std::string::npos);
    std::memcpy(&bytes[at], &one, 4);

    std::string error;
    ASSERT_TRUE(load(scene, bytes, error)) << error;
    auto* back = dynamic_cast<ZephraOSLTex*>(scene.Find(MSTR(L"tex")));
    ASSERT_TRUE(back);
    // After loading, the object is at block version 2, its tweak block uses the current
    // descriptor, and the three pool values sit in that block.
    EXPECT_EQ(back->blockVersion(), 2);
    ASSERT_TRUE(back->tweakBlock());
    EXPECT_EQ(back->tweakBlock()->GetDesc(), back->currentTweakDesc());
    EXPECT_EQ(floatValue(back, "a"), 3.5f);
    EXPECT_FLOAT_EQ(back->tweakBlock()->GetColor(ParamID(1)).g, 0.6f);
    EXPECT_EQ(floatValue(back, "keep"), 9.0f);
}

} // namespace
