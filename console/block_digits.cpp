/*
 * Draws numbers as block digits three columns wide and five rows high, in the colour already
 * selected. The work rests on the shared cursor of textScreen: the caller puts it on the top left
 * cell of the units digit, and each digit drawn leaves it ready for the next one to the left.
 */
#include "console/block_digits.h"

#include <array>
#include <string_view>

#include "console/text_screen.h"

namespace klackk {
namespace {

constexpr char block = static_cast<char>(0xDB);
constexpr std::array<char, 3> full{block, block, block};
constexpr std::array<char, 3> sides{block, ' ', block};
constexpr std::array<char, 3> right{' ', ' ', block};
constexpr std::array<char, 3> left{block, ' ', ' '};

using Digit = std::array<const std::array<char, 3>*, 5>;
constexpr std::array<Digit, 10> digits{{
    {&full, &sides, &sides, &sides, &full},
    {&right, &right, &right, &right, &right},
    {&full, &right, &full, &left, &full},
    {&full, &right, &full, &right, &full},
    {&sides, &sides, &full, &right, &right},
    {&full, &left, &full, &right, &full},
    {&full, &left, &full, &sides, &full},
    {&full, &right, &right, &right, &right},
    {&full, &sides, &full, &sides, &full},
    {&full, &sides, &full, &right, &right},
}};

void putPattern(const std::array<char, 3>& pattern) { putText(std::string_view(pattern.data(), pattern.size())); }

}  // namespace

void drawDigit(std::int16_t digit) {
    // The cursor stays where it is too, so a skipped digit leaves no gap.
    if (digit < 0 || digit > 9) return;
    const Digit& rows = digits[static_cast<std::size_t>(digit)];
    for (std::size_t row = 0; row < 4; ++row) {
        putPattern(*rows[row]);
        textScreen.cursorCol -= 3;
        textScreen.cursorRow += 1;
    }
    putPattern(*rows[4]);
    // The last row left the cursor three columns right of the digit's start, so 7 back is 4 left
    // of it: three for the next digit and one blank between.
    textScreen.cursorCol -= 7;
    textScreen.cursorRow -= 4;
}

// The remainder takes the sign of the value, so a negative value draws
// nothing for its negative remainders (no caller passes one).
void drawNumber3(std::int16_t value) {
    int v = value;
    // Three places are drawn whatever the value, units first: 60 shows as 060, and from 1000 on
    // the higher digits are dropped. Started in column 34, 250 puts its 0 at 34, its 5 at 30 and
    // its 2 at 26.
    for (int place = 0; place < 3; ++place) {
        drawDigit(static_cast<std::int16_t>(v % 10));
        v /= 10;
    }
}

}  // namespace klackk
