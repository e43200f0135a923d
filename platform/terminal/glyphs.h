// Code page 437, the character set of the PC's text screen, as a terminal
// shows it: the Unicode glyph of every code, or the nearest ASCII character
// when the terminal cannot take UTF-8.
#pragma once

#include <cstdint>
#include <optional>

namespace klackk::terminal {

// The glyph the PC shows for this code; code 00h is an empty cell.
char32_t cp437ToUnicode(std::uint8_t code);

// A printable ASCII character standing in for the glyph.
char cp437ToAscii(std::uint8_t code);

// The code of a character typed on the keyboard, for the characters above
// ASCII that the code page has; none for the rest.
std::optional<std::uint8_t> cp437FromUnicode(char32_t character);

}  // namespace klackk::terminal
