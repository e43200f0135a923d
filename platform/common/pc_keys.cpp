/*
 * Maps characters and function key numbers to the code pair a program reads, keeping no state; an
 * empty result means no key. The modifier held decides which function applies: c gives character
 * code 3 with Ctrl, but scan code 46 with Alt.
 */
#include "platform/common/pc_keys.h"

#include <array>

#include "platform/common/code_page_437.h"

namespace klackk::common {

std::optional<PcKey> functionKey(int number) {
    if (number < 1 || number > 10) return std::nullopt;
    // The codes run on without a gap, from 59 for 1 to 68 for 10.
    return extendedKey(static_cast<std::uint8_t>(scanF1 + number - 1));
}

std::optional<PcKey> typedKey(char32_t character) {
    // The C1 controls, 80h to 9Fh, are control characters too.
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return std::nullopt;
    if (const std::optional<std::uint8_t> code = cp437FromUnicode(character)) return characterKey(*code);
    return characterKey('?');
}

std::optional<PcKey> keyWithCtrl(char32_t character) {
    if (character >= 'a' && character <= 'z') return characterKey(static_cast<std::uint8_t>(character - 'a' + 1));
    // Keeping the low five bits turns [ (5Bh) into 1Bh, the same key as escapeKey.
    if (character >= 'A' && character <= '_' && character != '@') return characterKey(static_cast<std::uint8_t>(character & 0x1F));
    return std::nullopt;
}

std::optional<PcKey> keyWithAlt(char32_t character) {
    // The scan codes of the letter keys, A to Z.
    static constexpr std::array<std::uint8_t, 26> letters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    // Indexed by alphabet, though the values follow the keyboard's rows: a takes the first entry,
    // 30.
    if (character >= 'a' && character <= 'z') return extendedKey(letters[character - 'a']);
    if (character >= 'A' && character <= 'Z') return extendedKey(letters[character - 'A']);
    // 1 gives 120 and 9 gives 128; 0 sits after 9 on the keyboard, so it has its own case below.
    if (character >= '1' && character <= '9') return extendedKey(static_cast<std::uint8_t>(120 + character - '1'));
    switch (character) {
    case '0': return extendedKey(129);
    case '-': return extendedKey(130);
    case '=': return extendedKey(131);
    case ' ': return characterKey(' ');
    default: return std::nullopt;
    }
}

}  // namespace klackk::common
