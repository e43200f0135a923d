// The exact conversions between doubles and decimal text that stand in for
// a library without floating-point <charconv>, against the library's own.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/decimal_conversion.h"

namespace klackk {
namespace {

#if defined(__cpp_lib_to_chars)
// The library's own conversions are the reference here.
std::vector<double> sampleDoubles() {
    std::mt19937_64 random(7);
    std::vector<double> values = {0.0, 1.0, 0.5, 0.1, 2.675, 1e15, 1e22, 1e23, 0x1p-1074, 0x1p-1022,
                                  std::numeric_limits<double>::max(), 99999999999.7, 0.49999999999999994};
    for (int i = 0; i < 3000; ++i) {
        double x = std::bit_cast<double>(random() & 0x7FFF'FFFF'FFFF'FFFFull);
        if (!std::isfinite(x)) continue;
        values.push_back(x);
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 140) - 90));
    }
    return values;
}

TEST(ExactChars, FixedFormIsTheLibrarysByteForByte) {
    std::array<char, 1400> ours{}, library{};
    for (const double x : sampleDoubles()) {
        for (const int places : {0, 1, 2, 11, 17, 60, 1074}) {
            const auto a = exact_chars::toCharsFixed(ours.data(), ours.data() + ours.size(), x, places);
            const auto b = std::to_chars(library.data(), library.data() + library.size(), x, std::chars_format::fixed,
                                         places);
            ASSERT_EQ(a.ec, b.ec) << x << " " << places;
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
                                      "0." + std::string(900, '0') + "1e900", std::string(900, '9').append("e-700"),
                                      "1" + std::string(799, '0') + "1e-800",
                                      // whole numbers at and just above halfway points (the last two
                                      // by bits past their top 64), about 2^128, and 10^38 and 10^39
                                      "72057594037927946", "9223372036854776832", "9223372036854776833",
                                      "5066496331203310797e1", "6663730740633402737e2", "3.4028236692093e38",
                                      "3.4028236692094e38", "-1.7000000000E+38", "1e38", "1e39"};
    for (const double x : sampleDoubles()) {
        std::array<char, 32> shortest{};
        const std::string text(shortest.data(), std::to_chars(shortest.data(), shortest.data() + 32, x).ptr);
        texts.push_back(text);
        // the same digits with one more, near a halfway point
        texts.push_back(text + "5");
        texts.push_back(std::to_string(random() % 1000000) + "." + std::to_string(random()) + "e" +
                        std::to_string(static_cast<int>(random() % 80) - 40));
    }
    for (const std::string& text : texts) {
        double ours = -7.0, library = -7.0;
        const auto a = exact_chars::fromCharsDecimal(text.data(), text.data() + text.size(), ours);
        const auto b = std::from_chars(text.data(), text.data() + text.size(), library);
        EXPECT_EQ(a.ec, b.ec) << text;
        EXPECT_EQ(a.ptr, b.ptr) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(library)) << text;
    }
}
#endif

}  // namespace
}  // namespace klackk
