// A key as a browser reports it (a KeyboardEvent: what it types or does, its
// place on the keyboard and the modifiers held), turned into the PC's key by
// the same table as a terminal's keys, for every face that runs in a page or
// serves one. The codes match what a terminal sends for the same key:
// function, cursor and editing keys whatever modifiers are held, Ctrl with a
// letter its control code, Alt with a letter, a digit, - or = its Alt code.
#pragma once

#include <optional>
#include <string_view>

#include "platform/common/pc_keys.h"

namespace klackk::common {

struct BrowserKey {
    std::string_view key;   // what it types or does: "a", "Enter", "F1", "Dead"
    std::string_view code;  // its place on the keyboard: "KeyA", "Digit1", "Minus"
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
};

// None for a key the PC's keyboard has no code for.
std::optional<PcKey> decodeBrowserKey(const BrowserKey& pressed);

}  // namespace klackk::common
