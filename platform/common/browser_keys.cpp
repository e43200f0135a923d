#include "platform/common/browser_keys.h"

#include <array>

namespace klackk::common {
namespace {

struct NamedKey {
    std::string_view name;
    PcKey key;
};

constexpr std::array<NamedKey, 14> namedKeys = {{
    {"Enter", enterKey},
    {"Backspace", backspaceKey},
    {"Tab", tabKey},
    {"Escape", escapeKey},
    {"ArrowUp", extendedKey(scanUp)},
    {"ArrowDown", extendedKey(scanDown)},
    {"ArrowLeft", extendedKey(scanLeft)},
    {"ArrowRight", extendedKey(scanRight)},
    {"Home", extendedKey(scanHome)},
    {"End", extendedKey(scanEnd)},
    {"PageUp", extendedKey(scanPageUp)},
    {"PageDown", extendedKey(scanPageDown)},
    {"Insert", extendedKey(scanInsert)},
    {"Delete", extendedKey(scanDelete)},
}};

// The number of a function key's name ("F1" to "F24"), else none.
std::optional<int> functionNumber(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name.front() != 'F') return std::nullopt;
    int number = 0;
    for (const char digit : name.substr(1)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + (digit - '0');
    }
    return number;
}

// The one character a key typed, from its UTF-8; none for a name such as
// "Shift" or "Dead", or bytes that are not one whole character.
std::optional<char32_t> onlyCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    char32_t character = lead;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, character = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, character = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, character = lead & 0x07, least = 0x10000;
    } else if (lead >= 0x80) {
        return std::nullopt;
    }
    if (text.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        character = character << 6 | (byte & 0x3F);
    }
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
    return character;
}

// The letter, digit, - or = printed on the key at this place of a US
// keyboard, whose Alt codes are the codes of the places.
std::optional<char32_t> placeCharacter(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return code[3];
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
    if (code == "Minus") return '-';
    if (code == "Equal") return '=';
    return std::nullopt;
}

}  // namespace

std::optional<PcKey> decodeBrowserKey(const BrowserKey& pressed) {
    // Shift-Tab is the one key a modifier changes; the others as a terminal
    // sends them, which leaves the modifiers out of their codes.
    if (pressed.key == "Tab" && pressed.shift) return extendedKey(scanShiftTab);
    for (const NamedKey& named : namedKeys) {
        if (pressed.key == named.name) return named.key;
    }
    if (const std::optional<int> number = functionNumber(pressed.key)) return functionKey(*number);
    const std::optional<char32_t> character = onlyCharacter(pressed.key);
    if (!character) return std::nullopt;
    if (pressed.ctrl && !pressed.alt) return keyWithCtrl(*character);
    // With the system's own modifier the key is one of its shortcuts.
    if (pressed.meta) return std::nullopt;
    if (pressed.alt && !pressed.ctrl) {
        if (*character < 0x80) return keyWithAlt(*character);
        // A character the layout or the system made of the key with Alt (the
        // Option key of a Mac types U+00E5 for A): the key's place counts.
        if (const std::optional<char32_t> place = placeCharacter(pressed.code)) return keyWithAlt(*place);
        return std::nullopt;
    }
    // Ctrl and Alt together are AltGr on many systems: what it typed counts.
    return typedKey(*character);
}

}  // namespace klackk::common
