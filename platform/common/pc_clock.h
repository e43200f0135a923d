// The PC's time on a real machine. The date and the time of day are the
// wall clock's, read afresh at every reading, so that a clock set meanwhile
// (NTP, date -s) or a resume from a suspend, which the monotonic clock does
// not count, is seen at once. The tick count moves with the monotonic clock
// alone, from the time of day at the start: a step of the wall clock never
// makes it jump, so every wait and every lap counted in ticks keeps its length.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace klackk::common {

// Reads both clocks; called once at start.
void startClock();

// Microseconds on the monotonic clock since startClock.
std::int64_t monotonicUs();

// Microseconds since the Unix epoch on the wall clock now, as another
// process on the machine reads it (a moment it names is in these).
std::int64_t wallClockUs();

// The PC's clocks now, `monotonicMicroseconds` being the monotonic clock's
// reading of now: the local date and time of day from the wall clock, the
// tick count's time of day from the monotonic clock.
backend::ClockReading clockReadingAt(std::int64_t monotonicMicroseconds);

// The BIOS tick count since midnight that belongs to a time of day.
std::uint32_t ticksOfDay(std::int64_t microsecondsOfDay);

// How long from a reading until its tick count or its second next changes.
std::int64_t microsecondsToNextChange(const backend::ClockReading& reading);

}  // namespace klackk::common
