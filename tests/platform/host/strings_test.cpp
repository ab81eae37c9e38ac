// Text conversions and checked tables.
#include <gtest/gtest.h>

#include "platform/host/strclass.h"
#include "platform/host/tab.h"

namespace {

TEST(WStr, ConvertsLosslesslyBetweenUTF8AndUTF16) {
    const std::string utf8 = "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x8E\xA8";  // a, é, ✓, an emoji outside the BMP
    const WStr w = WStr::FromUTF8(utf8);
    EXPECT_EQ(w.Length(), 4);
    EXPECT_EQ(w.ToUTF8(), utf8);
    const std::u16string u16 = w.ToUTF16();
    EXPECT_EQ(u16.size(), 5u);  // the emoji takes a surrogate pair
    EXPECT_EQ(WStr::FromUTF16(u16), w);
    // Malformed input becomes replacement characters instead of failing.
    EXPECT_EQ(WStr::FromUTF8("\xC3").ToUTF8(), "\xEF\xBF\xBD");
    EXPECT_EQ(WStr::FromUTF16(u"\xD800x").ToUTF8(), "\xEF\xBF\xBDx");
    WStr f;
    f.printf(L"%ls-%d", L"n", 7);
    EXPECT_EQ(f, WStr(L"n-7"));
}

TEST(Tab, IndexOutsideTheTableRaisesTheHostsRangeError) {
    Tab<int> t;
    const int values[] = {1, 2, 3};
    t.Append(3, values);
    EXPECT_EQ(t[2], 3);
    try {
        (void)t[3];
        FAIL() << "no exception";
    } catch (const MaxSDK::Util::OutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Invalid index passed into a Max SDK Tab::operator[]");
    }
    EXPECT_THROW((void)t[-1], MaxSDK::Util::OutOfRangeException);
    t.Delete(0, 2);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t[0], 3);
}

} // namespace
