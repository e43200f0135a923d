// Numbers to text and back. Reals are rounded on their exact decimal
// expansion, so that a tie is a tie of the value itself and goes away from
// zero, the game's one rounding rule; printf would round ties to even.
#include "text/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "text/decimal_conversion.h"

namespace klackk {
namespace {

constexpr int maxSignificantDigits = 11;

// 10^n for every number of decimals a real is shown with.
constexpr std::array<std::uint64_t, maxSignificantDigits + 1> powersOfTen = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000, 10'000'000'000, 100'000'000'000};

// Every digit of a finite magnitude, without the point, with a spare '0' in
// front for a carry. A double has at most 1074 binary places behind the
// point and, with those, at most 16 digits before it; or no places behind and
// at most 309 digits.
struct ExactDigits {
    std::array<char, 1120> digits;
    int count = 0;  // digits[0] is the spare
    int point = 0;  // digits before the point, the spare included

    explicit ExactDigits(double magnitude) {
        int places = 0;
        if (magnitude != 0.0) {
            int binaryExponent = 0;
            const double mantissa = std::frexp(magnitude, &binaryExponent);
            const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
            places = std::max(0, 53 - binaryExponent - std::countr_zero(bits));
        }
        digits[0] = '0';
        char* const first = digits.data() + 1;
        // Room is kept behind for the zeros that rounding may look at.
        const auto written = toCharsFixed(first, digits.data() + digits.size() - 16, magnitude, places);
        char* end = written.ptr;
        char* const dot = std::find(first, end, '.');
        point = static_cast<int>(dot - digits.data());
        if (dot != end) {
            std::memmove(dot, dot + 1, static_cast<std::size_t>(end - dot - 1));
            --end;
        }
        count = static_cast<int>(end - digits.data());
    }

    int firstNonZero() const {
        for (int i = 1; i < count; ++i)
            if (digits[i] != '0') return i;
        return -1;
    }

    void padTo(int wanted) {
        while (count < wanted) digits[count++] = '0';
    }

