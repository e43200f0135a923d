// Digits 3 cells wide and 5 rows high, drawn from full blocks.
#pragma once

#include <cstdint>

namespace klackk {

// Draws 0 to 9 with its top-left cell at the tracked position and moves the
// position 4 columns left; any other value draws nothing.
void drawDigit(std::int16_t digit);

// Units at the tracked position, tens and hundreds 4 and 8 columns left.
void drawNumber3(std::int16_t value);

}  // namespace klackk
