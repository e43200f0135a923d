// The PC's keys as the terminal and the page decode them: for each key, the
// bytes a terminal sends and the event a browser reports give the same codes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/browser_keys.h"
#include "platform/terminal/keys.h"

namespace klackk {
namespace common {

void PrintTo(const PcKey& key, std::ostream* out) { *out << int{key.ascii} << ',' << int{key.scanCode}; }

}  // namespace common
namespace {

using common::BrowserKey;
using common::PcKey;

struct SameKey {
    std::string name;
    std::string terminalBytes;  // what a terminal sends for the key
    BrowserKey browser;         // what a browser reports for it
    std::optional<PcKey> expected;
};

void PrintTo(const SameKey& key, std::ostream* out) { *out << key.name; }

constexpr PcKey character(std::uint8_t ascii) { return {ascii, 0}; }
constexpr PcKey extended(std::uint8_t scanCode) { return {0, scanCode}; }

BrowserKey plain(const char* key, const char* code) { return {key, code}; }
BrowserKey withShift(const char* key, const char* code) { return {key, code, true, false, false, false}; }
BrowserKey withCtrl(const char* key, const char* code) { return {key, code, false, true, false, false}; }
BrowserKey withAlt(const char* key, const char* code) { return {key, code, false, false, true, false}; }

// The names a browser gives the keys, kept for the test's run.
const char* kept(std::string text) {
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(std::move(text)));
    return names.back()->c_str();
}

std::vector<SameKey> altKeys() {
    // The scan codes of the PC's letter keys, and of the row 1 to 0, - and =.
    const std::vector<std::pair<char, std::uint8_t>> table = {
        {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23}, {'o', 24},
        {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37},
        {'l', 38}, {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50},
        {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127},
        {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}};
    std::vector<SameKey> keys;
    for (const auto& [c, scan] : table) {
        const bool letter = c >= 'a' && c <= 'z';
        const std::string code = letter                 ? "Key" + std::string(1, static_cast<char>(c - 'a' + 'A'))
                                 : c == '-'             ? "Minus"
                                 : c == '='             ? "Equal"
                                                        : "Digit" + std::string(1, c);
        keys.push_back({std::string("alt_") + (letter || (c >= '0' && c <= '9') ? std::string(1, c) : code),
                        std::string("\x1b") + c, withAlt(kept(std::string(1, c)), kept(code)), extended(scan)});
    }
    // Capital letters give the same codes.
    keys.push_back({"alt_shift_a", "\x1b" "A", {"A", "KeyA", true, false, true, false}, extended(30)});
    keys.push_back({"alt_shift_o", "\x1b" "O", {"O", "KeyO", true, false, true, false}, extended(24)});
    // The PC gives nothing for Alt with a comma, nor with the other punctuation.
    keys.push_back({"alt_comma", "\x1b,", withAlt(",", "Comma"), std::nullopt});
    keys.push_back({"alt_exclamation", "\x1b!", {"!", "Digit1", true, false, true, false}, std::nullopt});
    keys.push_back({"alt_space", "\x1b ", withAlt(" ", "Space"), character(' ')});
    return keys;
}

std::vector<SameKey> otherKeys() {
    std::vector<SameKey> keys = {
        {"f1", "\x1bOP", plain("F1", "F1"), extended(59)},
        {"f2", "\x1bOQ", plain("F2", "F2"), extended(60)},
        {"f3", "\x1bOR", plain("F3", "F3"), extended(61)},
        {"f4", "\x1bOS", plain("F4", "F4"), extended(62)},
        {"f5", "\x1b[15~", plain("F5", "F5"), extended(63)},
        {"f6", "\x1b[17~", plain("F6", "F6"), extended(64)},
        {"f7", "\x1b[18~", plain("F7", "F7"), extended(65)},
        {"f8", "\x1b[19~", plain("F8", "F8"), extended(66)},
        {"f9", "\x1b[20~", plain("F9", "F9"), extended(67)},
        {"f10", "\x1b[21~", plain("F10", "F10"), extended(68)},
        {"f11", "\x1b[23~", plain("F11", "F11"), std::nullopt},
        {"f12", "\x1b[24~", plain("F12", "F12"), std::nullopt},
        {"shift_f5", "\x1b[15;2~", withShift("F5", "F5"), extended(63)},
        {"up", "\x1b[A", plain("ArrowUp", "ArrowUp"), extended(72)},
        {"down", "\x1b[B", plain("ArrowDown", "ArrowDown"), extended(80)},
        {"right", "\x1b[C", plain("ArrowRight", "ArrowRight"), extended(77)},
        {"left", "\x1b[D", plain("ArrowLeft", "ArrowLeft"), extended(75)},
        {"ctrl_up", "\x1b[1;5A", withCtrl("ArrowUp", "ArrowUp"), extended(72)},
        {"alt_left", "\x1b[1;3D", withAlt("ArrowLeft", "ArrowLeft"), extended(75)},
        {"home", "\x1b[H", plain("Home", "Home"), extended(71)},
        {"end", "\x1b[F", plain("End", "End"), extended(79)},
        {"page_up", "\x1b[5~", plain("PageUp", "PageUp"), extended(73)},
        {"page_down", "\x1b[6~", plain("PageDown", "PageDown"), extended(81)},
        {"insert", "\x1b[2~", plain("Insert", "Insert"), extended(82)},
        {"delete", "\x1b[3~", plain("Delete", "Delete"), extended(83)},
        {"enter", "\r", plain("Enter", "Enter"), character(13)},
        {"backspace", "\x7f", plain("Backspace", "Backspace"), character(8)},
        {"tab", "\t", plain("Tab", "Tab"), character(9)},
        {"shift_tab", "\x1b[Z", withShift("Tab", "Tab"), extended(15)},
        {"escape", "\x1b", plain("Escape", "Escape"), character(27)},
        {"ctrl_c", "\x03", withCtrl("c", "KeyC"), character(3)},
        {"ctrl_shift_z", "\x1a", {"Z", "KeyZ", true, true, false, false}, character(26)},
        {"ctrl_at", std::string("\0", 1), {"@", "Digit2", true, true, false, false}, std::nullopt},
        {"letter", "a", plain("a", "KeyA"), character('a')},
        {"capital", "Q", withShift("Q", "KeyQ"), character('Q')},
        {"digit", "7", plain("7", "Digit7"), character('7')},
        {"space", " ", plain(" ", "Space"), character(' ')},
        {"e_acute", "\xc3\xa9", plain("\xc3\xa9", "Digit2"), character(0x82)},
        {"micro", "\xc2\xb5", plain("\xc2\xb5", "KeyM"), character(0xE6)},
        // A letter the code page lacks is the question mark standing for it: a miss in a game.
        {"euro", "\xe2\x82\xac", plain("\xe2\x82\xac", "KeyE"), character('?')},
        {"cyrillic_ef", "\xd1\x84", plain("\xd1\x84", "KeyA"), character('?')},
        {"c1_control", "\xc2\x85", plain("\xc2\x85", ""), std::nullopt},
    };
    return keys;
}

std::vector<SameKey> allKeys() {
    std::vector<SameKey> keys = altKeys();
    for (SameKey& key : otherKeys()) keys.push_back(std::move(key));
    return keys;
}

std::vector<PcKey> fromTerminal(const std::string& bytes) {
    terminal::KeyDecoder decoder(true);
    std::vector<PcKey> keys;
    decoder.feed(bytes, 0, keys);
    decoder.expire(terminal::escapeDelayUs, keys);
    return keys;
}

class SameCodes : public testing::TestWithParam<SameKey> {};

TEST_P(SameCodes, FromTheTerminalAndFromThePage) {
    const SameKey& key = GetParam();
    const std::vector<PcKey> expected = key.expected ? std::vector<PcKey>{*key.expected} : std::vector<PcKey>{};
    EXPECT_EQ(fromTerminal(key.terminalBytes), expected) << "the terminal";
    EXPECT_EQ(common::decodeBrowserKey(key.browser), key.expected) << "the page";
}

INSTANTIATE_TEST_SUITE_P(Keys, SameCodes, testing::ValuesIn(allKeys()),
                         [](const testing::TestParamInfo<SameKey>& info) { return info.param.name; });

// What only the page can tell apart, which a terminal sends as something else or not at all.
TEST(PageKeys, ModifiersAndNamesThatATerminalDoesNotSend) {
    // AltGr (Ctrl and Alt on many systems) gives the character it typed.
    EXPECT_EQ(common::decodeBrowserKey({"@", "KeyQ", false, true, true, false}), character('@'));
    // Alt with a character the system made of the key counts by the key's place.
    EXPECT_EQ(common::decodeBrowserKey(withAlt("\xc3\xa5", "KeyA")), extended(30));
    EXPECT_EQ(common::decodeBrowserKey(withAlt("\xc3\xa5", "BracketLeft")), std::nullopt);
    // The system's shortcuts, keys of no character and names that are not one character.
    EXPECT_EQ(common::decodeBrowserKey({"c", "KeyC", false, false, false, true}), std::nullopt);
    for (const char* name : {"Shift", "Control", "Dead", "Unidentified", "F0", "F1x", "", "ab", "\xc3", "\xc3\xa9x"})
        EXPECT_EQ(common::decodeBrowserKey(plain(name, "")), std::nullopt) << name;
    // Enter and the cursor keys with Alt as without it.
    EXPECT_EQ(common::decodeBrowserKey(withAlt("Enter", "Enter")), character(13));
}

}  // namespace
}  // namespace klackk
