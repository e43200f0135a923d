// The short strings of fixed capacity that hold the game's texts: what an
// assignment, an append, a join and a substring keep, capital letters and
// the order of two strings.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/text_checks.h"
#include "text/short_string.h"

namespace klackk {
namespace {

using testing::str;

// Text that does not fit is cut without an error. Appending "DEFG" to "ABC" in a field of five
// keeps "DE", and a full string stays as it is.
TEST(ShortString, AssignmentAndAppendingKeepTheFirstCharactersThatFit) {
    ShortString<8> name = "ABCDEFGHIJ";
    EXPECT_EQ(name.view(), "ABCDEFGH");
    EXPECT_EQ(name.len, 8);

    ShortString<5> grown = "ABC";
    grown.append("DEFG");
    EXPECT_EQ(grown.view(), "ABCDE");
    grown.append('Z');
    EXPECT_EQ(grown.view(), "ABCDE");

    // A conversion from a wider string cuts in the same way.
    const ShortString<3> fromWider = ShortString<10>("WXYZ");
    EXPECT_EQ(fromWider.view(), "WXY");
}

TEST(ShortString, ALengthByteBeyondTheFieldReadsAsTheCapacity) {
    ShortString<4> damaged = "ABCD";
    // The length is a plain field that can hold more than the capacity; view() limits it when
    // reading, here from 200 to 4.
    damaged.len = 200;
    EXPECT_EQ(damaged.view(), "ABCD");
}

TEST(ShortString, ConcatCutsAfter255Characters) {
    const std::string twoHundred(200, 'a');
    // The parts add up to 301 characters, so 54 of the 100 b's remain. Positions count from 1: the
    // dash after 200 a's is at 201.
    const Text joined = concat({twoHundred, "-", std::string(100, 'b')});
    ASSERT_EQ(joined.length(), 255u);
    EXPECT_EQ(joined.at(201), '-');
    EXPECT_EQ(joined.at(255), 'b');
    EXPECT_EQ(str(concat({"GAME OVER !  SCORE:", " 20", " MISS-RATE:", "25.0", "%"})),
              "GAME OVER !  SCORE: 20 MISS-RATE:25.0%");
    EXPECT_TRUE(concat({}).empty());
}

TEST(ShortString, SubstringFollowsTheCopyRules) {
    // An index below 1 counts as 1 and takes nothing off the count, so -7 with 2 gives "AB". A
    // count too large stops at the end of the string; an index past the end, or a count below 1,
    // gives an empty string.
    const struct {
        int index, count;
        std::string_view expected;
    } cases[] = {
        {0, 2, "AB"},  {-7, 2, "AB"}, {1, 5, "ABCDE"}, {2, 3, "BCD"}, {3, 100, "CDE"},
        {5, 1, "E"},   {6, 1, ""},    {300, 1, ""},    {2, 0, ""},    {2, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(substring("ABCDE", c.index, c.count)), c.expected) << c.index << "," << c.count;
    EXPECT_EQ(str(substring("", 1, 1)), "");
}

TEST(ShortString, UpCaseChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(upCase('a'), 'A');
    EXPECT_EQ(upCase('z'), 'Z');
    EXPECT_EQ(upCase('m'), 'M');
    // '`' and '{' are the neighbours of a and z, '@' and '[' those of A and Z, where a wrong bound
    // would show.
    for (const char same : {'A', 'Z', '5', '-', '`', '{', '@', '[', ' '}) EXPECT_EQ(upCase(same), same) << same;
    for (int code = 128; code < 256; ++code) EXPECT_EQ(upCase(static_cast<char>(code)), static_cast<char>(code)) << code;
}

TEST(ShortString, ComparisonIsByUnsignedCodesWithAPrefixFirst) {
    using S = ShortString<20>;
    EXPECT_TRUE(S("AB") < S("ABC"));
    EXPECT_TRUE(S("") < S("A"));
    EXPECT_TRUE(S("ABD") > S("ABCZZ"));
    // As a signed char E9h would be negative and sort before 'z'.
    EXPECT_TRUE(S("z") < S("\xE9"));  // 233 sorts after the letters
    EXPECT_TRUE(S("\x7F") < S("\x80"));
    EXPECT_TRUE(S("TARO    ") == ShortString<8>("TARO    "));
    // Trailing blanks count, while the capacities of the two strings may differ.
    EXPECT_FALSE(S("TARO") == S("TARO "));
    // Characters behind the length are not part of the value.
    S a = "XY", b = "XYZ";
    // The Z stays in the array, but is now behind the length.
    b.len = 2;
    EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace klackk
