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
#include <string>
#include <vector>

namespace klackk {
namespace {

constexpr int maxSignificantDigits = 11;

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
    const int blanks = std::clamp(width - static_cast<int>(text.size()), 0, static_cast<int>(Text::capacity));
    for (int i = 0; i < blanks; ++i) result.append(' ');
    result.append(text);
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

}  // namespace

Text formatInt(std::int32_t value, int width) {
    std::array<char, 12> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return padded(std::string_view(text.data(), static_cast<std::size_t>(written.ptr - text.data())), width);
}

Text formatReal(double value, int width, int decimals) {
    if (!std::isfinite(value)) return notFinite(value, width);
    decimals = std::clamp(decimals, 0, maxSignificantDigits);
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

// ---- the floating-point conversions

namespace exact_chars {
namespace {

// A natural number in base 2^32, least significant limb first.
using Natural = std::vector<std::uint32_t>;

void multiplyBy(Natural& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : n) {
        const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

void addSmall(Natural& n, std::uint32_t addend) {
    for (std::uint32_t& limb : n) {
        const std::uint64_t sum = static_cast<std::uint64_t>(limb) + addend;
        limb = static_cast<std::uint32_t>(sum);
        addend = static_cast<std::uint32_t>(sum >> 32);
        if (addend == 0) return;
    }
    if (addend != 0) n.push_back(addend);
}

std::size_t bitLength(const Natural& n) {
    return n.empty() ? 0 : (n.size() - 1) * 32 + static_cast<std::size_t>(std::bit_width(n.back()));
}

void shiftLeft(Natural& n, std::size_t bits) {
    if (n.empty()) return;
    const std::size_t limbs = bits / 32;
    const unsigned within = bits % 32;
    if (within != 0) {
        std::uint32_t carry = 0;
        for (std::uint32_t& limb : n) {
            const std::uint32_t next = limb >> (32 - within);
            limb = limb << within | carry;
            carry = next;
        }
        if (carry != 0) n.push_back(carry);
    }
    n.insert(n.begin(), limbs, 0);
}

int compare(const Natural& a, const Natural& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a -= b, where b <= a.
void subtract(Natural& a, const Natural& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t difference = static_cast<std::int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
        borrow = difference < 0 ? 1 : 0;
        if (difference < 0) difference += std::int64_t{1} << 32;
        a[i] = static_cast<std::uint32_t>(difference);
    }
    while (!a.empty() && a.back() == 0) a.pop_back();
}

// The decimal digits, most significant first; "0" for zero.
std::string decimalDigits(Natural n) {
    std::string reversed;
    while (!n.empty()) {
        // One division by 10^9 gives nine digits.
        std::uint64_t remainder = 0;
        for (std::size_t i = n.size(); i-- > 0;) {
            const std::uint64_t current = remainder << 32 | n[i];
            n[i] = static_cast<std::uint32_t>(current / 1'000'000'000);
            remainder = current % 1'000'000'000;
        }
        while (!n.empty() && n.back() == 0) n.pop_back();
        for (int i = 0; i < 9; ++i) {
            reversed += static_cast<char>('0' + remainder % 10);
            remainder /= 10;
        }
    }
    while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
    if (reversed.empty()) return std::string(1, '0');
    return {reversed.rbegin(), reversed.rend()};
}

}  // namespace

std::to_chars_result toCharsFixed(char* first, char* last, double value, int places) {
    // value = mantissa * 2^exponent exactly; a negative exponent becomes
    // mantissa * 5^-exponent / 10^-exponent, so every digit is an integer's.
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    exponent = mantissa == 0 ? 0 : exponent - 53;
    while (mantissa != 0 && (mantissa & 1) == 0 && exponent < 0) {
        mantissa >>= 1;
        ++exponent;
    }
    Natural n{static_cast<std::uint32_t>(mantissa), static_cast<std::uint32_t>(mantissa >> 32)};
    int decimalsHeld = 0;
    for (; exponent > 0; exponent -= std::min(exponent, 31)) multiplyBy(n, 1u << std::min(exponent, 31));
    for (; exponent < 0; ++exponent, ++decimalsHeld) multiplyBy(n, 5);
    while (!n.empty() && n.back() == 0) n.pop_back();
    std::string digits = decimalDigits(std::move(n));

    // Fewer places than held: round half to even on the exact digits, as
    // the library does.
    if (places < decimalsHeld) {
        if (digits.size() < static_cast<std::size_t>(decimalsHeld) + 1)
            digits.insert(0, static_cast<std::size_t>(decimalsHeld) + 1 - digits.size(), '0');
        const std::size_t keep = digits.size() - static_cast<std::size_t>(decimalsHeld - places);
        const char next = digits[keep];
        const bool beyondHalf = digits.find_first_not_of('0', keep + 1) != std::string::npos;
        const bool odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
        digits.resize(keep);
        if (next > '5' || (next == '5' && (beyondHalf || odd))) {
            std::size_t i = keep;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
            } else {
                ++digits[i - 1];
            }
        }
        decimalsHeld = places;
    }
    if (digits.size() < static_cast<std::size_t>(decimalsHeld) + 1)
        digits.insert(0, static_cast<std::size_t>(decimalsHeld) + 1 - digits.size(), '0');

    const std::size_t integerDigits = digits.size() - static_cast<std::size_t>(decimalsHeld);
    const std::size_t needed = digits.size() + (places > 0 ? 1 : 0) + static_cast<std::size_t>(places - decimalsHeld);
    if (last - first < static_cast<std::ptrdiff_t>(needed)) return {last, std::errc::value_too_large};
    char* out = std::copy_n(digits.data(), integerDigits, first);
    if (places > 0) {
        *out++ = '.';
        out = std::copy(digits.begin() + static_cast<std::ptrdiff_t>(integerDigits), digits.end(), out);
        out = std::fill_n(out, places - decimalsHeld, '0');
    }
    return {out, std::errc{}};
}

std::from_chars_result fromCharsDecimal(const char* first, const char* last, double& value) {
    const auto digitsFrom = [last](const char* at) {
        while (at != last && isDecimalDigit(*at)) ++at;
        return at;
    };
    const char* at = first;
    const bool negative = at != last && *at == '-';
    if (negative) ++at;
    const char* const integerStart = at;
    const char* const integerEnd = digitsFrom(at);
    const char* fractionStart = integerEnd;
    const char* fractionEnd = integerEnd;
    at = integerEnd;
    if (at != last && *at == '.') {
        fractionStart = at + 1;
        fractionEnd = digitsFrom(fractionStart);
        at = fractionEnd;
    }
    if (integerEnd == integerStart && fractionEnd == fractionStart) return {first, std::errc::invalid_argument};
    long long exponent = 0;
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* digits = at + 1;
        const bool exponentNegative = digits != last && *digits == '-';
        if (digits != last && (*digits == '+' || *digits == '-')) ++digits;
        const char* const exponentEnd = digitsFrom(digits);
        if (exponentEnd != digits) {
            for (const char* d = digits; d != exponentEnd; ++d) exponent = std::min(exponent * 10 + (*d - '0'), 100'000LL);
            if (exponentNegative) exponent = -exponent;
            at = exponentEnd;
        }
    }

    // The significant digits as one integer N, the value being N * 10^exponent.
    std::string digits(integerStart, integerEnd);
    digits.append(fractionStart, fractionEnd);
    exponent -= fractionEnd - fractionStart;
    const std::size_t firstDigit = digits.find_first_not_of('0');
    if (firstDigit == std::string::npos) {
        value = negative ? -0.0 : 0.0;
        return {at, std::errc{}};
    }
    digits.erase(0, firstDigit);
    // No halfway point between two doubles has more than 767 significant
    // digits: beyond 800, the rest counts only as being there or not.
    constexpr std::size_t keptDigits = 800;
    if (digits.size() > keptDigits) {
        const bool restNonZero = digits.find_first_not_of('0', keptDigits) != std::string::npos;
        exponent += static_cast<long long>(digits.size() - keptDigits);
        digits.resize(keptDigits);
        if (restNonZero) {
            digits += '1';
            --exponent;
        }
    }
    const long long magnitude = static_cast<long long>(digits.size()) + exponent;  // 10^(magnitude-1) <= value
    if (magnitude > 310) return {at, std::errc::result_out_of_range};
    if (magnitude < -330) return {at, std::errc::result_out_of_range};

    Natural n;
    for (const char d : digits) {
        multiplyBy(n, 10);
        addSmall(n, static_cast<std::uint32_t>(d - '0'));
    }
    Natural denominator{1};
    for (; exponent > 0; --exponent) multiplyBy(n, 10);
    for (; exponent < 0; ++exponent) multiplyBy(denominator, 10);

    // q = N * 2^scale / denominator with 55 or 56 bits, and whether anything remains.
    const long long scale = static_cast<long long>(bitLength(denominator)) - static_cast<long long>(bitLength(n)) + 55;
    if (scale > 0) shiftLeft(n, static_cast<std::size_t>(scale));
    if (scale < 0) shiftLeft(denominator, static_cast<std::size_t>(-scale));
    std::uint64_t quotient = 0;
    for (int bit = 57; bit >= 0; --bit) {
        Natural shifted = denominator;
        shiftLeft(shifted, static_cast<std::size_t>(bit));
        if (compare(shifted, n) <= 0) {
            subtract(n, shifted);
            quotient |= std::uint64_t{1} << bit;
        }
    }
    const bool remainder = !n.empty();

    // Rounded to nearest, ties to even, at the precision the result has
    // there: 53 bits, fewer below the smallest normal double.
    const int quotientBits = std::bit_width(quotient);
    const long long topExponent = quotientBits - 1 - scale;
    const long long precision = topExponent >= -1022 ? 53 : 53 - (-1022 - topExponent);
    const long long drop = quotientBits - precision;
    std::uint64_t mantissa = drop >= 64 ? 0 : quotient >> drop;
    const bool half = drop >= 1 && drop <= 64 && (quotient >> (drop - 1) & 1) != 0;
    const bool below = remainder || (drop >= 2 && (drop >= 65 || (quotient & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0));
    if (half && (below || (mantissa & 1) != 0)) ++mantissa;
    const double result = std::ldexp(static_cast<double>(mantissa), static_cast<int>(drop - scale));
    if (std::isinf(result) || result == 0.0) return {at, std::errc::result_out_of_range};
    value = negative ? -result : result;
    return {at, std::errc{}};
}

}  // namespace exact_chars

#if defined(__cpp_lib_to_chars)
std::to_chars_result toCharsFixed(char* first, char* last, double value, int places) {
    return std::to_chars(first, last, value, std::chars_format::fixed, places);
}
std::from_chars_result fromCharsDecimal(const char* first, const char* last, double& value) {
    return std::from_chars(first, last, value);
}
#else
std::to_chars_result toCharsFixed(char* first, char* last, double value, int places) {
    return exact_chars::toCharsFixed(first, last, value, places);
}
std::from_chars_result fromCharsDecimal(const char* first, const char* last, double& value) {
    return exact_chars::fromCharsDecimal(first, last, value);
}
#endif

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
