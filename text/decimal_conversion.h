// Doubles to decimal text and back, exactly.
#pragma once

#include <charconv>

namespace klackk {

// The floating-point conversions of <charconv> that the game uses. Some C++
// libraries lack them; there the same results come from exact arithmetic.
// `value` is finite and not negative; `places` digits follow the point.
std::to_chars_result toCharsFixed(char* first, char* last, double value, int places);
// A decimal number, [-]digits[.digits][e[+|-]digits], the longest such start
// of the text, to the nearest double.
std::from_chars_result fromCharsDecimal(const char* first, const char* last, double& value);

// What toCharsFixed and fromCharsDecimal do where the library has no
// conversion of its own; open here so that every build can check it.
namespace exact_chars {
std::to_chars_result toCharsFixed(char* first, char* last, double value, int places);
std::from_chars_result fromCharsDecimal(const char* first, const char* last, double& value);
}  // namespace exact_chars

}  // namespace klackk
