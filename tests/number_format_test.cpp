// Numbers as the game writes them: whole numbers right-aligned, reals in
// fixed point rounded on their exact value and in scientific form, and the
// reading of a whole number from its text; what is written reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/text_checks.h"
#include "text/number_format.h"
#include "text/real48.h"
#include "text/text_file.h"

namespace klackk {
namespace {

using testing::secondsPerTick;
using testing::str;

// ---- numbers to text ----------------------------------------------------------

TEST(FormatInt, RightAlignedAndNeverCut) {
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

struct RealCase {
    double value;
    int width, decimals;
    std::string_view expected;
};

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
    std::array<char, 1500> buffer;
    char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                              std::chars_format::fixed, 1074).ptr;
    std::string digits = "0";
    digits.append(buffer.data(), end);
    const std::size_t dot = digits.find('.');
    digits.erase(dot, 1);
    const std::size_t first = digits.find_first_not_of('0');
    std::size_t keep = dot + static_cast<std::size_t>(decimals);
    if (first != std::string::npos) keep = std::min(keep, first + 11);
    const bool up = digits[keep] >= '5';
    std::fill(digits.begin() + static_cast<std::ptrdiff_t>(keep), digits.end(), '0');
    for (std::size_t i = keep; up && i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            break;
        }
        digits[i] = '0';
    }
    std::string whole = digits.substr(0, dot);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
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
    for (std::uint32_t ticks = 0; ticks <= 65535; ticks += 7) {
        values.push_back(toDouble(real48Product(toReal48(static_cast<std::uint16_t>(ticks)), secondsPerTick)));
    }
    std::mt19937_64 random(2027);
    for (int i = 0; i < 3000; ++i) {
        values.push_back(static_cast<double>(random() % 100000) / static_cast<double>(1 << (random() % 12)));
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 100) *
                         (i % 2 ? -1 : 1));
    }
    for (const double x : values) {
        for (int decimals = 0; decimals <= 11; ++decimals) {
            ASSERT_EQ(str(formatReal(x, 0, decimals)), exactlyRounded(x, decimals)) << x << " d" << decimals;
        }
    }
}
#endif

TEST(FormatReal, AWidthBeyondTheTextCapacityGivesBlanksOnly) {
    const Text wide = formatReal(1.0, 300, 2);
    EXPECT_EQ(wide.length(), 255u);
    EXPECT_EQ(wide.view().find_first_not_of(' '), std::string_view::npos);
}

TEST(FormatRealSci, DigitsSetByTheWidth) {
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

// ---- text to a whole number --------------------------------------------------

TEST(ParseInt, ValueOrTheFirstPositionThatDoesNotFit) {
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

// ---- numbers through text and back ------------------------------------------------

TEST(RoundTrip, ScientificTextReadsBackTo11Digits) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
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
        EXPECT_EQ(str(formatRealSci(read, 17)), str(written)) << x;
        EXPECT_LE(std::fabs(read - x), std::fabs(x) * 5.0000001e-11) << str(written);
    }
}

TEST(RoundTrip, FixedPointTextReadsBack) {
    for (const double x : {0.0, 25.0, -1.5, 18.75, 100.0, 59.98, 1e15, 0.00001234568}) {
        const Text written = formatReal(x, 8, 2);
        TextReader reader{written.view()};
        EXPECT_DOUBLE_EQ(readReal(reader), std::round(x * 100) / 100) << str(written);
    }
}

}  // namespace
}  // namespace klackk
