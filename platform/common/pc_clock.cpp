#include "platform/common/pc_clock.h"

#include <ctime>

#include "platform/pc_facts.h"

namespace klackk::common {
namespace {

constexpr std::int64_t microsecondsPerDay = 86'400 * microsecondsPerSecond;

std::int64_t monotonicStartUs = 0;
// The tick count's time of day at the start, the wall clock's then.
std::int64_t tickStartMicrosecondsOfDay = 0;

std::int64_t readClockUs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * microsecondsPerSecond + now.tv_nsec / nanosecondsPerMicrosecond;
}

// The local date and time of day at a moment of the wall clock. Broken down
// afresh for every new second, so midnight, a change of daylight saving time
// and a clock set are seen when they come.
backend::ClockReading localTimeAt(std::int64_t wallUs) {
    static std::time_t cachedSecond = -1;
    static backend::ClockReading cachedReading;
    const auto wallSecond = static_cast<std::time_t>(wallUs / microsecondsPerSecond);
    if (wallSecond != cachedSecond) {
        std::tm local{};
        localtime_r(&wallSecond, &local);
        const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
        cachedReading.date =
            DosDate{static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
                    static_cast<std::uint8_t>(local.tm_mday)};
        cachedReading.microsecondsOfDay = ((local.tm_hour * 60 + local.tm_min) * 60 + second) * microsecondsPerSecond;
        cachedSecond = wallSecond;
    }
    backend::ClockReading reading = cachedReading;
    reading.microsecondsOfDay += wallUs % microsecondsPerSecond;
    return reading;
}

}  // namespace

void startClock() {
    monotonicStartUs = readClockUs(CLOCK_MONOTONIC);
    tickStartMicrosecondsOfDay = localTimeAt(readClockUs(CLOCK_REALTIME)).microsecondsOfDay;
}

std::int64_t monotonicUs() { return readClockUs(CLOCK_MONOTONIC) - monotonicStartUs; }

std::int64_t wallClockUs() { return readClockUs(CLOCK_REALTIME); }

backend::ClockReading clockReadingAt(std::int64_t monotonicMicroseconds) {
    backend::ClockReading reading = localTimeAt(wallClockUs());
    reading.tickMicrosecondsOfDay = (tickStartMicrosecondsOfDay + monotonicMicroseconds) % microsecondsPerDay;
    return reading;
}

std::uint32_t ticksOfDay(std::int64_t microsecondsOfDay) {
    // Multiplying first keeps the fraction, and a whole day's product, about 1.03e17, still fits
    // 64 bits. One hour gives 65543 ticks.
    return static_cast<std::uint32_t>(microsecondsOfDay * pitHz / (pitCountsPerTick * microsecondsPerSecond));
}

std::int64_t microsecondsToNextChange(const backend::ClockReading& reading) {
    // The first microsecond at which the tick count has grown by one.
    const std::int64_t tickUs = reading.tickMicrosecondsOfDay;
    const std::int64_t nextTick = ticksOfDay(tickUs) + 1;
    const std::int64_t tickScaled = nextTick * pitCountsPerTick * microsecondsPerSecond;
    const std::int64_t toNextTick = (tickScaled + pitHz - 1) / pitHz - tickUs;
    const std::int64_t toNextSecond = microsecondsPerSecond - reading.microsecondsOfDay % microsecondsPerSecond;
    return toNextTick < toNextSecond ? toNextTick : toNextSecond;
}

}  // namespace klackk::common
