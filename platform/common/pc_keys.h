// The PC's keys as DOS delivers them to the program: a character code, or 0
// and the scan code of a key that has no character (the function, cursor and
// editing keys, Shift-Tab and the keys held with Alt). Every face turns what
// its keyboard sends into these, through the one table here.
#pragma once

#include <cstdint>
#include <optional>

namespace klackk::common {

struct PcKey {
    std::uint8_t ascii;     // 0 for a key without a character code
    std::uint8_t scanCode;  // the PC scan code of such a key, else 0
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

constexpr PcKey characterKey(std::uint8_t ascii) { return {ascii, 0}; }
constexpr PcKey extendedKey(std::uint8_t scanCode) { return {0, scanCode}; }

// The keys with a character code of their own.
inline constexpr PcKey enterKey = characterKey(13);
inline constexpr PcKey backspaceKey = characterKey(8);
inline constexpr PcKey tabKey = characterKey(9);
inline constexpr PcKey escapeKey = characterKey(27);

// The PC's scan codes of the keys without a character code.
inline constexpr std::uint8_t scanShiftTab = 15;
inline constexpr std::uint8_t scanF1 = 59;  // F2 to F10 follow it
inline constexpr std::uint8_t scanHome = 71;
inline constexpr std::uint8_t scanUp = 72;
inline constexpr std::uint8_t scanPageUp = 73;
inline constexpr std::uint8_t scanLeft = 75;
inline constexpr std::uint8_t scanRight = 77;
inline constexpr std::uint8_t scanEnd = 79;
inline constexpr std::uint8_t scanDown = 80;
inline constexpr std::uint8_t scanPageDown = 81;
inline constexpr std::uint8_t scanInsert = 82;
inline constexpr std::uint8_t scanDelete = 83;

// F1 to F10; none for the function keys the PC's keyboard lacks (F11 and on).
std::optional<PcKey> functionKey(int number);

// A character typed: printable ASCII as itself, the code page's characters
// above ASCII by their codes, and any other character (a Cyrillic letter, the
// euro sign) as the code page's question mark, which stands for it as a
// letter no PC key gives: a miss in a game, not a key lost. None for the
// control characters: each face knows its own control keys.
std::optional<PcKey> typedKey(char32_t character);

// A character typed with Ctrl held: a letter (either case) or one of
// [ \ ] ^ _ gives its control code, Ctrl-C the 3 that breaks off; Ctrl-@
// gives no character code under DOS; the others give none.
std::optional<PcKey> keyWithCtrl(char32_t character);

// A character typed with Alt held: a letter (either case) gives its key's
// Alt code, the row 1 to 0, - and = the codes 120 to 131; the space bar its
// blank, as without Alt; the others give nothing on the PC.
std::optional<PcKey> keyWithAlt(char32_t character);

}  // namespace klackk::common
