// The conversions of doubles to and from decimal text. Where the C++
// library lacks the floating-point forms of <charconv>, they are done here
// by exact arithmetic on big natural numbers: a double is a natural number
// times a power of two, so its every decimal digit can be worked out, and a
// decimal text is a ratio of two naturals, rounded to the nearest double.
#include "text/decimal_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace klackk {

namespace exact_chars {
namespace {

constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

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

unsigned bitAt(const Natural& n, std::size_t bit) {
    return bit / 32 < n.size() ? n[bit / 32] >> bit % 32 & 1 : 0;
}

void shiftRightByOne(Natural& n) {
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = n[i] >> 1 | (i + 1 < n.size() ? n[i + 1] << 31 : 0);
    while (!n.empty() && n.back() == 0) n.pop_back();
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
        digits.erase(keep);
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

    // The significant digits as one integer N, the value being N * 10^exponent:
    // read straight into a number when there are at most 19 of them.
    exponent -= fractionEnd - fractionStart;
    std::uint64_t whole = 0;
    std::size_t significant = 0;
    for (const auto& [from, to] : {std::pair{integerStart, integerEnd}, std::pair{fractionStart, fractionEnd}})
        for (const char* d = from; d != to; ++d) {
            if (significant == 0 && *d == '0') continue;
            if (++significant <= 19) whole = whole * 10 + static_cast<std::uint64_t>(*d - '0');
        }
    if (significant == 0) {
        value = negative ? -0.0 : 0.0;
        return {at, std::errc{}};
    }
    // Most numbers are short (an export's are 11 digits): an integer below
    // 2^53 and a power of ten up to 10^22 are both exact doubles, so their
    // one product or quotient is rounded once, as the long way would.
    constexpr std::array<double, 23> exactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (significant <= 15 && exponent >= -22 && exponent <= 22) {
        const double power = exactPowersOfTen[static_cast<std::size_t>(exponent < 0 ? -exponent : exponent)];
        const double result = exponent < 0 ? static_cast<double>(whole) / power : static_cast<double>(whole) * power;
        value = negative ? -result : result;
        return {at, std::errc{}};
    }
    // A whole number below 2^128 (every number a Real48 holds is one or
    // below 1) is exact in 128 bits; its top 64 bits, the lowest of them also
    // set when any bit below is, round to the double as the whole would.
    if (significant <= 19 && exponent >= 0 && exponent <= 38) {
        using Wide = unsigned __int128;
        Wide power = 1;
        for (long long i = 0; i < exponent; ++i) power *= 10;
        if (whole <= ~Wide{0} / power) {
            const Wide product = whole * power;
            const int bits = 128 - (static_cast<std::uint64_t>(product >> 64) != 0
                                        ? std::countl_zero(static_cast<std::uint64_t>(product >> 64))
                                        : 64 + std::countl_zero(static_cast<std::uint64_t>(product)));
            const int dropped = std::max(bits - 64, 0);
            const bool below = dropped > 0 && (product & ((Wide{1} << dropped) - 1)) != 0;
            const double result = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(product >> dropped) | below), dropped);
            value = negative ? -result : result;
            return {at, std::errc{}};
        }
    }

    std::string digits(integerStart, integerEnd);
    digits.append(fractionStart, fractionEnd);
    digits.erase(0, digits.find_first_not_of('0'));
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

    // Nine decimal digits at a time, each step one limb's multiply.
    constexpr std::array<std::uint32_t, 10> powersOfTen = {1,      10,      100,      1000,      10000,
                                                           100000, 1000000, 10000000, 100000000, 1000000000};
    Natural n;
    for (std::size_t first = 0; first < digits.size(); first += 9) {
        const std::size_t count = std::min<std::size_t>(9, digits.size() - first);
        std::uint32_t chunk = 0;
        for (std::size_t i = first; i < first + count; ++i) chunk = chunk * 10 + static_cast<std::uint32_t>(digits[i] - '0');
        multiplyBy(n, powersOfTen[count]);
        addSmall(n, chunk);
    }
    Natural denominator{1};
    for (; exponent > 0; exponent -= std::min(exponent, 9LL)) multiplyBy(n, powersOfTen[std::min(exponent, 9LL)]);
    for (; exponent < 0; exponent += std::min(-exponent, 9LL)) multiplyBy(denominator, powersOfTen[std::min(-exponent, 9LL)]);

    // q = N * 2^scale / denominator with 55 or 56 bits, and whether anything remains.
    const long long scale = static_cast<long long>(bitLength(denominator)) - static_cast<long long>(bitLength(n)) + 55;
    std::uint64_t quotient = 0;
    bool remainder = false;
    if (denominator.size() == 1 && denominator[0] == 1) {
        // A whole number: q is its top 56 bits, no division needed.
        if (scale >= 0) {
            quotient = (n[0] | (n.size() > 1 ? std::uint64_t{n[1]} << 32 : 0)) << scale;
        } else {
            const auto dropped = static_cast<std::size_t>(-scale);
            for (int bit = 0; bit < 56; ++bit) quotient |= std::uint64_t{bitAt(n, dropped + static_cast<std::size_t>(bit))} << bit;
            for (std::size_t limb = 0; limb < dropped / 32 && !remainder; ++limb) remainder = n[limb] != 0;
            remainder = remainder || (n[dropped / 32] & ((std::uint32_t{1} << dropped % 32) - 1)) != 0;
        }
    } else {
        if (scale > 0) shiftLeft(n, static_cast<std::size_t>(scale));
        if (scale < 0) shiftLeft(denominator, static_cast<std::size_t>(-scale));
        Natural shifted = denominator;
        shiftLeft(shifted, 57);
        for (int bit = 57; bit >= 0; --bit) {
            if (compare(shifted, n) <= 0) {
                subtract(n, shifted);
                quotient |= std::uint64_t{1} << bit;
            }
            shiftRightByOne(shifted);
        }
        remainder = !n.empty();
    }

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

}  // namespace klackk