    // Keeps the digits before `keep`, the rest becoming 0; rounds half up,
    // which on exact digits is nearest with ties away from zero.
    void roundAt(int keep) {
        padTo(keep + 1);
        const bool up = digits[keep] >= '5';
        std::fill(digits.begin() + keep, digits.begin() + count, '0');
        if (!up) return;
        int i = keep - 1;
        while (digits[i] == '9') digits[i--] = '0';
        ++digits[i];
    }
};

Text padded(std::string_view text, int width) {
    Text result;
    const auto blanks = static_cast<std::size_t>(
        std::clamp(width - static_cast<int>(text.size()), 0, static_cast<int>(Text::capacity)));
    std::fill_n(result.chars.begin(), blanks, ' ');
    const std::size_t kept = std::min(text.size(), Text::capacity - blanks);
    std::copy_n(text.begin(), kept, result.chars.begin() + static_cast<std::ptrdiff_t>(blanks));
    result.len = static_cast<std::uint8_t>(blanks + kept);
    return result;
}

// Infinities and NaN have no Real48 form; they are only kept from harm here.
Text notFinite(double value, int width) {
    const std::string_view name = std::isnan(value) ? "nan" : "inf";
    return padded(concat({std::signbit(value) ? "-" : "", name}).view(), width);
}

constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
    if (isDecimalDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The magnitude times 10^decimals, rounded half up, when it is below 10^11,
// where no digit is cut for the 11 significant ones: worked out in whole
// numbers from the double's own bits, the same result as the exact digits
// give, at a fraction of the cost (the game shows its lap time at every tick).
std::optional<std::uint64_t> shortScaled(double magnitude, int decimals) {
    constexpr std::uint64_t limit = 100'000'000'000;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // magnitude = mantissa * 2^exponent
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int exponent = biased == 0 ? -1074 : biased - 1075;
    const std::uint64_t power = powersOfTen[static_cast<std::size_t>(decimals)];
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * power;  // below 2^90
    if (exponent >= 0) {
        if (exponent > 40 || scaled >= limit) return std::nullopt;
        const unsigned __int128 whole = scaled << exponent;
        if (whole >= limit) return std::nullopt;
        return static_cast<std::uint64_t>(whole);
    }
    const int shift = -exponent;
    if (shift >= 127) return 0;  // far below a half
    const unsigned __int128 one = 1;
    const unsigned __int128 whole = scaled >> shift;
    if (whole >= limit) return std::nullopt;
    const unsigned __int128 rest = scaled & ((one << shift) - 1);
    return static_cast<std::uint64_t>(whole) + (rest >= one << (shift - 1) ? 1 : 0);
}

}  // namespace

Text formatInt(std::int32_t value, int width) {
    std::array<char, 12> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return padded(std::string_view(text.data(), static_cast<std::size_t>(written.ptr - text.data())), width);
}

Text formatReal(double value, int width, int decimals) {
    if (!std::isfinite(value)) return notFinite(value, width);
    decimals = std::clamp(decimals, 0, maxSignificantDigits);
    if (const std::optional<std::uint64_t> scaled = shortScaled(std::fabs(value), decimals)) {
        // A sign, 12 digits before the point, the point and 11 decimals,
        // written from the last digit back.
        std::array<char, 32> text;
        char* const end = text.data() + text.size();
        char* at = end;
        std::uint64_t rest = *scaled;
        for (int i = 0; i < decimals; ++i, rest /= 10) *--at = static_cast<char>('0' + rest % 10);
        if (decimals > 0) *--at = '.';
        do {
            *--at = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (value < 0) *--at = '-';
        return padded(std::string_view(at, static_cast<std::size_t>(end - at)), width);
    }
    ExactDigits exact(std::fabs(value));
    int keep = exact.point + decimals;
    if (const int first = exact.firstNonZero(); first >= 0) keep = std::min(keep, first + maxSignificantDigits);
    exact.roundAt(keep);
    exact.padTo(exact.point + decimals);

    // A sign, at most 309 digits before the point, the point and 11 decimals.
    std::array<char, 324> text;
    std::size_t length = 0;
    // The sign belongs to the value: -0.004 shows as -0.00, while -0.0,
    // which is no negative value, shows as 0.00.
    if (value < 0) text[length++] = '-';
    int from = 0;
    while (from < exact.point - 1 && exact.digits[from] == '0') ++from;
    for (int i = from; i < exact.point; ++i) text[length++] = exact.digits[i];
    if (decimals > 0) {
        text[length++] = '.';
        for (int i = exact.point; i < exact.point + decimals; ++i) text[length++] = exact.digits[i];
    }
    return padded(std::string_view(text.data(), length), width);
}

Text formatRealSci(double value, int width) {
    if (!std::isfinite(value)) return notFinite(value, width);
    const int shownDigits = std::clamp(width - 6, 2, maxSignificantDigits);
    ExactDigits exact(std::fabs(value));
    int first = exact.firstNonZero();
    int exponent = 0;
    if (first < 0) {
        first = 1;
        exact.padTo(first + shownDigits);
    } else {
        exponent = exact.point - 1 - first;
        exact.roundAt(first + shownDigits);
        // A carry out of the leading digit makes it 10.00..., that is 1.00... one power up.
        if (exact.digits[first - 1] != '0') {
            --first;
            ++exponent;
        }
    }

    std::array<char, 24> text;
    std::size_t length = 0;
    text[length++] = value < 0 ? '-' : ' ';
    text[length++] = exact.digits[first];
    text[length++] = '.';
    for (int i = first + 1; i < first + shownDigits; ++i) text[length++] = exact.digits[i];
    text[length++] = 'E';
    text[length++] = exponent < 0 ? '-' : '+';
    const int exponentMagnitude = std::abs(exponent);
    if (exponentMagnitude < 10) text[length++] = '0';
    length = static_cast<std::size_t>(
        std::to_chars(text.data() + length, text.data() + text.size(), exponentMagnitude).ptr - text.data());
    return padded(std::string_view(text.data(), length), width);
}

ParsedInt parseInt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    const auto failAt = [](std::size_t index) { return ParsedInt{0, static_cast<std::uint16_t>(index + 1)}; };
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

    std::uint32_t magnitude = 0;
    if (at < text.size() && text[at] == '$') {
        if (++at == text.size()) return failAt(at);
        // A hexadecimal number is a 32-bit pattern: $FFFFFFFF is -1.
        for (; at < text.size(); ++at) {
            const int digit = hexDigitValue(text[at]);
            if (digit < 0 || magnitude > 0x0FFFFFFFu) return failAt(at);
            magnitude = magnitude << 4 | static_cast<std::uint32_t>(digit);
        }
    } else {
        if (at == text.size()) return failAt(at);
        const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        std::uint64_t wide = 0;
        for (; at < text.size(); ++at) {
            if (!isDecimalDigit(text[at])) return failAt(at);
            wide = wide * 10 + static_cast<std::uint64_t>(text[at] - '0');
            if (wide > limit) return failAt(at);
        }
        magnitude = static_cast<std::uint32_t>(wide);
    }
    if (negative) magnitude = 0u - magnitude;
    return ParsedInt{static_cast<std::int32_t>(magnitude), 0};
}

}  // namespace klackk
