/*
 * Checks the short strings, the conversions between numbers and text, the token reader, the 6-byte
 * real and its product, and the decimal conversions in exact_chars. Most tests run a table of
 * inputs with the expected result written beside them; the wider sweeps compare with a second
 * calculation, either worked out here in exact digits or integers or taken from the standard
 * library. Code that is expected to end the program runs inside runOnSimPc, which hands back the
 * exit status and the transcript for checking. The random sweeps use fixed seeds, so a failing
 * value turns up again on the next run. secondsPerTick is shared by the formatting and product
 * tests, and the tests that need floating-point to_chars are left out where the library lacks it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "text/decimal_conversion.h"
#include "text/number_format.h"
#include "text/real48.h"
#include "text/short_string.h"
#include "text/text_file.h"

namespace klackk {
namespace {

// Copies the characters, so the result outlives a temporary Text such as the one formatInt
// returns.
std::string str(const Text& text) { return std::string(text.view()); }

// Takes the bytes in stored order, the exponent byte first, so the tables below can be compared
// with Real48::bytes place by place.
Real48 bytes(std::array<std::uint8_t, 6> b) { return Real48{b}; }

// The value the lap time starts from: one timer tick in seconds.
const Real48 secondsPerTick = bytes({0x7C, 0x88, 0xD1, 0x8D, 0xF9, 0x60});
// The same value as secondsPerTick, written out in decimal. Its significand has at most 40 bits,
// so a double holds it exactly; the table of known values checks the pair in both directions.
constexpr double secondsPerTickExact = 0.05492549321979822707362473011016845703125;

// What is left of a run on the simulated machine: its exit status and the text it put out.
struct Ended {
    int status;
    std::string transcript;
};

// Every call builds a new machine, so no output of an earlier run gets into the transcript. The
// run returns here even when the program inside ends with a runtime error, and what the lambda
// captured by reference keeps the values it had then.
Ended runOnSimPc(const std::function<void()>& program) {
    sim::SimPc pc;
    const int status = pc.run(program);
    return {status, pc.transcript()};
}

// "Runtime error NNN at XXXX:XXXX." and the line end, the place in hexadecimal.
bool isRuntimeErrorMessage(const std::string& transcript, int code) {
    const std::string head = "Runtime error " + std::to_string(code) + " at ";
    // substr throws when its start lies beyond the end, so the start is held to the transcript's
    // length; a transcript that is too short then gives an empty place and a plain false.
    const std::string_view place = std::string_view(transcript).substr(std::min(head.size(), transcript.size()));
    // Only capital hex digits pass. An empty piece would pass too, so the length has to be checked
    // separately.
    const auto hex = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
    };
    // The length test must come before place[4] and the later pieces are looked at. Its 12
    // characters are 4 digits, a colon, 4 digits, a full stop and the two of the line end, so
    // anything after the message makes the check fail.
    return transcript.starts_with(head) && place.size() == 12 && hex(place.substr(0, 4)) && place[4] == ':' &&
           hex(place.substr(5, 4)) && place.substr(9) == ".\r\n";
}

// ---- short strings ------------------------------------------------------------

TEST(ShortString, AssignmentAndAppendingKeepTheFirstCharactersThatFit) {
    // Ten characters go into a string of 8: the last two are dropped without an error, and the
    // length byte says 8.
    ShortString<8> name = "ABCDEFGHIJ";
    EXPECT_EQ(name.view(), "ABCDEFGH");
    EXPECT_EQ(name.len, 8);

    ShortString<5> grown = "ABC";
    grown.append("DEFG");
    EXPECT_EQ(grown.view(), "ABCDE");
    // Appending to a full string changes nothing.
    grown.append('Z');
    EXPECT_EQ(grown.view(), "ABCDE");

    const ShortString<3> fromWider = ShortString<10>("WXYZ");
    EXPECT_EQ(fromWider.view(), "WXY");
}

TEST(ShortString, ALengthByteBeyondTheFieldReadsAsTheCapacity) {
    ShortString<4> damaged = "ABCD";
    // Writes the length byte directly, as damaged data could hold it. view() has to limit it to 4,
    // or it would reach 196 characters past the field.
    damaged.len = 200;
    EXPECT_EQ(damaged.view(), "ABCD");
}

TEST(ShortString, ConcatCutsAfter255Characters) {
    const std::string twoHundred(200, 'a');
    // The parts add up to 200 + 1 + 100 = 301 characters, so 54 of the 100 b's are kept. at()
    // counts from 1, which puts the dash at 201 and the last character at 255.
    const Text joined = concat({twoHundred, "-", std::string(100, 'b')});
    ASSERT_EQ(joined.length(), 255u);
    EXPECT_EQ(joined.at(201), '-');
    EXPECT_EQ(joined.at(255), 'b');
    EXPECT_EQ(str(concat({"GAME OVER !  SCORE:", " 20", " MISS-RATE:", "25.0", "%"})),
              "GAME OVER !  SCORE: 20 MISS-RATE:25.0%");
    EXPECT_TRUE(concat({}).empty());
}

TEST(ShortString, SubstringFollowsTheCopyRules) {
    // The index counts from 1. An index below 1 is taken as 1 and the count stays whole, so (-7,
    // 2) gives "AB" and not an empty text. A count past the end stops at the end, and a start past
    // the end or a count below 1 gives nothing.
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
    // '@' and '[' are the neighbours of A and Z, '`' and '{' those of a and z, so a range that is
    // one too wide shows up here.
    for (const char same : {'A', 'Z', '5', '-', '`', '{', '@', '[', ' '}) EXPECT_EQ(upCase(same), same) << same;
    // The codes from 128 up may be negative as char; the cast on both sides keeps the comparison
    // between equal types.
    for (int code = 128; code < 256; ++code) EXPECT_EQ(upCase(static_cast<char>(code)), static_cast<char>(code)) << code;
}

TEST(ShortString, ComparisonIsByUnsignedCodesWithAPrefixFirst) {
    using S = ShortString<20>;
    EXPECT_TRUE(S("AB") < S("ABC"));
    EXPECT_TRUE(S("") < S("A"));
    EXPECT_TRUE(S("ABD") > S("ABCZZ"));
    // Where char is signed, "\xE9" is -23 and would sort before 'z'; compared without sign it is
    // 233 against 122.
    EXPECT_TRUE(S("z") < S("\xE9"));  // 233 sorts after the letters
    EXPECT_TRUE(S("\x7F") < S("\x80"));
    // Strings of different capacity compare by their characters alone, but blanks at the end
    // count, as the next line shows.
    EXPECT_TRUE(S("TARO    ") == ShortString<8>("TARO    "));
    EXPECT_FALSE(S("TARO") == S("TARO "));
    // Characters behind the length are not part of the value.
    S a = "XY", b = "XYZ";
    // The Z stays in the storage and only the length changes, so a comparison of the whole storage
    // would find the two different.
    b.len = 2;
    EXPECT_TRUE(a == b);
}

// ---- numbers to text ----------------------------------------------------------

TEST(FormatInt, RightAlignedAndNeverCut) {
    // The width is a minimum: 1234 in width 3 keeps its four characters, and a width of zero or
    // less adds no blanks. The smallest value is written as a subtraction because 2147483648 by
    // itself does not fit an int.
    const struct {
        std::int32_t value;
        int width;
        std::string_view expected;
    } cases[] = {
        {7, 3, "  7"},   {-5, 3, " -5"},  {-27, 3, "-27"},
        {1234, 3, "1234"}, {0, 0, "0"},   {0, 3, "  0"},
        {20, -4, "20"},  {-2147483647 - 1, 0, "-2147483648"}, {2147483647, 12, "  2147483647"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(formatInt(c.value, c.width)), c.expected) << c.value << " w" << c.width;
}

// One row for both real formats. The scientific tests leave decimals at 0 and do not pass it on.
struct RealCase {
    double value;
    int width, decimals;
    std::string_view expected;
};

// The limit of 11 digits counts from the first digit that is not zero and goes before the decimals
// asked for. 12345678901.5 uses all 11 on its whole part, so the 5 rounds it to 12345678902 and
// the decimal shows 0, while 2.0 / 3 still gets 11 places after its leading zero.
TEST(FormatReal, FixedPointWithTiesAwayFromZeroOnTheExactValue) {
    const RealCase cases[] = {
        {25.0, 4, 1, "25.0"},
        {0.0, 4, 1, " 0.0"},
        {100.0, 4, 1, "100.0"},
        {1.5, 10, 2, "      1.50"},
        // exact ties go away from zero, where printf would go to even
        {6.25, 4, 1, " 6.3"},
        {18.75, 4, 1, "18.8"},
        {0.125, 5, 2, " 0.13"},
        {2.5, 0, 0, "3"},
        {-2.5, 0, 0, "-3"},
        {0.5, 0, 0, "1"},
        {-0.125, 0, 2, "-0.13"},
        // near ties are decided by the binary value, just under the 5
        {0.15, 0, 1, "0.1"},
        {2.675, 0, 2, "2.67"},
        {1.005, 0, 2, "1.00"},
        {0.49999999999999994, 0, 0, "0"},
        // a carry adds a digit
        {9.96, 0, 1, "10.0"},
        {0.96, 0, 1, "1.0"},
        {99999999999.7, 0, 0, "100000000000"},
        // signs of values whose shown digits are all zero
        {-0.004, 6, 2, " -0.00"},
        {0.004, 6, 2, "  0.00"},
        {-1.5, 6, 2, " -1.50"},
        {-0.0, 0, 2, "0.00"},
        {-0.0, 4, 1, " 0.0"},
        // at most 11 significant digits, places beyond show 0
        {1e15, 0, 2, "1000000000000000.00"},
        {123456789012345.678, 0, 2, "123456789010000.00"},
        {100.0 / 3, 0, 11, "33.33333333300"},
        {2.0 / 3, 0, 11, "0.66666666667"},
        {12345678901.5, 0, 1, "12345678902.0"},
        {-12345678901.5, 0, 1, "-12345678902.0"},
        {12345678901.25, 0, 2, "12345678901.00"},
        {0.000012345678901234, 0, 11, "0.00001234568"},
        {1e-300, 0, 11, "0.00000000000"},
        {5e-12, 0, 11, "0.00000000000"},  // just under the half
        {6e-12, 0, 11, "0.00000000001"},
        // decimals outside 0 to 11 are held to that range
        {1.25, 0, 15, "1.25000000000"},
        {1.25, 0, -3, "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(formatReal(c.value, c.width, c.decimals)), c.expected)
            << c.value << " w" << c.width << " d" << c.decimals;
}

#if defined(__cpp_lib_to_chars)
// The text worked out here from the value's every decimal digit (the
// library's fixed form with all 1074 places is exact): rounded half up at
// the decimals, at most 11 significant digits kept, the rest shown as 0.
std::string exactlyRounded(double value, int decimals) {
    // The largest double has 309 digits before the point; with the point and 1074 places that
    // makes 1384 characters, so 1500 are enough.
    std::array<char, 1500> buffer;
    char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                              std::chars_format::fixed, 1074).ptr;
    // The zero in front is room for a carry out of the first digit, as when 9.96 becomes 10.0.
    std::string digits = "0" + std::string(buffer.data(), end);
    const std::size_t dot = digits.find('.');
    // With the point gone, dot is both the number of whole digits and the index of the first
    // decimal.
    digits.erase(dot, 1);
    const std::size_t first = digits.find_first_not_of('0');
    // keep is how many digits from the front survive, which is also the index of the first one
    // dropped. For 9.96 with one decimal the digits are 0996..., dot is 2 and first is 1, so keep
    // is the smaller of 3 and 12. A value of zero has no first digit and keeps the plain count.
    std::size_t keep = dot + static_cast<std::size_t>(decimals);
    if (first != std::string::npos) keep = std::min(keep, first + 11);
    // Has to be read before the fill below overwrites this digit. On exact digits a 5 or more
    // means at least half, so ties go away from zero once the sign is put back.
    const bool up = digits[keep] >= '5';
    std::fill(digits.begin() + static_cast<std::ptrdiff_t>(keep), digits.end(), '0');
    // Carries leftwards: a 9 turns to 0 and the loop goes on, any other digit takes the one and
    // ends it. For 9.96 the digits 099 become 100, giving 10.0. The index is tested before it is
    // lowered, so the unsigned i does not wrap inside the loop.
    for (std::size_t i = keep; up && i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            break;
        }
        digits[i] = '0';
    }
    std::string whole = digits.substr(0, dot);
    // Drops the leading zeros but leaves one digit. When the whole part is all zeros the search
    // returns npos, and the minimum turns that into all digits but the last.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    // -0.0 < 0 is false, so negative zero gets no sign, while -0.004 keeps its own even where the
    // digits shown are all zero.
    std::string text = (value < 0 ? "-" : "") + whole;
    if (decimals > 0) text += "." + digits.substr(dot, static_cast<std::size_t>(decimals));
    return text;
}

// Every lap time a game can show, ties made of few binary digits, values
// around where 11 digits no longer fit, and random magnitudes, each with
// every number of decimals.
TEST(FormatReal, AgreesWithTheExactDecimalExpansion) {
    std::vector<double> values = {0.0, -0.0, 0.5, 2.5, 0.125, -0.375, 1e-300, 0x1p-1074, 99999999999.5, 9999999999.95,
                                  999999999.995, 1e11, 1e11 - 0.5, 123456.785, 0x1p52, 0x1p53 + 2, 1e15};
    // The step of 7 takes 9363 tick counts from 0 to 65534, sent through the same product that
    // makes a lap time.
    for (std::uint32_t ticks = 0; ticks <= 65535; ticks += 7) {
        values.push_back(toDouble(real48Product(toReal48(static_cast<std::uint16_t>(ticks)), secondsPerTick)));
    }
    std::mt19937_64 random(2027);
    for (int i = 0; i < 3000; ++i) {
        // The divisor is a power of two up to 2048, so the quotient is exact and often ends in a
        // true tie: 5 / 8 is 0.625, halfway at two decimals.
        values.push_back(static_cast<double>(random() % 100000) / static_cast<double>(1 << (random() % 12)));
        // The shift leaves 53 bits, which a double holds without rounding. The exponent runs from
        // -100 to 19, and every second value is negative.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 100) *
                         (i % 2 ? -1 : 1));
    }
    for (const double x : values) {
        for (int decimals = 0; decimals <= 11; ++decimals) {
            // ASSERT stops at the first difference, since one wrong rule would otherwise report
            // thousands of values.
            ASSERT_EQ(str(formatReal(x, 0, decimals)), exactlyRounded(x, decimals)) << x << " d" << decimals;
        }
    }
}
#endif

TEST(FormatReal, AWidthBeyondTheTextCapacityGivesBlanksOnly) {
    // "1.00" would stand behind 296 blanks, and the text keeps the first 255 characters, so no
    // digit is left.
    const Text wide = formatReal(1.0, 300, 2);
    EXPECT_EQ(wide.length(), 255u);
    EXPECT_EQ(wide.view().find_first_not_of(' '), std::string_view::npos);
}

TEST(FormatRealSci, DigitsSetByTheWidth) {
    // The first column is the sign or a blank, and the places after the point are the width less
    // 7: ten at 17, two at 9, one at 8. 99.96 in width 9 rounds to 10.00, so the exponent moves up
    // and the text is 1.00E+02. A three-digit exponent makes the text one longer than its width.
    const RealCase cases[] = {
        {0.0, 17, 0, " 0.0000000000E+00"},
        {-0.0, 17, 0, " 0.0000000000E+00"},
        {1.0, 17, 0, " 1.0000000000E+00"},
        {-0.0625, 17, 0, "-6.2500000000E-02"},
        {730.0 / 3, 17, 0, " 2.4333333333E+02"},
        {2.0 / 3, 17, 0, " 6.6666666667E-01"},
        {0.5, 8, 0, " 5.0E-01"},
        {99.96, 9, 0, " 1.00E+02"},
        {-99.96, 9, 0, "-1.00E+02"},
        {9.99999999996, 17, 0, " 1.0000000000E+01"},
        {1.25, 8, 0, " 1.3E+00"},
        {-1.25, 8, 0, "-1.3E+00"},
        {0x1p-128, 17, 0, " 2.9387358771E-39"},
        {0x1p127 - 0x1p87, 17, 0, " 1.7014118346E+38"},
        {1e100, 17, 0, " 1.0000000000E+100"},
        // below 8 the digits stay 2 and the text is not cut; above 17 blanks lead
        {3.0, 0, 0, " 3.0E+00"},
        {3.0, 20, 0, "    3.0000000000E+00"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(formatRealSci(c.value, c.width)), c.expected) << c.value << " w" << c.width;
}

// ---- text to numbers ----------------------------------------------------------

TEST(ParseInt, ValueOrTheFirstPositionThatDoesNotFit) {
    // errorPosition counts from 1, 0 means success, and a refused text gives the value 0. In "
    // 2147483648" the last digit is the one that overflows, at 11; text that ends too early
    // reports one past its end, so three blanks give 4. Hexadecimal may fill all 32 bits, so
    // $FFFFFFFF is -1, and leading zeros do not count towards overflow, as $000000001 shows.
    const struct {
        std::string_view text;
        std::int32_t value;
        std::uint16_t errorPosition;
    } cases[] = {
        {"7", 7, 0},
        {"  -12", -12, 0},
        {"+40", 40, 0},
        {"$1F", 31, 0},
        {"$ff", 255, 0},
        {"-$1", -1, 0},
        {"$FFFFFFFF", -1, 0},
        {"$80000000", -2147483647 - 1, 0},
        {"$000000001", 1, 0},
        {"2147483647", 2147483647, 0},
        {"-2147483648", -2147483647 - 1, 0},
        {"007", 7, 0},
        {"x", 0, 1},
        {"", 0, 1},
        {"   ", 0, 4},
        {"+", 0, 2},
        {"-", 0, 2},
        {"$", 0, 2},
        {"$G", 0, 2},
        {"12a", 0, 3},
        {"1 ", 0, 2},
        {"1.0", 0, 2},
        {"--1", 0, 2},
        {" 2147483648", 0, 11},
        {"-2147483649", 0, 11},
        {"$100000000", 0, 10},
    };
    for (const auto& c : cases) {
        const ParsedInt parsed = parseInt(c.text);
        EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(parsed.errorPosition, c.errorPosition) << '"' << c.text << '"';
    }
}

TEST(ReadInt, TokensAfterBlanksAndControlCodes) {
    // A text with no token left, whether empty, blank or cut off by a Ctrl-Z, reads as 0 and is
    // not an error.
    const struct {
        std::string_view data;
        std::int32_t value;
        std::size_t positionAfter;
    } cases[] = {
        {"  -12 ", -12, 5},
        {"$1F", 31, 3},
        {"\t\r\n\x01 42\r\n", 42, 7},
        {"12\x1A", 12, 2},
        {"", 0, 0},
        {"   ", 0, 3},
        {" \x1A 5", 0, 1},
    };
    for (const auto& c : cases) {
        TextReader reader{c.data};
        EXPECT_EQ(readInt(reader), c.value) << '"' << c.data << '"';
        EXPECT_EQ(reader.position, c.positionAfter) << '"' << c.data << '"';
    }
}

TEST(ReadInt, ATokenLongerThan32CharactersLeavesTheRestForTheNextRead) {
    // Without the limit all 34 digits would be one token worth 17; the 0 from the first read shows
    // where it was cut.
    const std::string data = std::string(32, '0') + "17 5";
    TextReader reader{data};
    EXPECT_EQ(readInt(reader), 0);
    EXPECT_EQ(readInt(reader), 17);
    EXPECT_EQ(readInt(reader), 5);
    EXPECT_TRUE(textAtEnd(reader));
}

TEST(ReadReal, AcceptedTokens) {
    // Digits may be missing on one side of the point, and the exponent may have leading zeros.
    // 1.7014118346E+38 lies just under 2^127, where the 6-byte real ends; 1.71e38 is among the
    // refused tokens below.
    const struct {
        std::string_view data;
        double value;
    } cases[] = {
        {" 2.4333333333E+02", 243.33333333},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"1.", 1.0},
        {"+7", 7.0},
        {"-6.2500000000E-02", -0.0625},
        {"0.0000000000E+00", 0.0},
        {"1E-063", 1e-63},
        {"1.7e38", 1.7e38},
        {"1.7014118346E+38", 1.7014118346e38},
        {"\x1A" "5", 0.0},
        {"", 0.0},
    };
    for (const auto& c : cases) {
        TextReader reader{c.data};
        EXPECT_DOUBLE_EQ(readReal(reader), c.value) << '"' << c.data << '"';
    }
}

TEST(ReadReal, ATokenEndsAtTheFirstControlCodeAndIsLimitedTo64Characters) {
    TextReader reader{std::string_view("2.5\r\n-1")};
    EXPECT_EQ(readReal(reader), 2.5);
    EXPECT_EQ(reader.position, 3u);
    EXPECT_EQ(readReal(reader), -1.0);

    // Read as one token this would be 2.5e-63, so the exact 0.0 shows that the last two digits
    // were left for the next read.
    const std::string data = "0." + std::string(62, '0') + "25";
    TextReader longToken{data};
    EXPECT_EQ(readReal(longToken), 0.0);
    EXPECT_EQ(readReal(longToken), 25.0);
}

// ---- malformed numbers end the program ------------------------------------------

TEST(MalformedNumber, EndsTheProgramWithRuntimeError106) {
    // "2147483648" is one too many for 32 bits, and "$1FFFFFFFF" has a ninth significant hex
    // digit. "inf", "nan" and "0x10" are here because general C parsers such as strtod accept
    // them.
    const struct {
        bool real;
        std::string_view data;
    } cases[] = {
        {false, "12a"},         {false, "+"},          {false, "-"},           {false, "$"},
        {false, "1.5"},         {false, "2147483648"}, {false, "$1FFFFFFFF"}, {false, "x"},
        {false, "1,000"},       {false, "\xFF"},       {true, "e5"},           {true, "."},
        {true, "-."},           {true, "1e"},          {true, "1e+"},          {true, "1.2.3"},
        {true, "1e64"},         {true, "1e-64"},       {true, "--1"},          {true, "1,5"},
        {true, "12a"},          {true, "+"},           {true, "0x10"},         {true, "inf"},
        {true, "nan"},          {true, "1.71e38"},     {true, "1E63"},         {true, "$10"},
    };
    for (const auto& c : cases) {
        // The reader is made inside the lambda, so every token starts at position 0 on a machine
        // of its own.
        const Ended ended = runOnSimPc([&] {
            TextReader reader{c.data};
            if (c.real)
                readReal(reader);
            else
                readInt(reader);
        });
        EXPECT_EQ(ended.status, 106) << '"' << c.data << '"';
        EXPECT_TRUE(isRuntimeErrorMessage(ended.transcript, 106)) << '"' << c.data << "\" gave " << ended.transcript;
    }
}

TEST(MalformedNumber, TheRecordsBeforeItAreRead) {
    // Captured by reference, so the count is still there after the program inside has ended.
    int readBefore = 0;
    const Ended ended = runOnSimPc([&] {
        TextReader reader{std::string_view("1 2 3x 4")};
        readBefore += readInt(reader);
        readBefore += readInt(reader);
        readInt(reader);
        readBefore = -1;
    });
    EXPECT_EQ(ended.status, 106);
    EXPECT_EQ(readBefore, 3);
}

// ---- fields and line ends -------------------------------------------------------

TEST(ReadField, StopsBeforeALineEndOrCtrlZ) {
    // The second read at the same place gives an empty field and does not run on into the X of the
    // next line; moving on is the work of readLineEnd.
    TextReader alone{std::string_view("TARO\r\nX")};
    EXPECT_EQ(readField<8>(alone).view(), "TARO");
    EXPECT_EQ(alone.position, 4u);
    EXPECT_EQ(readField<8>(alone).view(), "");  // the line end is never consumed

    // The second field asks for 10 characters and gets the 4 that are left: the end of the text
    // stops a field just as a line end does.
    TextReader padded{std::string_view("TARO    1995")};
    EXPECT_EQ(readField<8>(padded).view(), "TARO    ");
    EXPECT_EQ(readField<10>(padded).view(), "1995");

    TextReader atCtrlZ{std::string_view("AB\x1A" "CD")};
    EXPECT_EQ(readField<8>(atCtrlZ).view(), "AB");
    // After the Ctrl-Z the text counts as ended, although "CD" is still behind it.
    EXPECT_TRUE(textAtEnd(atCtrlZ));

    // A line feed alone ends a line too.
    TextReader lineFeed{std::string_view("AB\nCD\r\n")};
    EXPECT_EQ(readField<8>(lineFeed).view(), "AB");
    EXPECT_EQ(lineFeed.position, 2u);
}

TEST(ReadField, TheExportLineOfTaroReadsBackFieldByField) {
    const Text line = concat({"TARO    ", "1995- 3- 5", " ", formatInt(12, 0), " ", formatInt(3000, 0), " ",
                              formatInt(150, 0), " ", formatInt(260, 0), " ", formatRealSci(730.0 / 3, 17), " ",
                              formatInt(250, 0), " ", formatInt(240, 0), "\r\n"});
    // The written line is checked before it is read back, so a fault in the formatting is not
    // mistaken for one in the reading.
    EXPECT_EQ(str(line), "TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n");

    TextReader reader{line.view()};
    EXPECT_EQ(readField<8>(reader).view(), "TARO    ");
    EXPECT_EQ(readField<10>(reader).view(), "1995- 3- 5");
    EXPECT_EQ(readInt(reader), 12);
    EXPECT_EQ(readInt(reader), 3000);
    EXPECT_EQ(readInt(reader), 150);
    EXPECT_EQ(readInt(reader), 260);
    EXPECT_DOUBLE_EQ(readReal(reader), 243.33333333);
    EXPECT_EQ(readInt(reader), 250);
    EXPECT_EQ(readInt(reader), 240);
    EXPECT_FALSE(textAtEnd(reader));
    // Has to be called between records: readField would stop at once at the unread line end and
    // give an empty name.
    readLineEnd(reader);
    EXPECT_TRUE(textAtEnd(reader));
    // One more empty line reads as a record of empty fields and zeros.
    EXPECT_EQ(readField<8>(reader).view(), "");
    EXPECT_EQ(readInt(reader), 0);
    EXPECT_EQ(readReal(reader), 0.0);
}

TEST(ReadLineEnd, SkipsThroughACarriageReturnAndALineFeedRightAfterItOrEitherAlone) {
    // Only one line is skipped per call: "a\nb\r\nY" stops at 2, before the b. A text without a
    // line end is skipped to its end, and a Ctrl-Z stops the search before the line end behind it.
    const struct {
        std::string_view data;
        std::size_t positionAfter;
        bool atEnd;
    } cases[] = {
        {"abc\r\nX", 5, false},   {"abc\rX", 4, false},      {"\r\r\n", 1, false},
        {"a\nb\r\nY", 2, false},  {"abc\nX", 4, false},      {"\n\r\n", 1, false},       {"abc\x1A\r\n", 3, true},
        {"abc", 3, true},         {"", 0, true},             {"\r\n\x1A", 2, true},
    };
    for (const auto& c : cases) {
        TextReader reader{c.data};
        readLineEnd(reader);
        EXPECT_EQ(reader.position, c.positionAfter) << '"' << c.data << '"';
        EXPECT_EQ(textAtEnd(reader), c.atEnd) << '"' << c.data << '"';
    }
}

TEST(TextAtEnd, AtTheEndOrBeforeACtrlZ) {
    EXPECT_TRUE(textAtEnd(TextReader{std::string_view("")}));
    EXPECT_TRUE(textAtEnd(TextReader{std::string_view("\x1A" "more")}));
    EXPECT_FALSE(textAtEnd(TextReader{std::string_view("\r\n")}));
    EXPECT_FALSE(textAtEnd(TextReader{std::string_view(" ")}));
    // A reader may start at the very end; position 2 in a text of 2 characters is valid and means
    // nothing is left.
    EXPECT_TRUE(textAtEnd(TextReader{std::string_view("ab"), 2}));
}

// ---- the 6-byte real --------------------------------------------------------------

TEST(Real48, BytesOfKnownValuesBothWays) {
    // Doubling 0.5 to 1.0 raises the first byte by one, and 1.0 and -1.0 differ only in the top
    // bit of the last. 1.0 + 2^-39 is the next value above 1.0, which sets the lowest bit of the
    // second byte.
    const struct {
        double value;
        std::array<std::uint8_t, 6> bytes;
    } cases[] = {
        {0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0.5, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {-1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {3.0, {0x82, 0x00, 0x00, 0x00, 0x00, 0x40}},
        {60.0, {0x86, 0x00, 0x00, 0x00, 0x00, 0x70}},
        {100.0, {0x87, 0x00, 0x00, 0x00, 0x00, 0x48}},
        {secondsPerTickExact, {0x7C, 0x88, 0xD1, 0x8D, 0xF9, 0x60}},
        {0x1p-128, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x1p127 - 0x1p87, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {-(0x1p127 - 0x1p87), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {1.0 + 0x1p-39, {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toReal48(c.value), bytes(c.bytes)) << c.value;
        // Compared exactly, because a 40-bit significand fits a double's 53 bits and nothing may
        // be lost on the way out.
        EXPECT_EQ(toDouble(bytes(c.bytes)), c.value) << c.value;
    }
}

TEST(Real48, StoringTakesTheNearestTiesToEven) {
    // Next to 1.0 the step is 2^-39, so 2^-40 is the halfway point. 2.0 - 2^-41 is nearer to 2.0
    // than to the value below it and rounds up into the next exponent. A value just under 2^-128
    // becomes zero and is not rounded up, and the last row lies just under the halfway point to
    // 2^127, so it still fits.
    const struct {
        double value;
        std::array<std::uint8_t, 6> bytes;
    } cases[] = {
        {0.0549254932198, {0x7C, 0x88, 0xD1, 0x8D, 0xF9, 0x60}},
        {1.0 + 0x1p-40, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},           // tie, to the even 1.0
        {1.0 + 3 * 0x1p-40, {0x81, 0x02, 0x00, 0x00, 0x00, 0x00}},       // tie, to the even 1 + 2^-38
        {1.0 + 0x1p-40 + 0x1p-52, {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}},  // just past the tie
        {-(1.0 + 0x1p-41), {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {2.0 - 0x1p-41, {0x82, 0x00, 0x00, 0x00, 0x00, 0x00}},           // the carry moves the exponent
        {-0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x1p-128 * (1 - 0x1p-50), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1e-300, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x1p127 - 0x1p86 - 0x1p74, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) EXPECT_EQ(toReal48(c.value), bytes(c.bytes)) << c.value;
}

TEST(Real48, AZeroExponentByteIsZeroWhateverFollows) {
    EXPECT_EQ(toDouble(bytes({0x00, 0x12, 0x34, 0x56, 0x78, 0xFF})), 0.0);
    // -0.0 == 0.0 is true, so the sign has to be asked for separately.
    EXPECT_FALSE(std::signbit(toDouble(bytes({0x00, 0, 0, 0, 0, 0x80}))));
}

TEST(Real48, EveryFormComesBackByteForByte) {
    std::mt19937_64 random(1995);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t r = random();
        Real48 value;
        // Spreads the low 48 bits of r over the six bytes; the top 16 are not used.
        for (int b = 0; b < 6; ++b) value.bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));
        // Any pattern with a zero exponent byte reads as 0.0 and would come back with all six
        // bytes zero, so it cannot match.
        if (value.bytes[0] == 0) continue;
        ASSERT_EQ(toReal48(toDouble(value)), value) << std::hex << r;
    }
}

TEST(Real48, TooLargeEndsTheProgramWithRuntimeError205) {
    // 2^127 - 2^86 is halfway between the largest value and 2^127; the tie goes to the even side,
    // which is 2^127 and does not fit.
    for (const double tooLarge : {0x1p127, -0x1p127, 0x1p127 - 0x1p86, 1e300, HUGE_VAL}) {
        const Ended ended = runOnSimPc([&] { toReal48(tooLarge); });
        EXPECT_EQ(ended.status, 205) << tooLarge;
        EXPECT_TRUE(isRuntimeErrorMessage(ended.transcript, 205)) << ended.transcript;
    }
    // 2^100 can be stored, but its square 2^200 cannot, so here it is the product that ends the
    // program.
    const Real48 big = toReal48(0x1p100);
    const Ended ended = runOnSimPc([&] { real48Product(big, big); });
    EXPECT_EQ(ended.status, 205);
}

// The exact product ticks × secondsPerTick, its significand an integer times
// 2^-44, against the stored result: within half a 40-bit step, ties even.
TEST(Real48Product, LapTimesAreTheExactProductRoundedOnce) {
    // The last five bytes of secondsPerTick, read from the back, with 0x80 setting the leading bit
    // of the significand, whose place in the bytes belongs to the sign.
    const std::uint64_t tickSignificand = std::uint64_t{0x80} << 32 | 0x60F98DD188u;
    for (std::uint32_t ticks = 1; ticks <= 65535; ++ticks) {
        const double lapSeconds = toDouble(real48Product(toReal48(ticks), secondsPerTick));
        // Below 2^16 times 2^40, so the product is exact in 64 bits.
        const std::uint64_t exact = ticks * tickSignificand;
        const auto stored = static_cast<std::uint64_t>(std::ldexp(lapSeconds, 44));
        // Shows that the cast to an integer cut nothing off; otherwise the distance below would be
        // measured from a wrong value.
        ASSERT_EQ(std::ldexp(static_cast<double>(stored), -44), lapSeconds);
        // The bits of the exact product that do not fit into 40. One tick has 40 bits, so nothing
        // is dropped and the distance must be 0; three ticks have 42, so two are dropped and the
        // step is 4.
        const int dropped = std::max(0, static_cast<int>(std::bit_width(exact)) - 40);
        const std::uint64_t step = std::uint64_t{1} << dropped;
        // Both are unsigned, so the smaller is taken from the larger to keep the difference from
        // wrapping.
        const std::uint64_t distance = stored > exact ? stored - exact : exact - stored;
        ASSERT_LE(2 * distance, step) << ticks;
        if (2 * distance == step) {
            // In a tie the number of steps must be even.
            ASSERT_EQ(stored / step % 2, 0u) << ticks;
        }
        // A multiple of the step has no bits below the 40 that can be stored.
        ASSERT_EQ(stored % step, 0u) << ticks;
    }
}

TEST(Real48Product, LapTimeTexts) {
    // 18 ticks are 0.98866 seconds and show as 0.99; the minute is passed between 1092 and 1093
    // ticks. The width of 5 pads short times with a blank but does not cut 3599.54.
    const struct {
        std::uint16_t ticks;
        std::string_view lapTime;
    } cases[] = {
        {0, " 0.00"}, {1, " 0.05"}, {18, " 0.99"}, {364, "19.99"}, {1092, "59.98"}, {1093, "60.03"}, {65535, "3599.54"},
    };
    for (const auto& c : cases) {
        const Real48 lapSeconds = real48Product(toReal48(c.ticks), secondsPerTick);
        EXPECT_EQ(str(formatReal(toDouble(lapSeconds), 5, 2)), c.lapTime) << c.ticks;
    }
    EXPECT_EQ(toDouble(real48Product(toReal48(1092), secondsPerTick)), 59.978638596017844974994659423828125);
}

TEST(Real48Product, SignsZerosAndUnderflow) {
    const Real48 three = toReal48(3.0);
    const Real48 minusHalf = toReal48(-0.5);
    EXPECT_EQ(toDouble(real48Product(three, minusHalf)), -1.5);
    EXPECT_EQ(toDouble(real48Product(minusHalf, minusHalf)), 0.25);
    EXPECT_EQ(real48Product(three, Real48()), Real48());
    // An operand whose first byte is zero counts as zero, whatever its other bytes hold.
    EXPECT_EQ(real48Product(bytes({0x00, 1, 2, 3, 4, 5}), three), Real48());
    const Real48 tiny = toReal48(0x1p-100);
    // 2^-200 is below the smallest value and becomes zero without an error, unlike a product that
    // is too large. The next line lands exactly on 2^-128, which is still kept.
    EXPECT_EQ(real48Product(tiny, tiny), Real48());
    EXPECT_EQ(toDouble(real48Product(toReal48(0x1p-64), toReal48(0x1p-64))), 0x1p-128);
}

// ---- numbers through text and back ------------------------------------------------

TEST(RoundTrip, ScientificTextReadsBackTo11Digits) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // With a mantissa below 10 these exponents stay under 1e38 and above 2^-128, so readReal
    // accepts every text written.
    std::uniform_int_distribution<int> exponent(-38, 37);
    std::vector<double> values = {0.0, 1.0, -1.0, 243.333333333333, 0.0625, 9.99999999995, 0x1p-128,
                                  0x1p127 - 0x1p87, 59.978638596017845};
    for (int i = 0; i < 2000; ++i)
        values.push_back((i % 2 ? -1 : 1) * mantissa(random) * std::pow(10.0, exponent(random)));
    for (const double x : values) {
        const Text written = formatRealSci(x, 17);
        const std::string line = " " + str(written) + "\r\n";
        TextReader reader{line};
        const double read = readReal(reader);
        // Writing the value read must give the same text, so going round again loses nothing more.
        EXPECT_EQ(str(formatRealSci(read, 17)), str(written)) << x;
        // Eleven digits put the text within half a unit of the last one, at most 5e-11 of the
        // value; the small excess allows for the rounding of the doubles themselves.
        EXPECT_LE(std::fabs(read - x), std::fabs(x) * 5.0000001e-11) << str(written);
    }
}

TEST(RoundTrip, FixedPointTextReadsBack) {
    for (const double x : {0.0, 25.0, -1.5, 18.75, 100.0, 59.98, 1e15, 0.00001234568}) {
        // Two decimals round the last value, 0.00001234568, to 0.00, so what is read back is
        // compared with x rounded in the same way.
        const Text written = formatReal(x, 8, 2);
        TextReader reader{written.view()};
        EXPECT_DOUBLE_EQ(readReal(reader), std::round(x * 100) / 100) << str(written);
    }
}

// ---- the conversions for libraries without floating-point <charconv> --------

#if defined(__cpp_lib_to_chars)
// The library's own conversions are the reference here.
std::vector<double> sampleDoubles() {
    std::mt19937_64 random(7);
    // Holds both ends of the range and the smallest normal number; 1e22 is exact as a double, 1e23
    // is not.
    std::vector<double> values = {0.0, 1.0, 0.5, 0.1, 2.675, 1e15, 1e22, 1e23, 0x1p-1074, 0x1p-1022,
                                  std::numeric_limits<double>::max(), 99999999999.7, 0.49999999999999994};
    for (int i = 0; i < 3000; ++i) {
        // Clearing the top bit leaves a random pattern without a sign, so every exponent is as
        // likely as the next and the very large and very small come up often.
        double x = std::bit_cast<double>(random() & 0x7FFF'FFFF'FFFF'FFFFull);
        // Infinities and NaNs are passed over, along with the second value of that round.
        if (!std::isfinite(x)) continue;
        values.push_back(x);
        // Adds ordinary sizes: a whole number of up to 53 bits, scaled by 2^-90 to 2^49.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 140) - 90));
    }
    return values;
}

TEST(ExactChars, FixedFormIsTheLibrarysByteForByte) {
    // 309 whole digits, the point and 1074 places are 1384 characters, so the largest case still
    // fits.
    std::array<char, 1400> ours{}, library{};
    for (const double x : sampleDoubles()) {
        for (const int places : {0, 1, 2, 11, 17, 60, 1074}) {
            const auto a = exact_chars::toCharsFixed(ours.data(), ours.data() + ours.size(), x, places);
            const auto b = std::to_chars(library.data(), library.data() + library.size(), x, std::chars_format::fixed,
                                         places);
            ASSERT_EQ(a.ec, b.ec) << x << " " << places;
            // Compares only up to the returned end; the characters behind it are left from earlier
            // values.
            ASSERT_EQ(std::string_view(ours.data(), a.ptr), std::string_view(library.data(), b.ptr))
                << std::hexfloat << x << " " << places;
        }
    }
    // Too little room is refused, as the library does.
    EXPECT_EQ(exact_chars::toCharsFixed(ours.data(), ours.data() + 3, 1234.5, 1).ec, std::errc::value_too_large);
}

TEST(ExactChars, DecimalReadingIsTheLibrarysToTheBit) {
    std::mt19937_64 random(11);
    std::vector<std::string> texts = {"0", "-0", "1", "0.1", "2.675", "1.", ".5", "-.5e3", "1e", "1e+", "12e-3x",
                                      "99999999999999999999999999999999.5", "9007199254740993",
                                      "2.2250738585072011e-308", "1e400", "-1e400", "", "-", ".", "e5", "x",
                                      // near and at the ends of the range, and halfway points
                                      "4.9406564584124654e-324", "2.4703282292062328e-324", "3.7e-324",
                                      "2.2250738585072012e-308", "1.7976931348623157e308", "1.7976931348623158e308",
                                      "1.7976931348623159e308", "9007199254740995", "0.000000000000000000000000001",
                                      "0." + std::string(900, '0') + "1e900", std::string(900, '9') + "e-700",
                                      "1" + std::string(799, '0') + "1e-800",
                                      // whole numbers at and just above halfway points (the last two
                                      // by bits past their top 64), about 2^128, and 10^38 and 10^39
                                      "72057594037927946", "9223372036854776832", "9223372036854776833",
                                      "5066496331203310797e1", "6663730740633402737e2", "3.4028236692093e38",
                                      "3.4028236692094e38", "-1.7000000000E+38", "1e38", "1e39"};
    for (const double x : sampleDoubles()) {
        // The shortest text that reads back to the same double, at most 24 characters long.
        std::array<char, 32> shortest{};
        texts.emplace_back(shortest.data(), std::to_chars(shortest.data(), shortest.data() + 32, x).ptr);
        // the same digits with one more, near a halfway point
        texts.push_back(texts.back() + "5");
        texts.push_back(std::to_string(random() % 1000000) + "." + std::to_string(random()) + "e" +
                        std::to_string(static_cast<int>(random() % 80) - 40));
    }
    for (const std::string& text : texts) {
        // Both start from the same odd value: from_chars leaves its result alone when it refuses a
        // text, and ours must then still hold -7 as well.
        double ours = -7.0, library = -7.0;
        const auto a = exact_chars::fromCharsDecimal(text.data(), text.data() + text.size(), ours);
        const auto b = std::from_chars(text.data(), text.data() + text.size(), library);
        EXPECT_EQ(a.ec, b.ec) << text;
        // The end pointer shows how much was taken: "1e" stops after the 1, and "12e-3x" before
        // the x.
        EXPECT_EQ(a.ptr, b.ptr) << text;
        // The bits are compared because 0.0 == -0.0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(library)) << text;
    }
}
#endif

}  // namespace
}  // namespace klackk
