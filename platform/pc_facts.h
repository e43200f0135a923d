// The numbers that more than one part of the program counts by, each written
// here once: the PC's timer and the units of time, and what a page may send
// for a key. The page is told them with the rest of the PC's facts
// (platform/common/page_facts.h) and counts by them too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klackk {

// ---- the PC's timer: the PIT's input clock, of which the BIOS counts a tick
// every 65536 counts (about 18.2 ticks a second) and the speaker's channel
// sounds one wave every `divisor` counts.
inline constexpr std::int64_t pitHz = 1193182;
inline constexpr std::int64_t pitCountsPerTick = 65'536;

// ---- the units the program's clocks count in
inline constexpr std::int64_t microsecondsPerSecond = 1'000'000;
inline constexpr std::int64_t nanosecondsPerMicrosecond = 1'000;

// ---- a key as a page sends it: the modifiers held, as bits added up, and
// the key's place and what it types, each a name of at most longestKeyName
// bytes. No line of the page is longer than longestPageLine (a key with its
// longest names is).
inline constexpr unsigned shiftModifier = 1, controlModifier = 2, altModifier = 4, metaModifier = 8;
inline constexpr unsigned allModifiers = shiftModifier | controlModifier | altModifier | metaModifier;
inline constexpr std::size_t longestKeyName = 24;
inline constexpr std::size_t longestPageLine = 64;

}  // namespace klackk
