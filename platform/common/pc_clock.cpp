#include "platform/common/pc_clock.h"

#include <ctime>

#include "platform/pc_facts.h"

namespace klackk::common {
namespace {

std::int64_t wallStartUs = 0;
std::int64_t monotonicStartUs = 0;

std::int64_t readClockUs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * microsecondsPerSecond + now.tv_nsec / nanosecondsPerMicrosecond;
}

}  // namespace

void startClock() {
    wallStartUs = readClockUs(CLOCK_REALTIME);
    monotonicStartUs = readClockUs(CLOCK_MONOTONIC);
}

std::int64_t monotonicUs() { return readClockUs(CLOCK_MONOTONIC) - monotonicStartUs; }

std::int64_t wallClockUs() { return readClockUs(CLOCK_REALTIME); }

backend::ClockReading clockReadingAt(std::int64_t monotonicMicroseconds) {
    // Broken down afresh for every new second, so midnight and a change of
    // daylight saving time are seen when they come.
    static std::time_t cachedSecond = -1;
    static backend::ClockReading cachedReading;
    const std::int64_t wallUs = wallStartUs + monotonicMicroseconds;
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

std::uint32_t ticksOfDay(std::int64_t microsecondsOfDay) {
    return static_cast<std::uint32_t>(microsecondsOfDay * pitHz / (pitCountsPerTick * microsecondsPerSecond));
}

std::int64_t microsecondsToNextChange(std::int64_t microsecondsOfDay) {
    // The first microsecond at which the tick count has grown by one.
    const std::int64_t nextTick = ticksOfDay(microsecondsOfDay) + 1;
    const std::int64_t tickScaled = nextTick * pitCountsPerTick * microsecondsPerSecond;
    const std::int64_t nextTickUs = (tickScaled + pitHz - 1) / pitHz;
    const std::int64_t nextSecondUs = (microsecondsOfDay / microsecondsPerSecond + 1) * microsecondsPerSecond;
    return (nextTickUs < nextSecondUs ? nextTickUs : nextSecondUs) - microsecondsOfDay;
}

}  // namespace klackk::common
