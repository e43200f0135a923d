// The 6-byte real: packing and unpacking, and the product held to 40 bits.
#include "text/real48.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/dos_errors.h"
#include "platform/runtime_error.h"

namespace klackk {
namespace {

constexpr int significandBits = 40;
constexpr std::uint64_t hiddenBit = std::uint64_t{1} << (significandBits - 1);
constexpr int exponentBias = 129;

// A value as significand (hidden bit included, 40 bits) times 2^(exponent -
// 129 - 39), the way the bytes hold it.
struct Unpacked {
    bool negative = false;
    int exponent = 0;  // 0: the value is zero
    std::uint64_t significand = 0;
};

Unpacked unpack(const Real48& value) {
    Unpacked u;
    u.exponent = value.bytes[0];
    if (u.exponent == 0) return u;
    const std::uint64_t fraction = std::uint64_t{value.bytes[1]} | std::uint64_t{value.bytes[2]} << 8 |
                                   std::uint64_t{value.bytes[3]} << 16 | std::uint64_t{value.bytes[4]} << 24 |
                                   std::uint64_t{value.bytes[5] & 0x7Fu} << 32;
    u.negative = (value.bytes[5] & 0x80u) != 0;
    u.significand = hiddenBit | fraction;
    return u;
}

// Exponents below 1 are values under 2^-128: zero, as the 6-byte form has no
// denormals. Above 255 the value does not fit, and the program ends.
Real48 pack(bool negative, int exponent, std::uint64_t significand) {
    Real48 packed;
    if (exponent < 1) return packed;
    if (exponent > 255) runtimeError(floatingOverflowError);
    const std::uint64_t fraction = significand & (hiddenBit - 1);
    packed.bytes[0] = static_cast<std::uint8_t>(exponent);
    packed.bytes[1] = static_cast<std::uint8_t>(fraction);
    packed.bytes[2] = static_cast<std::uint8_t>(fraction >> 8);
    packed.bytes[3] = static_cast<std::uint8_t>(fraction >> 16);
    packed.bytes[4] = static_cast<std::uint8_t>(fraction >> 24);
    packed.bytes[5] = static_cast<std::uint8_t>((fraction >> 32) | (negative ? 0x80u : 0u));
    return packed;
}

// Shifts right by `drop` bits (1 to 63), to nearest, ties to even.
std::uint64_t roundedShift(unsigned __int128 bits, int drop) {
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    const unsigned __int128 rest = bits & ((half << 1) - 1);
    std::uint64_t kept = static_cast<std::uint64_t>(bits >> drop);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    return kept;
}

}  // namespace

// A double's bits: the sign, 11 bits of exponent biased by 1023, and 52 of
// fraction behind a hidden 1.
constexpr int doubleFractionBits = 52;
constexpr int doubleBias = 1023;

// Every 6-byte real is a normal double, its 40 bits exact in the double's 53.
double toDouble(Real48 value) {
    const Unpacked u = unpack(value);
    if (u.exponent == 0) return 0.0;
    const std::uint64_t bits = (u.negative ? std::uint64_t{1} << 63 : 0) |
                               static_cast<std::uint64_t>(u.exponent - exponentBias + doubleBias) << doubleFractionBits |
                               (u.significand & (hiddenBit - 1)) << (doubleFractionBits - (significandBits - 1));
    double result = 0.0;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

Real48 toReal48(double value) {
    if (std::isnan(value) || std::isinf(value)) runtimeError(floatingOverflowError);
    const double magnitude = std::fabs(value);
    // Below 2^-128 lie zero, the doubles' denormals and the smallest normals.
    if (magnitude < 0x1p-128) return Real48();
    std::uint64_t doubleBits = 0;
    std::memcpy(&doubleBits, &magnitude, sizeof doubleBits);
    const int biased = static_cast<int>(doubleBits >> doubleFractionBits);
    // The 53 bits of a double, as an integer, cut to 40 bits.
    const std::uint64_t hidden = std::uint64_t{1} << doubleFractionBits;
    const std::uint64_t bits = hidden | (doubleBits & (hidden - 1));
    std::uint64_t significand = roundedShift(bits, doubleFractionBits + 1 - significandBits);
    int exponent = biased - doubleBias + exponentBias;
    if (significand == hiddenBit << 1) {
        significand = hiddenBit;
        ++exponent;
    }
    return pack(std::signbit(value), exponent, significand);
}

// Every 32-bit whole number fits the 40-bit significand.
Real48 integerToReal48(std::int32_t value) {
    if (value == 0) return Real48();
    const std::uint64_t magnitude =
        value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) : static_cast<std::uint64_t>(value);
    const int width = std::bit_width(magnitude);
    return pack(value < 0, exponentBias + width - 1, magnitude << (significandBits - width));
}

Real48 real48Product(Real48 a, Real48 b) {
    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    if (x.exponent == 0 || y.exponent == 0) return Real48();
    // Two 40-bit significands make 79 or 80 bits.
    const unsigned __int128 product = static_cast<unsigned __int128>(x.significand) * y.significand;
    const bool wide = (product >> (2 * significandBits - 1)) != 0;
    std::uint64_t significand = roundedShift(product, wide ? significandBits : significandBits - 1);
    int exponent = x.exponent + y.exponent - exponentBias + (wide ? 1 : 0);
    if (significand == hiddenBit << 1) {
        significand = hiddenBit;
        ++exponent;
    }
    return pack(x.negative != y.negative, exponent, significand);
}

}  // namespace klackk
