// Numbers to text and back, the only way numbers become text in the game.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_string.h"

namespace klackk {

// Decimal form, "-" in front when negative, right-aligned in width; never cut.
Text formatInt(std::int32_t value, int width);

// Fixed point with exactly `decimals` (0 to 11) digits behind the point and at
// most 11 significant digits (places beyond show 0); nearest, ties away from
// zero on the exact value; a negative value keeps its "-" even when every
// shown digit is 0. Right-aligned in width; never cut.
Text formatReal(double value, int width, int decimals);

// " d.dddE+xx" with width - 6 significant digits (2 to 11), nearest, ties away
// from zero; a blank in front of a value that is zero or positive.
Text formatRealSci(double value, int width);

struct ParsedInt {
    std::int32_t value = 0;
    std::uint16_t errorPosition = 0;  // 0 when the whole text was used, else 1-based
};

// Leading blanks skipped; the rest must be [+|-](digits | $hexdigits).
ParsedInt parseInt(std::string_view text);

}  // namespace klackk
