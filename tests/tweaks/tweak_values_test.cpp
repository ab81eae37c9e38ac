// Tweak values of all sixteen types through parameter blocks, and the preset
// lookups of every value layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/host/checker.h"
#include "platform/host/paramblock.h"
#include "tweaks/static_tweak_pool.h"
#include "tweaks/tweak.h"

namespace {

// A tweak of the given type holding a value that differs per component.
OSLTweak tweakOf(TweakType type, Texmap* map) {
    // All four slots are filled whatever the component count. Bool kinds get 1,0,1,0, ints get
    // -7,-4,-1,2 and floats get 0.25,0.75,1.25,1.75, so a swapped or shifted component shows up on
    // read-back.
    OSLTweak tweak;
    tweak.setType(type);
    const int kind = tweak.getValueKind();
    for (int j = 0; j < 4; ++j) {
        if (kind == static_cast<int>(TweakValueKind::Bool) || kind == static_cast<int>(TweakValueKind::BoolVector))
            tweak.intData()[j] = j % 2 == 0 ? 1 : 0;
        else if (kind == static_cast<int>(TweakValueKind::Int))
            tweak.intData()[j] = -7 + 3 * j;
        else
            tweak.floatData()[j] = 0.25f + 0.5f * static_cast<float>(j);
    }
    // Only a Texmap tweak gets the map and only a String tweak gets the text. Every other type
    // keeps the default map and string, which the round trip also compares.
    if (type == TweakType::Texmap)
        tweak.setTexmap(map);
    if (type == TweakType::String)
        tweak.setStringValue("na\xc3\xafve");
    return tweak;
}

TEST(TweakValues, EveryTypeSurvivesAWriteAndAReadBack) {
    auto poolDesc = StaticTweakPool::createDesc(nullptr, L"ZephraOSLTex tweaks");
    std::unique_ptr<IParamBlock2> pool(CreateParameterBlock2(poolDesc.get(), nullptr));
    auto* map = new Checker; // owned by the block once referenced
    // Casts 0 to 15 to the sixteen tweak types, each written to and read from the same pool block.
    for (int t = 0; t < 16; ++t) {
        const auto type = static_cast<TweakType>(t);
        SCOPED_TRACE(t);
        // Slot 0 of the layout that the type uses. Types that share a layout overwrite the same
        // parameter, which is fine because each is read back at once.
        const ParamID id = StaticTweakPool::paramId(0, StaticTweakPool::layoutOf(type));
        const OSLTweak written = tweakOf(type, map);
        written.writeToParamBlock(pool.get(), id);

        // The read tweak is given the type first, so that readFromParamBlock knows which layout
        // and how many components to fetch.
        OSLTweak read;
        read.setType(type);
        read.readFromParamBlock(pool.get(), id, 0);
        const int n = written.getComponentCount();
        // Texmap and String have no numeric components. They are checked below by map pointer and
        // string instead.
        for (int j = 0; j < n && type != TweakType::Texmap && type != TweakType::String; ++j) {
            // Integer types must come back exactly; floats are compared with EXPECT_FLOAT_EQ.
            if (isIntegerTweakType(type)) {
                EXPECT_EQ(read.getIntData()[j], written.getIntData()[j]) << "component " << j;
            } else {
                EXPECT_FLOAT_EQ(read.getFloatData()[j], written.getFloatData()[j]) << "component " << j;
            }
        }
        EXPECT_EQ(read.getTexmap(), written.getTexmap());
        if (type != TweakType::Texmap) {
            EXPECT_EQ(written.getTexmap(), nullptr); // numbers are never handed out as a map
        }
        EXPECT_EQ(read.getStringValue(), written.getStringValue());
    }
    // After the loop the block's map parameter at slot 0 still holds the checker, which shows the
    // Texmap write reached the block.
    EXPECT_EQ(pool->GetTexmap(StaticTweakPool::paramId(0, StaticTweakPool::TexmapParam)), map);
}

// A default tweak is Unsupported. Writing and reading with a null block must just return, and the
// limits keep their wide defaults.
TEST(TweakValues, UnsupportedTweaksAreEmpty) {
    OSLTweak tweak;
    EXPECT_EQ(tweak.getType(), TweakType::Unsupported);
    EXPECT_EQ(tweak.getComponentCount(), 0);
    EXPECT_EQ(tweak.getValueKind(), -1);
    tweak.writeToParamBlock(nullptr, 0);
    tweak.readFromParamBlock(nullptr, 0, 0);
    EXPECT_EQ(tweak.getPresetIndex(), -1);
    EXPECT_EQ(tweak.getIntMin(), -1000000000);
    EXPECT_FLOAT_EQ(tweak.getFloatMax(), 1e9f);
    EXPECT_FLOAT_EQ(tweak.getSpinnerScale(), -1.0f);
}

// Labels cycle first, second, third by position modulo 3. Only the values matter to the lookups.
TweakPresetArray presetsOf(std::initializer_list<FPValue> values) {
    TweakPresetArray presets(kPresetGrowthStep);
    const char* labels[] = {"first", "second", "third"};
    int i = 0;
    for (const FPValue& v : values)
        presets.append(TweakPreset{SharedText(labels[i++ % 3]), v});
    return presets;
}

// Builds an array value and retags it TYPE_INT_TAB, the layout that integer vector tweaks compare
// their presets against.
FPValue intTable(std::initializer_list<int> values) {
    auto table = std::make_shared<Tab<FPValue>>();
    for (int v : values)
        table->push_back(FPValue::Int(v));
    FPValue value = FPValue::Array(table);
    value.type = TYPE_INT_TAB;
    return value;
}

TEST(TweakPresets, LookupsPerValueLayoutFindTheFirstMatch) {
    OSLTweak ints;
    ints.setType(TweakType::Int2);
    ints.intData()[0] = 3;
    ints.intData()[1] = 4;
    // The current value {3,4} matches presets 1 and 2. The lookup stops at the first, so the
    // default and current index are both 1.
    ints.setPresets(presetsOf({intTable({3, 5}), intTable({3, 4}), intTable({3, 4})}));
    EXPECT_EQ(ints.getDefaultPresetIndex(), 1);
    EXPECT_EQ(ints.getPresetIndex(), 1);
    const int other[2] = {3, 5};
    EXPECT_EQ(ints.findPresetIntTable(other), 0);

    // The alpha is NaN, and NaN compares unequal even to itself. Preset 0, which also has NaN
    // alpha, can therefore never match.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    OSLTweak rgba;
    rgba.setType(TweakType::AColor);
    rgba.floatData()[3] = nan;
    rgba.setPresets(presetsOf({FPValue::FromAColor(AColor(0, 0, 0, nan)), FPValue::FromAColor(AColor(1, 1, 1, 1))}));
    EXPECT_EQ(rgba.getDefaultPresetIndex(), -1); // NaN never matches
    const float white[4] = {1, 1, 1, 1};
    EXPECT_EQ(rgba.findPresetAColor(white), 1);

    OSLTweak maps;
    maps.setType(TweakType::Texmap);
    Checker map;
    // Preset 0 holds a null map and preset 1 the checker, so the pointer lookup must skip the null
    // entry.
    maps.setPresets(presetsOf({FPValue::FromTexmap(nullptr), FPValue::FromTexmap(&map)}));
    EXPECT_EQ(maps.getPresetIndex(), -1); // texture maps have no default preset
    EXPECT_EQ(maps.findPresetPointer(&map), 1);

    OSLTweak none;
    none.setType(TweakType::Float);
    none.setPresets(TweakPresetArray(kPresetGrowthStep)); // an empty list changes nothing
    EXPECT_EQ(none.getPresets()->count(), 0);
    EXPECT_EQ(none.findPresetFloat(0.0f), -1);
}

} // namespace
