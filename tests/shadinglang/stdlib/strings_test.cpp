/*
 * Checks the shader string library against fixed inputs with exact expected outputs. The format
 * and formatTo tests print int, float, string, triple and matrix arguments, and the string tests
 * cover substrings, prefix and suffix checks, parsing, character codes and hashing. Split is tried
 * with separators, piece limits and a caller-sized array, and regexSearch with full or partial
 * matching and capture ranges.
 */
#include "shadinglang/stdlib/strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace zosl::stdlib {
namespace {

// Array and aggregate arguments print each element with the same conversion, separated by spaces:
// "%0.3f" on a triple gives three three-decimal values. A null string element prints as nothing,
// which leaves "sarray = a b " ending in a space. The conversion letter decides the output even
// when the argument kind differs, so %d of 0.5 gives "0" and %x of 389 gives "185". A lone
// trailing % and an unknown %q are copied as text.
TEST(StdlibFormat, EachArgumentKindAsShadersPrintIt)
{
    const int ints[5] = {1, 2, 3, 4, 5};
    const float floats[5] = {1, 2, 3, 4, 5};
    const char* strs[3] = {"a", "b", nullptr};
    const float col[3] = {0.4f, 0.4f, 0.6f};
    const float P[3] = {0.5f, 0.5f, 1.0f};
    const float m[16] = {0.70710678f, 0.70710678f, 0, 0, -0.70710678f, 0.70710678f, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    const int one = 389;
    const float half = 0.5f;
    struct Case {
        const char* fmt;
        std::vector<FormatArg> args;
        const char* expected;
    };
    const Case cases[] = {
        {"iarray = %i\n", {FormatArg::ofInt(ints, 5)}, "iarray = 1 2 3 4 5\n"},
        {"farray = %f", {FormatArg::ofFloat(floats, 5)}, "farray = 1.000000 2.000000 3.000000 4.000000 5.000000"},
        {"sarray = %s", {FormatArg::ofString(strs, 3)}, "sarray = a b "},
        {"kitten coloring: %f", {FormatArg::ofTriple(col)}, "kitten coloring: 0.400000 0.400000 0.600000"},
        {"'P = %g'", {FormatArg::ofTriple(P)}, "'P = 0.5 0.5 1'"},
        {"rgb %0.3f", {FormatArg::ofTriple(col)}, "rgb 0.400 0.400 0.600"},
        {"M = %.5g", {FormatArg::ofMatrix(m)}, "M = 0.70711 0.70711 0 0 -0.70711 0.70711 0 0 0 0 1 0 1 0 0 1"},
        {"%d %s", {FormatArg::ofInt(&one), FormatArg::ofString(strs)}, "389 a"},
        {"[%5.2f|%-4d|%x]", {FormatArg::ofFloat(&half), FormatArg::ofInt(&one), FormatArg::ofInt(&one)},
         "[ 0.50|389 |185]"},
        {"100%% %s", {FormatArg::ofFloat(&half)}, "100% 0.5"},
        {"%d", {FormatArg::ofFloat(&half)}, "0"},
        {"%g", {FormatArg::ofInt(&one)}, "389"},
        {"trailing %", {}, "trailing %"},
        {"%q stays", {}, "%q stays"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The error string must stay empty in every case, including the unknown and trailing
        // conversions.
        EXPECT_EQ(format(c.fmt, c.args, &error), c.expected) << c.fmt;
        EXPECT_EQ(error, "") << c.fmt;
    }
}

TEST(StdlibFormat, MissingArgumentIsReportedAndTextKept)
{
    const int v = 7;
    std::string out = "> ";
    std::string error;
    FormatArg args[] = {FormatArg::ofInt(&v)};
    // formatTo appends to the existing text and writes everything up to the conversion that lacks
    // an argument. It then returns false.
    EXPECT_FALSE(formatTo(out, "a=%d b=%d c", args, &error));
    EXPECT_EQ(out, "> a=7 b=");
    EXPECT_NE(error.find("more conversions than arguments"), std::string::npos);
}

TEST(StdlibFormat, LongOutputIsNotTruncated)
{
    std::string longText(1000, 'x');
    const char* s = longText.c_str();
    FormatArg args[] = {FormatArg::ofString(&s)};
    // 1000 characters plus two brackets gives 1002. A width of 1200 pads to 1200, plus the
    // brackets gives 1202.
    EXPECT_EQ(format("[%s]", args).size(), 1002u);
    EXPECT_EQ(format("[%1200s]", args).size(), 1202u);
}

TEST(StdlibStrings, SubstrStartsWithEndsWith)
{
    struct Sub {
        int start, len;
        const char* expected;
    };
    // A negative start counts from the end, so -2 gives "fg", and -20 clamps to the start. A
    // length running past the end is cut, and a start past the end or a negative length gives an
    // empty result.
    for (const Sub& c : std::initializer_list<Sub>{
             {0, 100, "abcdefg"}, {3, 100, "defg"}, {-2, 100, "fg"}, {3, 2, "de"}, {0, 20, "abcdefg"},
             {0, -4, ""}, {9, 2, ""}, {-20, 3, "abc"}})
        EXPECT_EQ(substr("abcdefg", c.start, c.len), c.expected) << c.start << "," << c.len;
    // Without a length the substring runs to the end.
    EXPECT_EQ(substr("abcdefg", -1), "g");

    EXPECT_EQ(startswith("abcdef", "abc"), 1);
    EXPECT_EQ(startswith("abcdef", "def"), 0);
    EXPECT_EQ(startswith("abcdef", "abcdefghi"), 0);
    EXPECT_EQ(startswith("", ""), 1);
    EXPECT_EQ(endswith("abcdef", "def"), 1);
    EXPECT_EQ(endswith("abcdef", "ghiabcdef"), 0);
    EXPECT_EQ(endswith("", "abc"), 0);
    EXPECT_EQ(endswith("", ""), 1);
    EXPECT_EQ(strlen("\n"), 1);
    std::string_view pieces[3] = {"foo", "bar", "baz"};
    EXPECT_EQ(concat(pieces), "foobarbaz");
    EXPECT_EQ(concat({}), "");
}

TEST(StdlibStrings, ConversionsAndCharacters)
{
    // Leading spaces are skipped and parsing stops at the first non-digit. Input with no digits
    // gives 0, and overflow saturates at INT_MAX.
    EXPECT_EQ(stoi("-23"), -23);
    EXPECT_EQ(stoi("  42abc"), 42);
    EXPECT_EQ(stoi("abc"), 0);
    EXPECT_EQ(stoi("99999999999"), INT_MAX);
    EXPECT_FLOAT_EQ(stof("3.14"), 3.14f);
    EXPECT_EQ(stof("nope"), 0.0f);
    EXPECT_EQ(getchar("Hello World!", 0), 72);
    EXPECT_EQ(getchar("Hello World!", 11), 33);
    // An index outside the string, negative or equal to its length, gives 0.
    EXPECT_EQ(getchar("Hello World!", -1), 0);
    EXPECT_EQ(getchar("Hello World!", 12), 0);
    // Pins the exact hash value so a change in the hash function fails here.
    EXPECT_EQ(hashString("Hello World!"), -16050688);
    EXPECT_EQ(hashString(""), 0);
}

TEST(StdlibStrings, Split)
{
    std::string_view parts[10];
    // With no separator, runs of whitespace split, and leading and trailing whitespace give no
    // empty pieces.
    ASSERT_EQ(split(" 2 4\t6    8", parts, 10), 4);
    EXPECT_EQ(parts[0], "2");
    EXPECT_EQ(parts[3], "8");
    ASSERT_EQ(split("3,6,9,12", parts, 10, ","), 4);
    EXPECT_EQ(parts[3], "12");
    // With an explicit separator, adjacent separators give an empty piece.
    ASSERT_EQ(split("a,,b", parts, 10, ","), 3);
    EXPECT_EQ(parts[1], "");
    // A maximum count of pieces: the last one holds the rest.
    ASSERT_EQ(split("a,b,c,d", parts, 10, ",", 2), 2);
    EXPECT_EQ(parts[1], "b,c,d");
    // With an empty separator and a limit, the last piece keeps its inner spaces but loses the
    // trailing one.
    ASSERT_EQ(split("a b  c d ", parts, 10, "", 2), 2);
    EXPECT_EQ(parts[1], "b  c d");
    ASSERT_EQ(split("a b", parts, 10, "", 1), 1);
    EXPECT_EQ(parts[0], "a b");
    // A limit of 0 gives no pieces at all.
    EXPECT_EQ(split("a,b", parts, 10, ",", 0), 0);
    ASSERT_EQ(split("a,b", parts, 10, ",", 5), 2);
    // Never writes past the caller's array.
    ASSERT_EQ(split("1 2 3 4 5", parts, 2), 2);
    // When the array is full, the last slot holds only its own piece, "2", not the rest of the
    // text as it does with a piece limit.
    EXPECT_EQ(parts[1], "2");
}

TEST(StdlibStrings, RegularExpressions)
{
    // With the third argument true the pattern must match the whole string, so "f" fails on "foo"
    // while "f[Oo]{2}" matches.
    EXPECT_EQ(regexSearch("foo", "f", true), 0);
    EXPECT_EQ(regexSearch("foo", "f[Oo]{2}", true), 1);
    EXPECT_EQ(regexSearch("foobar.baz", "bark", false), 0);
    EXPECT_EQ(regexSearch("foobar.baz", "bar", false), 1);
    int r[6] = {};
    EXPECT_EQ(regexSearch("foobar.baz", "(f[Oo]{2}).*(.az)", false, r, 6), 1);
    // Results come in begin/end pairs: the whole match 0..10, then group 1 at 0..3 ("foo") and
    // group 2 at 7..10 ("baz").
    const int expected[6] = {0, 10, 0, 3, 7, 10};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r[i], expected[i]) << i;
    int two[2] = {};
    // With room for one pair, only the whole match's range, 1..3, is written.
    EXPECT_EQ(regexSearch("foobar.baz", "[Oo]{2}", false, two, 2), 1);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 3);
    std::string error;
    // A pattern that fails to compile gives 0 and fills the error string.
    EXPECT_EQ(regexSearch("abc", "(unclosed", false, nullptr, 0, &error), 0);
    EXPECT_NE(error, "");
    // Many patterns in turn (beyond what is kept compiled) still answer right.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 12; ++i) {
            // x{n} under full matching accepts exactly n x's, so n-1 x's must fail. Twelve
            // patterns over three rounds make each pattern be compiled again after others.
            std::string pat = "x{" + std::to_string(i + 1) + "}";
            EXPECT_EQ(regexSearch(std::string(size_t(i + 1), 'x'), pat, true), 1) << pat;
            EXPECT_EQ(regexSearch(std::string(size_t(i), 'x'), pat, true), 0) << pat;
        }
}

}  // namespace
}  // namespace zosl::stdlib
