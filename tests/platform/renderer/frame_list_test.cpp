// Frame lists and output patterns as `zosl render --frames` and the farm read them.
#include "platform/renderer/frame_list.h"

#include <gtest/gtest.h>

namespace zosl::render {

// Each case pairs a text with the frames parseFrameList must return. A step counts from the first
// frame and stops at the last one it reaches: 1-10x3 gives 1, 4, 7, 10, and 0-5x2 stops at 4
// because 6 is past the end. A list comes back sorted with each frame once, so 8,1-3,2 gives 1, 2,
// 3, 8.
TEST(FrameList, ReadsRangesStepsAndLists) {
    struct Case {
        const char* text;
        std::vector<int> frames;
    } cases[] = {
        {.text = "7", .frames = {7}},
        {.text = "1-4", .frames = {1, 2, 3, 4}},
        {.text = "1-10x3", .frames = {1, 4, 7, 10}},
        {.text = "0-5x2", .frames = {0, 2, 4}},
        {.text = "8,1-3,2", .frames = {1, 2, 3, 8}},   // sorted, each frame once
        {.text = "5-5", .frames = {5}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto frames = parseFrameList(c.text, error);
        // ASSERT ends the test at the first case that fails to parse, because the lines below
        // dereference the result.
        ASSERT_TRUE(frames) << c.text << ": " << error;
        EXPECT_EQ(*frames, c.frames) << c.text;
        // What the farm writes on a task's command line reads back the same.
        EXPECT_EQ(parseFrameList(formatFrameList(*frames), error), *frames) << formatFrameList(*frames);
    }
    // formatFrameList folds the frames back into ranges: 1-4 is a run of step 1, and 7, 9, 11, 13
    // share step 2 and become 7-13x2. 14 stays on its own because 13 already belongs to the step-2
    // run.
    EXPECT_EQ(formatFrameList({1, 2, 3, 4, 7, 9, 11, 13, 14}), "1-4,7-13x2,14");
}

// Each case gives only part of the expected message, and the check is that the error contains it.
// A leading minus, as in "-3", is refused as a negative number rather than read as a range.
TEST(FrameList, RefusesWhatIsNotAList) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {.text = "", .error = "no frames given"},
        {.text = "5-3", .error = "reversed"},
        {.text = "1-4x0", .error = "step"},
        {.text = "1-4x-2", .error = "step"},
        {.text = "-3", .error = "whole numbers from 0"},
        {.text = "1,,2", .error = "empty entry"},
        {.text = "a-b", .error = "whole numbers"},
        {.text = "1-4y2", .error = "expected FIRST"},
        {.text = "1-99999999", .error = "frames go up to"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseFrameList(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
}

// A run of '#' sets the minimum width with zero padding: four hashes turn 7 into 0007. A wider
// number keeps all its digits, as 12345 does in three hashes. checkFramePattern returns an empty
// string for a good pattern and a message when there is no run of '#' or more than one.
TEST(FrameList, PatternsTakeTheFrameNumberInTheirHashes) {
    EXPECT_EQ(framePath("out.####.exr", 7), "out.0007.exr");
    EXPECT_EQ(framePath("shots/a#.png", 12), "shots/a12.png");     // wider numbers are not cut
    EXPECT_EQ(framePath("f.###.exr", 12345), "f.12345.exr");
    EXPECT_EQ(checkFramePattern("out.####.exr"), "");
    EXPECT_NE(checkFramePattern("out.exr").find("has no '#'"), std::string::npos);
    EXPECT_NE(checkFramePattern("a##/b##.exr").find("more than one run"), std::string::npos);
}

} // namespace zosl::render
