// Reaching the tweaks from outside: the enumerator, the typed parameter
// iterator the shader execution reads, and copies of tweaks.
#include <gtest/gtest.h>

#include <memory>

#include "test_shader_object.h"
#include "tweaks/parameter_iterator.h"

namespace {

// Exercises the three ways outside code reaches a loaded shader's tweaks: the tweak enumerator's
// cursor positions, the typed read results of the parameter iterator, and plain copies of an
// OSLTweak. Each fixture loads widgets.oso afresh in SetUp, so the indices used below (5 Text, 6
// Map, 8 Mode, 19 Tint) are positions in that fixture's tweak list. The iterator checks rely on
// moveTo, which rewinds and steps forward because the iterator only moves by next().
const std::string kWidgets = std::string(ZOSL_SOURCE_DIR) + "/tests/tweaks/data/widgets.oso";

// Rewinds and calls next() index + 1 times, because a reset cursor stands before the first tweak
// at index -1; for index 5 that is six calls. Returns false if the list ends early or the iterator
// lands on another index.
bool moveTo(ParameterIterator& it, int index) {
    it.reset();
    for (int i = 0; i <= index; ++i)
        if (!it.next())
            return false;
    return it.index() == index;
}

class LoadedWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        object_.setShaderFile(kWidgets);
        // A fatal failure here stops the test body from running against an object that has no
        // tweaks.
        ASSERT_TRUE(object_.rebuild().ok());
    }
    TestShaderObject object_;
};

TEST_F(LoadedWidgets, EnumeratorStandsOnATweakOnlyBetweenFirstAndLast) {
    std::unique_ptr<TweakEnumerator> cursor(object_.createTweakEnumerator());
    EXPECT_EQ(cursor->index(), -1);
    EXPECT_EQ(cursor->current(), nullptr);
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->current()->getName(), "Boxed");
    // The last tweak sits at getTweakCount() - 1; seek takes a position, and -1 is refused below
    // rather than rewinding.
    EXPECT_TRUE(cursor->seek(object_.getTweakCount() - 1));
    EXPECT_EQ(cursor->current()->getName(), "Facing");
    EXPECT_FALSE(cursor->next());
    EXPECT_EQ(cursor->current(), nullptr);
    EXPECT_FALSE(cursor->seek(-1));
    cursor->reset();
    EXPECT_EQ(cursor->index(), -1);
}

TEST_F(LoadedWidgets, IteratorChecksOnlyStringAndSamplerReads) {
    MaxParameterIterator it(std::unique_ptr<TweakEnumerator>(object_.createTweakEnumerator()));
    // Before the first next() there is nothing to read, and reading says so.
    EXPECT_FALSE(it.getInt().ok());
    // value() on a failed result throws BadIteratorResult instead of handing back a default
    // number.
    EXPECT_THROW(it.getFloat().value(), BadIteratorResult);

    ASSERT_TRUE(moveTo(it, 5));
    EXPECT_EQ(it.name(), "Text");
    ASSERT_TRUE(it.getString().ok());
    EXPECT_EQ(it.getString().value(), "h\xc3\xa9llo");
    const auto sampler = it.getSampler();
    ASSERT_FALSE(sampler.ok());
    EXPECT_EQ(sampler.error().code(), -1);
    EXPECT_EQ(sampler.error().message(), "Not a sampler");
    // Dereferencing a failed result throws the same way value() does.
    EXPECT_THROW(*sampler, BadIteratorResult);

    ASSERT_TRUE(moveTo(it, 6)); // Map: a texture-map tweak
    EXPECT_EQ(it.getString().error().message(), "Not a string");
    ASSERT_TRUE(it.getSampler().ok());
    // A texture-map tweak with no map assigned reads as success with a null sampler, not as an
    // error.
    EXPECT_EQ(it.getSampler().value(), nullptr);
    EXPECT_EQ(it.getSamplerHandle().value().map, nullptr);

    ASSERT_TRUE(moveTo(it, 19)); // Tint (0.2, 0.3, 0.4)
    const auto rgb = it.getFloat3();
    ASSERT_TRUE(rgb.ok());
    EXPECT_FLOAT_EQ(rgb.value()[1], 0.3f);
    EXPECT_DOUBLE_EQ(it.getFloatAsDouble().value(), static_cast<double>(0.2f));
    EXPECT_TRUE(it.getInt().ok()); // numeric reads take the components as they are
}

TEST_F(LoadedWidgets, CopiesShareTextsAndKeepPresets) {
    const OSLTweak& mode = object_.tweaks()[8];
    ASSERT_EQ(mode.getName(), "Mode");
    OSLTweak copy = mode;
    // Equal c_str() pointers show the copy shares the name's storage instead of holding its own.
    EXPECT_EQ(copy.getName().c_str(), mode.getName().c_str());
    ASSERT_EQ(copy.getPresets()->count(), 3);
    EXPECT_EQ((*copy.getPresets())[2].label.c_str(), (*mode.getPresets())[2].label.c_str());
    // Mode's default 2 equals the preset "Two", so the copy keeps preset index 1.
    EXPECT_EQ(copy.getPresetIndex(), 1);
    // Assigning an object to itself must keep what it shares.
    const OSLTweak& same = copy;
    copy = same;
    EXPECT_EQ(copy.getPresets()->count(), 3);
}

TEST_F(LoadedWidgets, ReadingAValueFollowsItWithTheCurrentPreset) {
    OSLTweak& mode = object_.tweaks()[8];
    IParamBlock2* block = object_.tweakBlock();
    block->SetValue(8, 0, 3);
    mode.readFromParamBlock(block, 8, 0);
    EXPECT_EQ(mode.getIntData()[0], 3);
    // Value 3 matches "Three" at index 2; value 9 matches none, so the index falls to -1 while the
    // default preset index stays 1.
    EXPECT_EQ(mode.getPresetIndex(), 2);
    block->SetValue(8, 0, 9);
    mode.readFromParamBlock(block, 8, 0);
    EXPECT_EQ(mode.getPresetIndex(), -1);
    EXPECT_EQ(mode.getDefaultPresetIndex(), 1);
}

} // namespace
