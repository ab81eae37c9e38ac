/*
 * Tests splitting a "|"-separated option string into typed elements. parseDropboxMetadataString
 * returns the element count, and getDropboxMetadataElementAtIndex then reads each element back. In
 * mapper mode an entry is "label:value", split at its last colon, and a value that is not a number
 * makes the whole list empty. Popup mode keeps the whole entry as the label: a number becomes the
 * value, and otherwise the entry's index does. Parsed elements are kept per thread until that
 * thread parses again.
 */
#include "shadinglang/query/dropbox_metadata.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using OSL::DropboxMetadataElement;

namespace {

// Flattens an element so it can be compared: an Integer's value goes in x, and y and z stay 0.
struct Expected {
    std::string label;
    int type;
    float x, y = 0, z = 0;  // an Integer's value is x
};

// Reads indices 0 to n - 1 straight after the parse, before anything else can replace this
// thread's elements.
std::vector<Expected> parsed(const std::string& options, int mapper) {
    std::vector<Expected> out;
    int n = OSL::parseDropboxMetadataString(options, mapper);
    for (int i = 0; i < n; ++i) {
        DropboxMetadataElement e = OSL::getDropboxMetadataElementAtIndex(i);
        if (e.type == DropboxMetadataElement::Integer)
            out.push_back({e.label, e.type, float(e.ivalue)});
        else
            out.push_back({e.label, e.type, e.fvalue[0], e.fvalue[1], e.fvalue[2]});
    }
    return out;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.label == b.label && a.type == b.type && a.x == b.x && a.y == b.y && a.z == b.z;
}

std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "{" << e.label << ", " << e.type << ", " << e.x << " " << e.y << " " << e.z << "}";
}

// Short aliases for the element types used in the expected tables below.
constexpr int I = DropboxMetadataElement::Integer, F = DropboxMetadataElement::Float,
              F3 = DropboxMetadataElement::Float3;

}  // namespace

TEST(DropboxMetadata, ParsesPopupAndMapperChoices) {
    struct Case {
        std::string options;
        int mapper;
        std::vector<Expected> expected;
    };
    // Empty or blank entries are skipped, as in "|| |" and the trailing "|". Labels are trimmed,
    // as in " Minkowski 0.5 ". A popup number may be an int, a float, or three components
    // separated by spaces or commas.
    const Case cases[] = {
        {"", 0, {}},
        {"|| |", 1, {}},
        {"1|2|4", 0, {{"1", I, 1}, {"2", I, 2}, {"4", I, 4}}},
        {"0.5|1e-3|-2", 0, {{"0.5", F, 0.5f}, {"1e-3", F, 1e-3f}, {"-2", I, -2}}},
        {"Low|Medium|High", 0, {{"Low", I, 0}, {"Medium", I, 1}, {"High", I, 2}}},  // the index is the value
        {"1 0 0|0,1,0", 0, {{"1 0 0", F3, 1, 0, 0}, {"0,1,0", F3, 0, 1, 0}}},
        {"Red:0|Green:1|Blue (Inverse):5", 1, {{"Red", I, 0}, {"Green", I, 1}, {"Blue (Inverse)", I, 5}}},
        {"Simplex:-1| Minkowski 0.5 : 6 |", 1, {{"Simplex", I, -1}, {"Minkowski 0.5", I, 6}}},
        {"Half:0.5|Tint:1 0.5 0.25", 1, {{"Half", F, 0.5f}, {"Tint", F3, 1, 0.5f, 0.25f}}},
        {"Ratio 1:2:3", 1, {{"Ratio 1:2", I, 3}}},  // the last colon separates the value
        {"Red:0|Green:1", 0, {{"Red:0", I, 0}, {"Green:1", I, 1}}},  // popups take colons literally
        {"rgb:rgb|hsv:hsv", 1, {}},      // a mapper value that is not a number spoils the list
        {"A:1|B:1 2", 1, {}},
        {"A:1|B:", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + (c.mapper ? " (mapper)" : " (popup)"));
        EXPECT_EQ(parsed(c.options, c.mapper), c.expected);
    }
}

// An index outside 0 to count - 1 gives a None element. A parse on another thread leaves this
// thread's "B" in place. A failed parse returns 0 and clears the elements from the earlier parse.
TEST(DropboxMetadata, ElementsLastUntilTheNextParseOnEachThread) {
    ASSERT_EQ(OSL::parseDropboxMetadataString("A:1|B:2", 1), 2);
    EXPECT_EQ(OSL::getDropboxMetadataElementAtIndex(2).type, DropboxMetadataElement::None);
    EXPECT_EQ(OSL::getDropboxMetadataElementAtIndex(-1).type, DropboxMetadataElement::None);
    std::thread other([] { OSL::parseDropboxMetadataString("X:9", 1); });
    other.join();
    EXPECT_EQ(OSL::getDropboxMetadataElementAtIndex(1).label, "B");
    EXPECT_EQ(OSL::parseDropboxMetadataString("rgb:rgb", 1), 0);
    EXPECT_EQ(OSL::getDropboxMetadataElementAtIndex(0).type, DropboxMetadataElement::None);
}
