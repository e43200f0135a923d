/*
 * Feeds a key decoder with terminal input cut into timed reads and compares the PC key codes it
 * gives with a table, then checks the code page 437 conversions to Unicode, ASCII and UTF-8. Time
 * is passed in as plain microsecond numbers, so no test sleeps or needs a terminal. The decoder
 * keeps state between calls: an Escape may be a key, an Alt prefix or the start of a sequence, and
 * the read boundaries and the delay decide which.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/common/code_page_437.h"
#include "platform/terminal/keys.h"

namespace klackk::terminal {
namespace {

// What one read delivers, and when. The split matters: Escape and a letter in one read are an Alt
// key, while in two reads they are two keys.
struct Arrival {
    std::string bytes;
    std::int64_t atUs;
};

struct KeyCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters googletest accepts there.
    const char* name;
    std::vector<Arrival> arrivals;
    std::int64_t quietUntilUs;  // the decoder is asked to expire at this time after the last read
    // In order of arrival; an empty list means the input must give no key at all.
    std::vector<PcKey> expected;
};

// A key carries either a character code or a scan code, with the other field 0. So key(13) is
// Enter by its character, and extended(72) is cursor up, which has no character.
constexpr PcKey key(std::uint8_t ascii) { return {ascii, 0}; }
constexpr PcKey extended(std::uint8_t scanCode) { return {0, scanCode}; }

// Runs one case through a fresh UTF-8 decoder. Expiry comes before each feed, so an Escape whose
// delay has run out by the time of a read is settled before the new bytes are looked at.
std::vector<PcKey> decode(const KeyCase& c) {
    KeyDecoder decoder(true);
    std::vector<PcKey> keys;
    for (const Arrival& arrival : c.arrivals) {
        decoder.expire(arrival.atUs, keys);
        decoder.feed(arrival.bytes, arrival.atUs, keys);
    }
    // The last expiry settles what is still held: a lone Escape becomes key 27 and ESC O becomes
    // Alt-O, while an unfinished ESC [ 1 ; is dropped.
    decoder.expire(c.quietUntilUs, keys);
    return keys;
}

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesTheDosKeyCodes) { EXPECT_EQ(decode(GetParam()), GetParam().expected); }

// One second, well after the last fixed arrival time in the table, 50'000.
constexpr std::int64_t late = 1'000'000;

// Some literals are written so that C++ reads them rightly. An octal escape ends after three
// digits, so "\0331" is Escape and then 1, while a hex escape would swallow a following digit or a
// letter from a to f; for the same reason some strings are split in two. The NUL case passes a
// length, as the string would otherwise end at once. In the sequences a modifier is read but not
// kept: ESC [ 1 ; 5 C gives the same 77 as ESC [ C. An unknown sequence goes up to its final byte,
// so none of its digits turn up as keys.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyDecoding,
    testing::Values(
        KeyCase{"printable", {{"aZ 9~", 0}}, late, {key('a'), key('Z'), key(' '), key('9'), key('~')}},
        KeyCase{"enterAsCrAndLf", {{"\r\n", 0}}, late, {key(13), key(13)}},
        KeyCase{"backspaceAsDelAndBs", {{"\x7f\x08", 0}}, late, {key(8), key(8)}},
        KeyCase{"tab", {{"\t", 0}}, late, {key(9)}},
        KeyCase{"controlLetters", {{"\x01\x03\x1a", 0}}, late, {key(1), key(3), key(26)}},
        KeyCase{"ctrlAtDropped", {{std::string("\0x", 2), 0}}, late, {key('x')}},
        KeyCase{"escapeAloneAfterDelay", {{"\x1b", 0}}, escapeDelayUs, {key(27)}},
        KeyCase{"escapeStillWaitingBeforeDelay", {{"\x1b", 0}}, escapeDelayUs - 1, {}},
        KeyCase{"escapeThenLetterInTheNextRead", {{"\x1b", 0}, {"q", 10'000}}, late, {key(27), key('q')}},
        KeyCase{"escapeThenLetterAfterTheDelay", {{"\x1b", 0}, {"q", escapeDelayUs}}, late, {key(27), key('q')}},
        KeyCase{"twoEscapes", {{"\x1b\x1b", 0}}, late, {key(27), key(27)}},
        // A key sent in the same read right behind an Escape was held with Alt.
        KeyCase{"altLetters", {{"\033a\033N\033q\033p\033l\033z\033m", 0}}, late,
                {extended(30), extended(49), extended(16), extended(25), extended(38), extended(44), extended(50)}},
        KeyCase{"altDigitsMinusEquals", {{"\0331\0339\0330\033-\033=", 0}}, late,
                {extended(120), extended(128), extended(129), extended(130), extended(131)}},
        KeyCase{"altSpaceIsABlank", {{"\x1b x", 0}}, late, {key(' '), key('x')}},
        KeyCase{"altWithoutPcCodeDropped", {{"\x1b,\x1b/\x1b!\x1b~x", 0}}, late, {key('x')}},
        KeyCase{"altWithUtf8LetterDroppedWhole", {{"\x1b\xc3\xb6" "x", 0}}, late, {key('x')}},
        KeyCase{"altCapitalOAlone", {{"\x1bO", 0}}, late, {extended(24)}},
        KeyCase{"escapeThenControlKey", {{"\x1b\r\x1b\x7f\x1b\x03", 0}}, late,
                {key(27), key(13), key(27), key(8), key(27), key(3)}},
        KeyCase{"escapeAfterKeysThenAlt", {{"ab\033c", 0}}, late, {key('a'), key('b'), extended(46)}},
        KeyCase{"escapeThenSequence", {{"\x1b", 0}, {"\x1b[A", 30'000}}, late, {key(27), extended(72)}},
        KeyCase{"cursorKeysCsi", {{"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F", 0}}, late,
                {extended(72), extended(80), extended(77), extended(75), extended(71), extended(79)}},
        KeyCase{"cursorKeysSs3", {{"\x1bOA\x1bOD\x1bOH\x1bOF", 0}}, late,
                {extended(72), extended(75), extended(71), extended(79)}},
        KeyCase{"modifiedCursorKey", {{"\x1b[1;5C", 0}}, late, {extended(77)}},
        KeyCase{"editingKeysTilde", {{"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~", 0}}, late,
                {extended(71), extended(82), extended(83), extended(79), extended(73), extended(81), extended(71),
                 extended(79)}},
        KeyCase{"functionKeysSs3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS", 0}}, late,
                {extended(59), extended(60), extended(61), extended(62)}},
        KeyCase{"functionKeysModifiedCsi", {{"\x1b[1;2P\x1b[1;5S", 0}}, late, {extended(59), extended(62)}},
        KeyCase{"functionKeysTilde",
                {{"\x1b[11~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[15;2~", 0}}, late,
                {extended(59), extended(63), extended(64), extended(65), extended(66), extended(67), extended(68),
                 extended(63)}},
        KeyCase{"linuxConsoleFunctionKeys", {{"\x1b[[A\x1b[[E", 0}}, late, {extended(59), extended(63)}},
        KeyCase{"sequenceSplitInTwoReads", {{"\x1b[", 0}, {"1;5D", 3'000}}, late, {extended(75)}},
        KeyCase{"sequenceSplitAfterEscape", {{"x\x1b", 0}, {"OP", 10'000}}, late, {key('x'), extended(59)}},
        KeyCase{"unfinishedSequenceDropped", {{"\x1b[1;", 0}}, late, {}},
        KeyCase{"unknownSequencesDroppedWhole", {{"\x1b[24~\x1b[99x\x1b[?1;2c\x1b[<0;3;4M\x1bOZa", 0}}, late,
                {key('a')}},
        KeyCase{"controlByteCutsSequence", {{"\x1b[1\x03", 0}}, late, {key(3)}},
        KeyCase{"utf8WithCodePageCode", {{"\xc3\xa9\xc3\x9c\xe2\x96\x88\xc2\xb5", 0}}, late,
                {key(0x82), key(0x9A), key(0xDB), key(0xE6)}},
        KeyCase{"utf8WithoutCodePageCodeIsAQuestionMark", {{"\xe2\x82\xac" "a\xf0\x9f\x98\x80" "b", 0}}, late,
                {key('?'), key('a'), key('?'), key('b')}},
        KeyCase{"utf8SplitInTwoReads", {{"\xc3", 0}, {"\xa4", 50'000}}, late, {key(0x84)}},
        KeyCase{"utf8Malformed", {{"\xc3x\x80\xc0\xaf\xed\xa0\x80y", 0}}, late, {key('x'), key('y')}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Each byte that leaves an escape sequence open restarts the delay: Escape at 100 sets the
// deadline from 100, and the bracket at 200 moves it on. The A completes cursor up and clears it.
// A lone UTF-8 lead byte sets no deadline, so half a character waits for its rest without a time
// limit.
TEST(KeyDecoderDeadline, HeldOnlyWhileAnEscapeWaits) {
    KeyDecoder decoder(true);
    std::vector<PcKey> keys;
    EXPECT_FALSE(decoder.deadlineUs());
    decoder.feed("\x1b", 100, keys);
    EXPECT_EQ(decoder.deadlineUs(), 100 + escapeDelayUs);
    decoder.feed("[", 200, keys);
    EXPECT_EQ(decoder.deadlineUs(), 200 + escapeDelayUs);
    decoder.feed("A", 300, keys);
    EXPECT_FALSE(decoder.deadlineUs());
    decoder.feed("\xc3", 400, keys);
    EXPECT_FALSE(decoder.deadlineUs());
}

// With false each high byte is a whole character, where UTF-8 would take 0xE9 as the start of a
// longer one. It is still translated to the code page: 0xE9 comes out as 0x82.
TEST(KeyDecoderLatin1, HighBytesAreLatin1WithoutUtf8) {
    KeyDecoder decoder(false);
    std::vector<PcKey> keys;
    decoder.feed("\xe9\xa4\xc4", 0, keys);  // e acute, the currency sign (not in the code page: ?), A umlaut
    EXPECT_EQ(keys, (std::vector<PcKey>{key(0x82), key('?'), key(0x8E)}));
    // The decoder adds to the list it is given, so the earlier keys have to go first.
    keys.clear();
    decoder.feed("\x1b\xe9" "x", 0, keys);  // Alt with e acute gives nothing
    EXPECT_EQ(keys, (std::vector<PcKey>{key('x')}));
}

// Codes below 0x20 are treated as pictures, not as controls: 0x01 is a face, and 0x00 shows as a
// blank. The ASCII forms are rough likenesses, so both the single and the double vertical line
// become a bar.
TEST(Glyphs, BlocksBoxesAndControlsHaveTheirShapes) {
    EXPECT_EQ(common::cp437ToUnicode(0x00), U' ');
    EXPECT_EQ(common::cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(common::cp437ToUnicode(0x7F), U'\u2302');
    EXPECT_EQ(common::cp437ToUnicode('A'), U'A');
    EXPECT_EQ(common::cp437ToUnicode(0xB3), U'\u2502');
    EXPECT_EQ(common::cp437ToUnicode(0xC9), U'\u2554');
    EXPECT_EQ(common::cp437ToUnicode(0xDB), U'\u2588');
    EXPECT_EQ(common::cp437ToUnicode(0xDC), U'\u2584');
    EXPECT_EQ(common::cp437ToUnicode(0xE1), U'\u00DF');
    EXPECT_EQ(common::cp437ToUnicode(0xFF), U'\u00A0');
    EXPECT_EQ(common::cp437ToAscii(0xDB), '#');
    EXPECT_EQ(common::cp437ToAscii(0xDC), '_');
    EXPECT_EQ(common::cp437ToAscii(0xC4), '-');
    EXPECT_EQ(common::cp437ToAscii(0xB3), '|');
    EXPECT_EQ(common::cp437ToAscii(0xBA), '|');
    EXPECT_EQ(common::cp437ToAscii(0xCD), '=');
    EXPECT_EQ(common::cp437ToAscii(0xDA), '+');
    EXPECT_EQ(common::cp437ToAscii(0x82), 'e');
}

// The way back is checked from 0x80 up only; 0x00, for one, gives a blank and could not be told
// from a space. The counters are int because an 8-bit one would never get past 0xFF, and the loops
// would not end.
TEST(Glyphs, EveryCodeHasOneGlyphAndAPrintableStandIn) {
    for (int code = 0x80; code <= 0xFF; ++code) {
        EXPECT_EQ(common::cp437FromUnicode(common::cp437ToUnicode(static_cast<std::uint8_t>(code))), code) << code;
    }
    for (int code = 0; code <= 0xFF; ++code) {
        const char c = common::cp437ToAscii(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << code;
    }
}

// The bytes written out by hand from the characters' numbers.
TEST(Glyphs, TextIsWrittenInUtf8) {
    // Most cases lie at the edges where the length changes: 0x7F and 0x80, 0x7FF and 0x800, and
    // 0x10000 as the first with four bytes. For U+2584 the bits split into 0010, 010110 and
    // 000100, which gives E2 96 84.
    const struct {
        char32_t character;
        std::string_view utf8;
    } cases[] = {
        {U'A', "A"}, {U'\u007F', "\x7F"}, {U'\u0080', "\xC2\x80"}, {U'\u00E9', "\xC3\xA9"}, {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"}, {U'\u2584', "\xE2\x96\x84"}, {U'\uFFFD', "\xEF\xBF\xBD"},
        {U'\U00010000', "\xF0\x90\x80\x80"}, {U'\U0001F600', "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        // Starts with a character already there, to show that the function appends and does not
        // overwrite.
        std::string out = "-";
        common::appendUtf8(out, c.character);
        EXPECT_EQ(out, "-" + std::string(c.utf8)) << static_cast<std::uint32_t>(c.character);
    }
    // The two conversions differ in the control codes: the first turns 0x01 into its picture, E2
    // 98 BA, while the second passes it through unchanged along with CR and LF. Codes from 0x80 up
    // come out alike in both.
    EXPECT_EQ(common::cp437ToUtf8("Z\x82\xDC \x01"), "Z\xC3\xA9\xE2\x96\x84 \xE2\x98\xBA");
    EXPECT_EQ(common::cp437TextToUtf8("Z\x82\xDC\r\n\x01"), "Z\xC3\xA9\xE2\x96\x84\r\n\x01") << "a text file's line ends";
}

}  // namespace
}  // namespace klackk::terminal
