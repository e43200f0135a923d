// Sequential readers over the bytes of a text file (the import's klackk.tmp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/short_string.h"

namespace klackk {

// Ctrl-Z: the end of a text, wherever it stands.
inline constexpr char textEndMark = 0x1A;

struct TextReader {
    std::string_view data;  // the whole file
    std::size_t position = 0;
    std::string_view name = {};  // what a malformed number's runtime error calls the text
};

// The next characters, at most capacity, stopping before a line end (carriage
// return or line feed) or a Ctrl-Z, none of which is consumed.
std::string_view readFieldText(TextReader& reader, std::size_t capacity);
template <std::size_t N>
ShortString<N> readField(TextReader& reader) {
    return ShortString<N>(readFieldText(reader, N));
}

// A token after skipping codes 32 and below (Ctrl-Z excepted); at the end of
// the text or at a Ctrl-Z the result is 0 and no error. A malformed token ends
// the program with runtime error 106, whose second line names the text, the
// token's line and the token (its characters outside printable ASCII as ?):
// "klackk: klackk.tmp: line 2: a malformed number, "3x0"". A token is at most 32 characters for
// readInt and 64 for readReal; the characters past that are left for the
// next read. readReal gives the nearest double; storing it rounds it again.
std::int32_t readInt(TextReader& reader);
double readReal(TextReader& reader);

// Skips the rest of the line and its line end: a carriage return and a line
// feed right after it, either of them alone (as other systems' editors write
// lines); stops before a Ctrl-Z and at the end of the text.
void readLineEnd(TextReader& reader);

// True when no character is left or the next one is a Ctrl-Z.
bool textAtEnd(const TextReader& reader);

}  // namespace klackk
