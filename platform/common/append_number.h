// A whole number appended to a text in decimal, as the lines of a program
// on a server and the PC's facts for a page carry their numbers.
#pragma once

#include <array>
#include <charconv>
#include <string>

namespace klackk::common {

template <typename Number>
void appendNumber(std::string& out, Number value) {
    std::array<char, 24> digits;  // the longest 64-bit number, its sign too
    out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr);
}

}  // namespace klackk::common
