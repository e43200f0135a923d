#include "platform/terminal/keys.h"

#include <array>
#include <charconv>

#include "platform/common/pc_keys.h"

namespace klackk::terminal {

using namespace common;

namespace {

constexpr std::uint8_t escapeByte = 0x1B;

void extended(std::vector<PcKey>& keys, std::uint8_t scanCode) { keys.push_back(extendedKey(scanCode)); }

// The final letter of a cursor key, the same in CSI and SS3 form.
std::uint8_t cursorScanCode(std::uint8_t finalByte) {
    switch (finalByte) {
    case 'A': return scanUp;
    case 'B': return scanDown;
    case 'C': return scanRight;
    case 'D': return scanLeft;
    case 'H': return scanHome;
    case 'F': return scanEnd;
    default: return 0;
    }
}

// F1 to F4 as SS3 P to S, and as CSI 1;mods P to S.
std::uint8_t pfScanCode(std::uint8_t finalByte) {
    return finalByte >= 'P' && finalByte <= 'S' ? functionKey(finalByte - 'P' + 1)->scanCode : 0;
}

// The number of CSI n ~, as VT220, xterm and rxvt send it.
std::uint8_t tildeScanCode(int number) {
    switch (number) {
    case 1: case 7: return scanHome;
    case 2: return scanInsert;
    case 3: return scanDelete;
    case 4: case 8: return scanEnd;
    case 5: return scanPageUp;
    case 6: return scanPageDown;
    case 11: case 12: case 13: case 14: case 15: return functionKey(number - 10)->scanCode;
    case 17: case 18: case 19: case 20: case 21: return functionKey(number - 11)->scanCode;
    default: return 0;  // F11, F12 and the rest have no DOS code
    }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowUs, std::vector<PcKey>& keys) {
    if (bytes.empty()) return;
    lastByteUs_ = nowUs;
    escapeInThisRead_ = false;
    for (const char c : bytes) take(static_cast<std::uint8_t>(c), keys);
}

void KeyDecoder::expire(std::int64_t nowUs, std::vector<PcKey>& keys) {
    const std::optional<std::int64_t> deadline = deadlineUs();
    if (!deadline || nowUs < *deadline) return;
    if (state_ == State::escape) keys.push_back(escapeKey);
    // Escape and O with nothing after it is Alt with a capital O.
    if (state_ == State::ss3 && parameterLength_ == 0) keys.push_back(*keyWithAlt('O'));
    reset();
}

std::optional<std::int64_t> KeyDecoder::deadlineUs() const {
    // A UTF-8 character is never split by a person typing, so it waits as long as it takes.
    if (state_ == State::ground || state_ == State::utf8) return std::nullopt;
    return lastByteUs_ + escapeDelayUs;
}

void KeyDecoder::take(std::uint8_t byte, std::vector<PcKey>& keys) {
    switch (state_) {
    case State::ground:
        takeGround(byte, keys);
        return;
    case State::escape:
        if (byte == '[') {
            state_ = State::csi;
            parameterLength_ = 0;
            parametersOverflowed_ = false;
        } else if (byte == 'O') {
            state_ = State::ss3;
            parameterLength_ = 0;
            parametersOverflowed_ = false;
        } else if (escapeInThisRead_ && byte >= 0x20 && byte != 0x7F) {
            reset();
            takeAlt(byte, keys);
        } else {
            // Escape and then another key, typed faster than the delay.
            keys.push_back(escapeKey);
            reset();
            takeGround(byte, keys);
        }
        return;
    case State::csi:
        if (byte == '[' && parameterLength_ == 0 && !parametersOverflowed_) {
            state_ = State::linuxFunction;
        } else if (byte >= 0x20 && byte <= 0x3F) {
            if (parameterLength_ < parameters_.size()) {
                parameters_[parameterLength_++] = static_cast<char>(byte);
            } else {
                parametersOverflowed_ = true;
            }
        } else if (byte >= 0x40 && byte <= 0x7E) {
            finishCsi(byte, keys);
        } else {
            // A control byte cuts the sequence short; it is a key of its own.
            reset();
            takeGround(byte, keys);
        }
        return;
    case State::linuxFunction:
        // The linux console's F1 to F5: ESC [ [ A to E.
        if (byte >= 'A' && byte <= 'E') keys.push_back(*functionKey(byte - 'A' + 1));
        reset();
        return;
    case State::ss3:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
            if (parameterLength_ < parameters_.size()) parameters_[parameterLength_++] = static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
            finishSs3(byte, keys);
        } else {
            reset();
            takeGround(byte, keys);
        }
        return;
    case State::utf8:
        if ((byte & 0xC0) != 0x80) {
            // The character was cut off: drop it and read the byte afresh.
            reset();
            takeGround(byte, keys);
            return;
        }
        utf8Character_ = utf8Character_ << 6 | (byte & 0x3F);
        if (--utf8BytesLeft_ > 0) return;
        const bool withAlt = altCharacter_;
        reset();
        if (withAlt) return;
        if (utf8Character_ < utf8Minimum_ || utf8Character_ > 0x10FFFF ||
            (utf8Character_ >= 0xD800 && utf8Character_ <= 0xDFFF)) {
            return;
        }
        if (const std::optional<PcKey> key = typedKey(utf8Character_)) keys.push_back(*key);
        return;
    }
}

void KeyDecoder::takeGround(std::uint8_t byte, std::vector<PcKey>& keys) {
    if (byte == escapeByte) {
        state_ = State::escape;
        escapeInThisRead_ = true;
        return;
    }
    if (byte == '\n' || byte == '\r') {
        keys.push_back(enterKey);
    } else if (byte == 0x7F || byte == 0x08) {
        keys.push_back(backspaceKey);
    } else if (byte == 0x00) {
        // Ctrl-@ has no character code under DOS and nothing here uses it.
    } else if (byte < 0x80) {
        // The control characters are the keys held with Ctrl, as the terminal made them.
        keys.push_back(characterKey(byte));
    } else if (!utf8Input_) {
        // A terminal without UTF-8 is taken to send Latin-1.
        if (const std::optional<PcKey> key = typedKey(byte)) keys.push_back(*key);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        state_ = State::utf8;
        utf8Character_ = byte & 0x1F;
        utf8BytesLeft_ = 1;
        utf8Minimum_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        state_ = State::utf8;
        utf8Character_ = byte & 0x0F;
        utf8BytesLeft_ = 2;
        utf8Minimum_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        state_ = State::utf8;
        utf8Character_ = byte & 0x07;
        utf8BytesLeft_ = 3;
        utf8Minimum_ = 0x10000;
    }
    // Stray continuation bytes and impossible lead bytes are dropped.
}

// A printable key sent right behind an Escape. Alt with a key that the PC
// gives no Alt code is dropped: taken as Escape and the key it would end a
// game, which a player holding Alt by mistake does not mean.
void KeyDecoder::takeAlt(std::uint8_t byte, std::vector<PcKey>& keys) {
    if (byte < 0x80) {
        if (const std::optional<PcKey> key = keyWithAlt(byte)) keys.push_back(*key);
    } else if (utf8Input_) {
        // Read to its end, so that its remaining bytes are not taken for keys.
        takeGround(byte, keys);
        if (state_ == State::utf8) altCharacter_ = true;
    }
}

void KeyDecoder::finishCsi(std::uint8_t finalByte, std::vector<PcKey>& keys) {
    const std::string_view parameters(parameters_.data(), parameterLength_);
    const bool overflowed = parametersOverflowed_;
    reset();
    // Private sequences (mouse, focus, answers to queries) are no keys.
    if (overflowed || (!parameters.empty() && parameters.front() >= 0x3C)) return;
    if (const std::uint8_t scan = cursorScanCode(finalByte)) {
        extended(keys, scan);
        return;
    }
    int number = 1;
    const std::string_view first = parameters.substr(0, parameters.find(';'));
    if (!first.empty()) {
        const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), number);
        if (error != std::errc{} || end != first.data() + first.size()) return;
    }
    if (finalByte == '~') {
        if (const std::uint8_t scan = tildeScanCode(number)) extended(keys, scan);
    } else if (finalByte == 'Z' && parameters.empty()) {
        extended(keys, scanShiftTab);
    } else if (const std::uint8_t scan = pfScanCode(finalByte); scan && number == 1) {
        extended(keys, scan);
    }
}

void KeyDecoder::finishSs3(std::uint8_t finalByte, std::vector<PcKey>& keys) {
    reset();
    if (const std::uint8_t scan = cursorScanCode(finalByte)) {
        extended(keys, scan);
    } else if (const std::uint8_t pf = pfScanCode(finalByte)) {
        extended(keys, pf);
    }
}

}  // namespace klackk::terminal
