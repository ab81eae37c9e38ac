// Every real-world shader compiled by our own compiler gives the same tweaks
// and tweak block as the reference object code of the same source.
#include "tests/corpus.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../test_shader_object.h"
#include "shadinglang/compiler/compiler.h"

namespace {

// Built during static initialisation from corpus::root(). The trailing slash lets names be
// appended directly and makes lexically_relative give paths below the folder.
const std::string kRealWorld = corpus::root().string() + "/realworld/";

std::string readFile(const std::string& path) {
    // Binary mode passes the source bytes unchanged to the compiler.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares each visible field of one tweak. All four data slots are compared as ints or as floats,
// depending on the reference's type. A differing preset count stops this tweak's comparison, and
// the later tweaks are still checked.
void expectSameTweak(const OSLTweak& ours, const OSLTweak& ref) {
    SCOPED_TRACE(ref.getName().str());
    EXPECT_EQ(ours.getName(), ref.getName());
    EXPECT_EQ(ours.getType(), ref.getType());
    EXPECT_EQ(ours.getLabel(), ref.getLabel());
    EXPECT_EQ(ours.getDescription(), ref.getDescription());
    EXPECT_EQ(ours.getStringValue(), ref.getStringValue());
    for (int j = 0; j < 4; ++j) {
        if (isIntegerTweakType(ref.getType())) {
            EXPECT_EQ(ours.getIntData()[j], ref.getIntData()[j]);
        } else {
            EXPECT_FLOAT_EQ(ours.getFloatData()[j], ref.getFloatData()[j]);
        }
    }
    ASSERT_EQ(ours.getPresets()->count(), ref.getPresets()->count());
    for (int i = 0; i < ref.getPresets()->count(); ++i) {
        EXPECT_EQ((*ours.getPresets())[i].label, (*ref.getPresets())[i].label);
        EXPECT_EQ((*ours.getPresets())[i].value.i, (*ref.getPresets())[i].value.i);
        EXPECT_FLOAT_EQ((*ours.getPresets())[i].value.f, (*ref.getPresets())[i].value.f);
    }
    EXPECT_EQ(ours.getPresetIndex(), ref.getPresetIndex());
}

// Compares the descriptor entry for one parameter. Only the first float of each range is compared.
void expectSameParam(const ParamDef& ours, const ParamDef& ref) {
    SCOPED_TRACE(ToUTF8(ref.int_name));
    EXPECT_EQ(ours.int_name, ref.int_name);
    EXPECT_EQ(ours.type, ref.type);
    EXPECT_EQ(ours.flags, ref.flags);
    EXPECT_EQ(ours.ctrl_type, ref.ctrl_type);
    EXPECT_EQ(ours.ctrl_ids, ref.ctrl_ids);
    EXPECT_EQ(ours.has_range, ref.has_range);
    EXPECT_EQ(ours.range_low.i, ref.range_low.i);
    EXPECT_EQ(ours.range_high.i, ref.range_high.i);
    EXPECT_FLOAT_EQ(ours.range_low.f[0], ref.range_low.f[0]);
    EXPECT_FLOAT_EQ(ours.range_high.f[0], ref.range_high.f[0]);
}

// Every real-world shader source, as a path below the corpus folder without ".osl".
std::vector<std::string> realWorldShaders() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kRealWorld))
        if (entry.path().extension() == ".osl") {
            // The path is made relative to the corpus folder and the four characters of ".osl" are
            // cut, so "a/b.osl" becomes "a/b".
            const std::string path = entry.path().lexically_relative(kRealWorld).string();
            names.push_back(path.substr(0, path.size() - 4));
        }
    // Sorted because directory iteration order is unspecified, so failures appear in the same
    // order on each run.
    std::sort(names.begin(), names.end());
    return names;
}

void expectSameAsReference(const std::string& name) {
    SCOPED_TRACE(name);
    const std::string base = kRealWorld + name;
    OSL::OSLCompiler compiler;
    std::string objectCode;
    // Compiles the source from memory with the default standard include path, naming it by its
    // file name after the last '/'. The reference object code is the ".oso" file beside the
    // source.
    ASSERT_TRUE(compiler.compile_buffer(readFile(base + ".osl"), objectCode, {},
                                        OSL::OSLCompiler::default_stdosl_path(),
                                        base.substr(base.rfind('/') + 1) + ".osl"));

    TestShaderObject ours, reference;
    ours.setObjectCode(objectCode);
    reference.setShaderFile(base + ".oso");
    ASSERT_TRUE(ours.rebuild().ok());
    ASSERT_TRUE(reference.rebuild().ok());

    // The count check stops this shader's comparison before indexing past the shorter list.
    ASSERT_EQ(ours.getTweakCount(), reference.getTweakCount());
    for (int i = 0; i < reference.getTweakCount(); ++i)
        expectSameTweak(ours.tweaks()[i], reference.tweaks()[i]);
    ASSERT_EQ(ours.tweakDesc()->Count(), reference.tweakDesc()->Count());
    for (int i = 0; i < reference.tweakDesc()->Count(); ++i)
        expectSameParam(ours.tweakDesc()->GetParamDefByIndex(i), reference.tweakDesc()->GetParamDefByIndex(i));
    EXPECT_EQ(ours.colourOutputs, reference.colourOutputs);
    EXPECT_EQ(ours.alphaOutputs, reference.alphaOutputs);
}

// One test over the whole collection: a process per shader would cost more
// than the comparisons themselves.
TEST(CompiledShaders, GiveTheTweaksOfTheReferenceObjectCode) {
    ZOSL_REQUIRE_CORPUS();
    const std::vector<std::string> shaders = realWorldShaders();
    // Pins the number of shaders, so a lost or added file fails here instead of quietly changing
    // what is covered.
    ASSERT_EQ(shaders.size(), 153u);
    for (const std::string& name : shaders)
        expectSameAsReference(name);
}

} // namespace
