// Reading the import text by KLACKK's rules for a text file: fields by
// character count, numbers as blank-separated tokens, Ctrl-Z as the end.
#include "text/text_file.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/dos_errors.h"
#include "platform/runtime_error.h"
#include "text/decimal_conversion.h"
#include "text/number_format.h"

namespace klackk {
namespace {

constexpr char carriageReturn = 0x0D;
constexpr char lineFeed = 0x0A;

// The runtime read a number into a buffer of limited size: the characters of
// a longer token are left for the next read.
constexpr std::size_t intTokenLimit = 32;
constexpr std::size_t realTokenLimit = 64;

constexpr int largestRealExponent = 63;
// Anything from here on rounds to 2^127, which the 6-byte form cannot hold.
constexpr double real48Overflow = 0x1p127 - 0x1p86;

constexpr bool isBlankCode(char c) { return static_cast<unsigned char>(c) <= 32; }
constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// What was read since `start`. Not substr: the page's build may take the
// copy of it made with exceptions, a trip through JavaScript at every field.
std::string_view readSince(const TextReader& reader, std::size_t start) {
    return std::string_view(reader.data.data() + start, reader.position - start);
}

// Empty at the end of the text or at a Ctrl-Z, which is left unread.
std::string_view nextToken(TextReader& reader, std::size_t limit) {
    const std::string_view data = reader.data;
    while (reader.position < data.size() && isBlankCode(data[reader.position]) && data[reader.position] != textEndMark)
        ++reader.position;
    const std::size_t start = reader.position;
    while (reader.position < data.size() && reader.position - start < limit && !isBlankCode(data[reader.position]))
        ++reader.position;
    return readSince(reader, start);
}

// The line of the text at `position`, counted from 1, its ends as
// readLineEnd takes them: a carriage return, a line feed, or the two together.
std::size_t lineAt(std::string_view data, std::size_t position) {
    std::size_t line = 1;
    for (std::size_t at = 0; at < position; ++at) {
        if (data[at] == lineFeed || (data[at] == carriageReturn && (at + 1 >= data.size() || data[at + 1] != lineFeed)))
            ++line;
    }
    return line;
}

// Runtime error 106 for the token just read, at the place that found it malformed.
[[noreturn]] void malformedNumber(const TextReader& reader, std::string_view token, const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) {
    const std::size_t start = static_cast<std::size_t>(token.data() - reader.data.data());
    // Never a byte that a terminal would take for more than a character.
    ShortString<realTokenLimit> shown;
    for (const char c : token) shown.append(c > ' ' && c < 0x7F && c != '"' ? c : '?');
    const Text reason = concat({"line ", formatInt(static_cast<std::int32_t>(lineAt(reader.data, start)), 0),
                                ": a malformed number, \"", shown, "\""});
    runtimeError(malformedNumberError, ErrorCause{reader.name, reason}, file, line);
}

std::size_t skipDigits(std::string_view token, std::size_t at) {
    while (at < token.size() && isDecimalDigit(token[at])) ++at;
    return at;
}

// [+|-] digits [. digits] [E [+|-] digits], with a digit on at least one
// side of the point and an exponent of at most 63.
bool isRealToken(std::string_view token) {
    std::size_t at = 0;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    const std::size_t integerStart = at;
    at = skipDigits(token, at);
    std::size_t mantissaDigits = at - integerStart;
    if (at < token.size() && token[at] == '.') {
        const std::size_t fractionStart = ++at;
        at = skipDigits(token, at);
        mantissaDigits += at - fractionStart;
    }
    if (mantissaDigits == 0) return false;
    if (at < token.size() && (token[at] == 'E' || token[at] == 'e')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
        const std::size_t exponentStart = at;
        at = skipDigits(token, at);
        if (at == exponentStart) return false;
        int exponent = 0;
        for (std::size_t i = exponentStart; i < at; ++i) {
            exponent = exponent * 10 + (token[i] - '0');
            if (exponent > largestRealExponent) return false;
        }
    }
    return at == token.size();
}

}  // namespace

std::string_view readFieldText(TextReader& reader, std::size_t capacity) {
    const std::string_view data = reader.data;
    const std::size_t start = reader.position;
    while (reader.position < data.size() && reader.position - start < capacity && data[reader.position] != carriageReturn &&
           data[reader.position] != lineFeed && data[reader.position] != textEndMark)
        ++reader.position;
    return readSince(reader, start);
}

std::int32_t readInt(TextReader& reader) {
    const std::string_view token = nextToken(reader, intTokenLimit);
    if (token.empty()) return 0;
    const ParsedInt parsed = parseInt(token);
    if (parsed.errorPosition != 0) malformedNumber(reader, token);
    return parsed.value;
}

double readReal(TextReader& reader) {
    std::string_view token = nextToken(reader, realTokenLimit);
    if (token.empty()) return 0.0;
    if (!isRealToken(token)) malformedNumber(reader, token);
    const std::string_view read = token;
    if (token.front() == '+') token.remove_prefix(1);
    double value = 0.0;
    const auto parsed = fromCharsDecimal(token.data(), token.data() + token.size(), value);
    // 64 digits and an exponent of 63 stay far inside a double, so from_chars
    // fails only on what the Real48 range refuses anyway.
    if (parsed.ec != std::errc() || std::fabs(value) >= real48Overflow) malformedNumber(reader, read);
    return value;
}

void readLineEnd(TextReader& reader) {
    const std::string_view data = reader.data;
    while (reader.position < data.size() && data[reader.position] != textEndMark) {
        const char c = data[reader.position++];
        if (c == lineFeed) return;
        if (c == carriageReturn) {
            if (reader.position < data.size() && data[reader.position] == lineFeed) ++reader.position;
            return;
        }
    }
}

bool textAtEnd(const TextReader& reader) {
    return reader.position >= reader.data.size() || reader.data[reader.position] == textEndMark;
}

}  // namespace klackk
