// The PC's time on a real machine: the wall clock read once at start,
// carried on by the monotonic clock, so the tick count and the seconds of the
// day never drift apart over a game.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace klackk::common {

// Reads the wall clock; called once at start.
void startClock();

// Microseconds on the monotonic clock since startClock.
std::int64_t monotonicUs();

// Microseconds since the Unix epoch on the wall clock now, as another
// process on the machine reads it (a moment it names is in these).
std::int64_t wallClockUs();

// The local date and time at that moment of the monotonic clock.
backend::ClockReading clockReadingAt(std::int64_t monotonicMicroseconds);

// The BIOS tick count since midnight that belongs to a time of day.
std::uint32_t ticksOfDay(std::int64_t microsecondsOfDay);

// How long from a time of day until the tick count or the second next changes.
std::int64_t microsecondsToNextChange(std::int64_t microsecondsOfDay);

}  // namespace klackk::common
