// One member's 42-byte record, identical in memory and in klackk.mem.
#pragma once

#include <array>
#include <cstdint>

#include "text/real48.h"
#include "text/short_string.h"

namespace klackk {

// Little-endian integers kept as bytes, so the record has no padding and the
// same layout on every machine.
struct Le16 {
    std::array<std::uint8_t, 2> bytes{};
    constexpr std::int16_t get() const {
        // The bytes are joined as unsigned before the cast gives the sign: FEh, FFh make FFFEh,
        // which reads as -2.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
    }
    constexpr void set(std::int16_t value) {
        const auto u = static_cast<std::uint16_t>(value);
        bytes = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
    }
};
struct Le32 {
    std::array<std::uint8_t, 4> bytes{};
    constexpr std::int32_t get() const {
        // Each byte is widened to unsigned before its shift; as a plain int, a fourth byte of 80h
        // or more would be shifted into the sign bit.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    constexpr void set(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        bytes = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
                 static_cast<std::uint8_t>(u >> 24)};
    }
};

struct MemberRecord {
    ShortString<8> name;     // bytes 0-8
    ShortString<10> joined;  // bytes 9-19
    Le16 games;              // 20
    Le32 totalHits;          // 22
    Le32 totalMisses;        // 26
    Le16 best;               // 30
    // The mean of the last three scores once games reaches 3, the career average before that.
    Real48 recent;           // 32
    // Zero in the file while a game runs; savedLast holds the real score until the game ends or is
    // abandoned.
    Le16 last;               // 38
    Le16 previous;           // 40
};
// With alignment 1 there is no padding, so whole arrays of records match the file's bytes.
static_assert(sizeof(MemberRecord) == 42 && alignof(MemberRecord) == 1);

inline constexpr std::size_t memberRecordBytes = sizeof(MemberRecord);

}  // namespace klackk
