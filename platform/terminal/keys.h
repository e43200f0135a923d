// The bytes a terminal sends for keys, turned into the PC's keys: characters
// as themselves (code page 437 for the ones above ASCII), the escape
// sequences of function, cursor and editing keys, and keys sent behind an
// Escape, as a terminal sends a key held with Alt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/common/pc_keys.h"

namespace klackk::terminal {

using common::PcKey;

// How long an Escape waits for the rest of a sequence before it counts as
// the Escape key: short enough that a lone Escape ends a game at once.
inline constexpr std::int64_t escapeDelayUs = 25'000;

// Fed the bytes as they are read from the terminal; holds back the start of
// an escape sequence or of a UTF-8 character until the rest arrives.
class KeyDecoder {
public:
    explicit KeyDecoder(bool utf8Input = true) : utf8Input_(utf8Input) {}

    // Bytes read at `nowUs` (any steady clock); the keys they finish go to `keys`.
    void feed(std::string_view bytes, std::int64_t nowUs, std::vector<PcKey>& keys);

    // Time has passed with no more bytes: an Escape held back past its delay
    // is the Escape key, an unfinished sequence is dropped.
    void expire(std::int64_t nowUs, std::vector<PcKey>& keys);

    // When expire() will next have something to do, while anything is held back.
    std::optional<std::int64_t> deadlineUs() const;

private:
    enum class State : std::uint8_t { ground, escape, csi, linuxFunction, ss3, utf8 };

    void take(std::uint8_t byte, std::vector<PcKey>& keys);
    void takeGround(std::uint8_t byte, std::vector<PcKey>& keys);
    void takeAlt(std::uint8_t byte, std::vector<PcKey>& keys);
    void finishCsi(std::uint8_t finalByte, std::vector<PcKey>& keys);
    void finishSs3(std::uint8_t finalByte, std::vector<PcKey>& keys);
    void reset() {
        state_ = State::ground;
        parameterLength_ = 0;
        altCharacter_ = false;
    }

    bool utf8Input_;
    State state_ = State::ground;
    std::int64_t lastByteUs_ = 0;
    // The Escape held back came in the read being decoded: a key right
    // behind it was sent with it, as terminals send a key held with Alt.
    bool escapeInThisRead_ = false;
    // The character being read was typed with Alt.
    bool altCharacter_ = false;
    // Parameter and intermediate bytes of the sequence being read.
    std::array<char, 24> parameters_{};
    std::size_t parameterLength_ = 0;
    bool parametersOverflowed_ = false;
    char32_t utf8Character_ = 0;
    int utf8BytesLeft_ = 0;
    char32_t utf8Minimum_ = 0;
};

}  // namespace klackk::terminal
