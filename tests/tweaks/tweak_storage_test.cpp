// The value containers under the tweak model: the type table, the growable
// array the tweak list lives in, and the block id allocator.
#include <gtest/gtest.h>

#include <set>

#include "tweaks/block_id_allocator.h"
#include "tweaks/growable_array.h"
#include "tweaks/shared_text.h"
#include "tweaks/tweak_type.h"

namespace {

// Each row pairs a tweak type with the component count and value-kind number the type table must
// report; Unsupported must report 0 components and kind -1.
TEST(TweakTypeTable, ComponentCountsAndValueKinds) {
    struct Row {
        TweakType type;
        int components;
        int valueKind;
    };
    const Row rows[] = {
        {TweakType::Bool, 1, 0},   {TweakType::Int, 1, 2},     {TweakType::Float, 1, 3},
        {TweakType::Bool2, 2, 1},  {TweakType::Int2, 2, 2},    {TweakType::Float2, 2, 3},
        {TweakType::Bool3, 3, 1},  {TweakType::Int3, 3, 2},    {TweakType::Float3, 3, 3},
        {TweakType::Bool4, 4, 1},  {TweakType::Int4, 4, 2},    {TweakType::Float4, 4, 3},
        {TweakType::Color, 3, 4},  {TweakType::AColor, 4, 6},  {TweakType::Texmap, 1, 5},
        {TweakType::String, 1, 7}, {TweakType::Unsupported, 0, -1},
    };
    for (const Row& row : rows) {
        // Labels each failure with the type's integer value, so a failing row inside the loop can
        // be told apart from the others.
        SCOPED_TRACE(static_cast<int>(row.type));
        EXPECT_EQ(tweakComponentCount(row.type), row.components);
        EXPECT_EQ(tweakValueKind(row.type), row.valueKind);
    }
    // A raw value of 16 is passed here as well and must get the same 0 and -1 answers as
    // Unsupported.
    EXPECT_EQ(tweakComponentCount(16), 0);
    EXPECT_EQ(tweakValueKind(16), -1);
}

TEST(GrowableArray, GrowsByStepOrByDoublingAndKeepsValues) {
    GrowableArray<SharedText> stepped(100);
    stepped.append("a");
    EXPECT_EQ(stepped.capacity(), 100); // n + g - (n mod g) with n = 1
    for (int i = 1; i < 100; ++i)
        stepped.append("x");
    EXPECT_EQ(stepped.capacity(), 100);
    // The 101st append overflows the first step: 101 + 100 - (101 mod 100) = 200. Element 0 keeps
    // its value across the move.
    stepped.append("last");
    EXPECT_EQ(stepped.capacity(), 200); // n = 101
    EXPECT_EQ(stepped[0], "a");
    EXPECT_EQ(stepped[100], "last");

    // Without a step the capacity doubles: 1 after the first append, 2 after the second, 4 after
    // the third.
    GrowableArray<int> doubling;
    doubling.append(1);
    EXPECT_EQ(doubling.capacity(), 1);
    doubling.append(2);
    doubling.append(3);
    EXPECT_EQ(doubling.capacity(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(doubling[i], i + 1);
    // Index 3 lies inside capacity 4 but past the count of 3, so the bounds check goes by count,
    // not by capacity.
    EXPECT_THROW(doubling[3], std::out_of_range);
}

TEST(SharedText, CopiesShareOneText) {
    SharedText name("Scale");
    // The copy shares the first one's buffer, so both c_str() pointers are equal and the use count
    // is 2.
    SharedText copy = name;
    EXPECT_EQ(name.useCount(), 2);
    EXPECT_EQ(copy.c_str(), name.c_str());
    // Assigning new text detaches only the copy. The original drops back to a use count of 1 and
    // keeps its own text.
    copy = "Other";
    EXPECT_EQ(name.useCount(), 1);
    EXPECT_EQ(name, "Scale");
}

// Every id must fall in kFirstId to kFirstId + kIdCount - 1, which is 8 + 16368 - 1 = 16375, and
// no id may be handed out twice among 500 draws.
TEST(BlockIdAllocator, HandsOutUniqueIdsInRangeAndTakesThemBack) {
    std::set<int> ids;
    for (int i = 0; i < 500; ++i) {
        const int id = BlockIdAllocator::allocate();
        ASSERT_GE(id, 8);
        ASSERT_LE(id, 16375);
        ASSERT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    }
    const int released = *ids.begin();
    BlockIdAllocator::release(released);
    EXPECT_FALSE(BlockIdAllocator::isInUse(released));
    // The first id is released a second time here. That call must be ignored, because the live
    // count ends at exactly 0.
    for (int id : ids)
        BlockIdAllocator::release(id);
    EXPECT_EQ(BlockIdAllocator::liveCount(), 0);
}

} // namespace
