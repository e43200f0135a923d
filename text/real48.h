// The 6-byte real of the member file: exponent byte biased by 129, then a
// 39-bit fraction with the sign in the top bit, lowest byte first.
#pragma once

#include <array>
#include <cstdint>

namespace klackk {

struct Real48 {
    std::array<std::uint8_t, 6> bytes{};
    friend bool operator==(const Real48&, const Real48&) = default;
};

// Exact: every Real48 value is a double.
double toDouble(Real48 value);

// The nearest Real48 (ties to even); zero, -0.0 included, is six zero bytes,
// magnitudes below 2^-128 become zero. A magnitude too large for the form
// ends the program with runtime error 205 (floating-point overflow).
Real48 toReal48(double value);
// A whole number, exactly, without a double between.
Real48 integerToReal48(std::int32_t value);

// The product held to the 40-bit significand, rounded to nearest once, from
// the exact product (not through a double, which would round twice).
Real48 real48Product(Real48 a, Real48 b);

}  // namespace klackk
