// Code page 437, the character set of the PC's text screen, as every face of
// the PC shows it: the Unicode glyph of every code, or the nearest ASCII
// character where UTF-8 cannot be shown; and back from typed characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klackk::common {

// The glyph the PC shows for this code; code 00h is an empty cell.
char32_t cp437ToUnicode(std::uint8_t code);

// A character in UTF-8, appended.
void appendUtf8(std::string& out, char32_t character);

// Codes of the code page as the text they show, in UTF-8.
std::string cp437ToUtf8(std::string_view codes);
// A text file of the PC's in UTF-8: ASCII as it is, line ends and all, the
// upper half of the code page as the characters it shows.
std::string cp437TextToUtf8(std::string_view text);

// A printable ASCII character standing in for the glyph.
char cp437ToAscii(std::uint8_t code);

// The code of a character typed on the keyboard, for the characters above
// ASCII that the code page has; none for the rest.
std::optional<std::uint8_t> cp437FromUnicode(char32_t character);

// Text in the locale's encoding (UTF-8, else taken as Latin-1) in code page
// 437, as its characters would be typed: ASCII as it is, the others through
// cp437FromUnicode; characters the code page lacks and broken UTF-8 left out.
std::string cp437FromLocaleText(std::string_view text, bool utf8);

}  // namespace klackk::common
