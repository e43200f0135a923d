/*
 * Translates between code page 437 bytes and Unicode, UTF-8 or plain ASCII. On the way out a code
 * is looked up by its number in constant tables, and the character found is encoded as UTF-8 or
 * replaced by a single ASCII look-alike. On the way in, text is decoded to characters, and the
 * same upper table is searched backwards for their codes. What has no code is dropped there, so a
 * result can hold fewer characters than its text. The functions share nothing but constant tables
 * and can be called in any order.
 */
#include "platform/common/code_page_437.h"

#include <array>
#include <string_view>

namespace klackk::common {
namespace {

// The glyphs of the control codes, as the PC's character generator draws them.
constexpr std::array<char32_t, 32> controlGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// The position is the code less 80h, and the table serves both directions, so moving an entry
// changes what is shown and what is accepted from input.
constexpr std::array<char32_t, 128> upperGlyphs = {
    // 80h
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 90h
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // A0h
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // B0h
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // C0h
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // D0h
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // E0h
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // F0h
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// One character per code: the control glyphs, then 80h to FFh. Lines and
// corners become - | +, the full block #, the lower half block _.
constexpr std::string_view asciiControls = " oov+++*#o#????*><|!??_|^v><L-^v";
// One piece for each row of sixteen codes, in the order of upperGlyphs; a question mark stands
// where no ASCII character is close.
constexpr std::string_view asciiUpper =
    "CueaaaaceeeiiiAA"
    "E??ooouuyOUc?Y?f"
    "aiounNao?--%%!<>"
    ".:#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#_[]\""
    "aB??Eout???d??e?"
    "=+><||/~o..vn2# ";
// Both strings are indexed by code without a bounds check, so a character lost or added in an edit
// must stop the build.
static_assert(asciiControls.size() == 32 && asciiUpper.size() == 128);

// Characters that are typed for the code page's own (Greek letters, the ohm
// sign) besides the ones it holds exactly.
struct Alias {
    char32_t character;
    std::uint8_t code;
};
// Searched only after upperGlyphs: U+00B5 is found in the table at E6h, while the Greek U+03BC
// gets the same code from here.
constexpr std::array<Alias, 3> typedAliases = {{{U'\u03BC', 0xE6}, {U'\u03B2', 0xE1}, {U'\u2126', 0xEA}}};

}  // namespace

// The screen's view of a code: control codes and 7Fh are glyphs too, so 0Dh gives a note, U+266A,
// and no carriage return.
char32_t cp437ToUnicode(std::uint8_t code) {
    if (code < 0x20) return controlGlyphs[code];
    if (code == 0x7F) return U'\u2302';
    if (code < 0x80) return code;
    return upperGlyphs[code - 0x80];
}

// Expects a character up to U+10FFFF and does not check it. U+20A7 takes the three-byte branch and
// becomes E2 82 A7.
void appendUtf8(std::string& out, char32_t character) {
    const auto continuation = [](char32_t bits) { return static_cast<char>(0x80 | (bits & 0x3F)); };
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | character >> 6);
        out += continuation(character);
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | character >> 12);
        out += continuation(character >> 6);
        out += continuation(character);
    } else {
        out += static_cast<char>(0xF0 | character >> 18);
        out += continuation(character >> 12);
        out += continuation(character >> 6);
        out += continuation(character);
    }
}

std::string cp437ToUtf8(std::string_view codes) {
    std::string text;
    for (const char code : codes) appendUtf8(text, cp437ToUnicode(static_cast<std::uint8_t>(code)));
    return text;
}

// Unlike cp437ToUtf8, leaves codes below 80h as they are, so that line ends in a text stay line
// ends.
std::string cp437TextToUtf8(std::string_view text) {
    std::string utf8;
    for (const char c : text) {
        const auto code = static_cast<std::uint8_t>(c);
        appendUtf8(utf8, code < 0x80 ? code : cp437ToUnicode(code));
    }
    return utf8;
}

// Gives exactly one character for each code, so columns keep their width: DBh, the full block,
// becomes #.
char cp437ToAscii(std::uint8_t code) {
    if (code < 0x20) return asciiControls[code];
    if (code == 0x7F) return '?';
    if (code < 0x80) return static_cast<char>(code);
    return asciiUpper[code - 0x80];
}

// Not the full inverse of cp437ToUnicode: control codes pass as themselves, but their glyphs, such
// as U+2665, have no code here.
std::optional<std::uint8_t> cp437FromUnicode(char32_t character) {
    if (character < 0x80) return static_cast<std::uint8_t>(character);
    for (std::size_t i = 0; i < upperGlyphs.size(); ++i) {
        if (upperGlyphs[i] == character) return static_cast<std::uint8_t>(0x80 + i);
    }
    for (const Alias& alias : typedAliases) {
        if (alias.character == character) return alias.code;
    }
    return std::nullopt;
}

std::string cp437FromLocaleText(std::string_view text, bool utf8) {
    std::string codes;
    const auto take = [&codes](char32_t character) {
        if (const std::optional<std::uint8_t> code = cp437FromUnicode(character)) codes += static_cast<char>(*code);
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[at++]);
        // Without UTF-8 each byte is taken as the character of that number, as in Latin-1: E5h is
        // U+00E5, code 86h.
        if (lead < 0x80 || !utf8) {
            take(lead);
            continue;
        }
        // The bytes that follow the lead, the lead's bits, the least character of that length.
        struct Sequence {
            int length;
            char32_t character;
            char32_t least;
        };
        Sequence sequence{};
        if (lead >= 0xC2 && lead <= 0xDF) {
            sequence = {1, static_cast<char32_t>(lead & 0x1F), 0x80};
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            sequence = {2, static_cast<char32_t>(lead & 0x0F), 0x800};
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            sequence = {3, static_cast<char32_t>(lead & 0x07), 0x10000};
        } else {
            continue;  // a stray continuation byte or an impossible lead
        }
        // The length now counts the bytes still due. C3 A5 starts with 3 and one byte due, and
        // ends as U+00E5 with none.
        auto [length, character, least] = sequence;
        // A sequence cut short is dropped and its next byte read afresh.
        for (; length > 0 && at < text.size() && (static_cast<std::uint8_t>(text[at]) & 0xC0) == 0x80; --length)
            character = character << 6 | (static_cast<std::uint8_t>(text[at++]) & 0x3F);
        // Refuses sequences cut short, surrogates, numbers past Unicode's end and overlong forms:
        // E0 80 80 gives 0, below its least of 800h.
        if (length == 0 && character >= least && character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF))
            take(character);
    }
    return codes;
}

}  // namespace klackk::common
