// The member file's 6-byte reals: their bytes both ways, the rounding of a
// double into them, their range, and the product that makes the lap time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>

#include "tests/support/text_checks.h"
#include "text/number_format.h"
#include "text/real48.h"

namespace klackk {
namespace {

using testing::bytes;
using testing::Ended;
using testing::isRuntimeErrorMessage;
using testing::runOnSimPc;
using testing::secondsPerTick;
using testing::str;

constexpr double secondsPerTickExact = 0.05492549321979822707362473011016845703125;

// The first byte is the exponent plus 129, then come 39 fraction bits, lowest byte first, with the
// sign in the last byte's top bit. 100 is 1.5625 × 2^6, so its first byte is 6 + 129 = 0x87 and
// its last is 0.5625 × 128 = 0x48.
TEST(Real48, BytesOfKnownValuesBothWays) {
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
        EXPECT_EQ(toDouble(bytes(c.bytes)), c.value) << c.value;
    }
}

// A whole number straight into the bytes: the known values, and every tick
// count and the 32-bit extremes as the double of the same number stores.
TEST(Real48, WholeNumbersConvertExactly) {
    const struct {
        std::int32_t value;
        std::array<std::uint8_t, 6> bytes;
    } cases[] = {
        {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  {1, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {-1, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}}, {3, {0x82, 0x00, 0x00, 0x00, 0x00, 0x40}},
        {60, {0x86, 0x00, 0x00, 0x00, 0x00, 0x70}}, {100, {0x87, 0x00, 0x00, 0x00, 0x00, 0x48}},
    };
    for (const auto& c : cases) EXPECT_EQ(integerToReal48(c.value), bytes(c.bytes)) << c.value;
    // ASSERT stops at the first mismatch, where EXPECT could print up to 140001 failures.
    for (std::int32_t value = -70000; value <= 70000; ++value) {
        ASSERT_EQ(integerToReal48(value), toReal48(static_cast<double>(value))) << value;
    }
    // INT32_MIN is the case to keep, since its magnitude 2^31 does not fit a positive 32-bit
    // integer.
    for (const std::int32_t value : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 1 << 30, -(1 << 30)}) {
        EXPECT_EQ(integerToReal48(value), toReal48(static_cast<double>(value))) << value;
    }
}

// Next to 1.0 one step of the format is 2^-39, so 2^-40 is exactly half a step. The value just
// under 2^-128 becomes zero although 2^-128 is nearer, and the last case lies just below the
// midpoint above the largest value, so it still fits.
TEST(Real48, StoringTakesTheNearestTiesToEven) {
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
    // -0.0 compares equal to 0.0, so the sign has to be asked for separately.
    EXPECT_FALSE(std::signbit(toDouble(bytes({0x00, 0, 0, 0, 0, 0x80}))));
}

TEST(Real48, EveryFormComesBackByteForByte) {
    std::mt19937_64 random(1995);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t r = random();
        Real48 value;
        for (int b = 0; b < 6; ++b) value.bytes[b] = static_cast<std::uint8_t>(r >> (8 * b));
        // Such forms read as zero and come back as six zero bytes, so they would not match. The
        // others fit a double exactly, with 40 significant bits against its 53.
        if (value.bytes[0] == 0) continue;
        ASSERT_EQ(toReal48(toDouble(value)), value) << std::hex << r;
    }
}

TEST(Real48, TooLargeEndsTheProgramWithRuntimeError205) {
    // 2^127 - 2^86 is the tie between the largest value and 2^127; the even neighbour is 2^127,
    // which is out of range.
    for (const double tooLarge : {0x1p127, -0x1p127, 0x1p127 - 0x1p86, 1e300, HUGE_VAL}) {
        const Ended ended = runOnSimPc([&] { toReal48(tooLarge); });
        EXPECT_EQ(ended.status, 205) << tooLarge;
        EXPECT_TRUE(isRuntimeErrorMessage(ended.transcript, 205)) << ended.transcript;
    }
    // 2^100 itself fits, so the error has to come from the product, 2^200.
    const Real48 big = toReal48(0x1p100);
    const Ended ended = runOnSimPc([&] { real48Product(big, big); });
    EXPECT_EQ(ended.status, 205);
}

// The exact product ticks × secondsPerTick, its significand an integer times
// 2^-44, against the stored result: within half a 40-bit step, ties even.
TEST(Real48Product, LapTimesAreTheExactProductRoundedOnce) {
    // The leading 1 that the bytes leave out, put back above the 39 fraction bits. Times a 16-bit
    // tick count this 40-bit number needs at most 56 bits, so the product below is exact.
    const std::uint64_t tickSignificand = std::uint64_t{0x80} << 32 | 0x60F98DD188u;
    for (std::uint32_t ticks = 1; ticks <= 65535; ++ticks) {
        const double lapSeconds = toDouble(real48Product(toReal48(ticks), secondsPerTick));
        const std::uint64_t exact = ticks * tickSignificand;
        const auto stored = static_cast<std::uint64_t>(std::ldexp(lapSeconds, 44));
        // The cast above cuts off any fraction; coming back to the same double shows there was
        // none.
        ASSERT_EQ(std::ldexp(static_cast<double>(stored), -44), lapSeconds);
        // The bits of the exact product that do not fit into 40. One tick drops none and must be
        // exact; 65535 ticks give 56 bits, drop 16 and allow a step of 65536.
        const int dropped = std::max(0, static_cast<int>(std::bit_width(exact)) - 40);
        const std::uint64_t step = std::uint64_t{1} << dropped;
        const std::uint64_t distance = stored > exact ? stored - exact : exact - stored;
        ASSERT_LE(2 * distance, step) << ticks;
        if (2 * distance == step) {
            ASSERT_EQ(stored / step % 2, 0u) << ticks;
        }
        // A multiple of the step has no bits below the 40 that can be stored.
        ASSERT_EQ(stored % step, 0u) << ticks;
    }
}

TEST(Real48Product, LapTimeTexts) {
    const struct {
        std::uint16_t ticks;
        std::string_view lapTime;
    } cases[] = {
        {0, " 0.00"}, {1, " 0.05"}, {18, " 0.99"}, {364, "19.99"}, {1092, "59.98"}, {1093, "60.03"}, {65535, "3599.54"},
    };
    // The width of 5 is a minimum: 65535 ticks take seven characters. 1092 and 1093 ticks lie on
    // either side of a minute.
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
    // A zero exponent byte makes a factor zero even with other bytes set, and the product is the
    // plain zero form.
    EXPECT_EQ(real48Product(bytes({0x00, 1, 2, 3, 4, 5}), three), Real48());
    // 2^-200 is below the range and gives zero without an error, while 2^-128 below is the
    // smallest value that is still kept.
    const Real48 tiny = toReal48(0x1p-100);
    EXPECT_EQ(real48Product(tiny, tiny), Real48());
    EXPECT_EQ(toDouble(real48Product(toReal48(0x1p-64), toReal48(0x1p-64))), 0x1p-128);
}

}  // namespace
}  // namespace klackk
