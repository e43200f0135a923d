/*
 * Takes a fresh clock reading once the one ClockWatch::watch moves on has run out, and turns a
 * changed tick count or second into news, which keeps readPoint from sleeping.
 */
#include "platform/idle_reads.h"

#include <algorithm>
#include <csignal>

#include "platform/common/pc_clock.h"
#include "platform/pc_facts.h"

namespace klackk::idle {
namespace {

bool clockSeen = false;
std::uint32_t lastTickSeen = 0;
std::int64_t lastSecondSeen = 0;

constexpr std::int64_t microsecondsPerDay = 86'400 * microsecondsPerSecond;

void noteClock(std::uint32_t tick, std::int64_t second) {
    // The first look is news whatever it finds; later ones compare for equality, so a clock set
    // back to an earlier second is news too.
    if (clockSeen && tick == lastTickSeen && second == lastSecondSeen) return;
    clockSeen = true;
    lastTickSeen = tick;
    lastSecondSeen = second;
    noteNews();
}

}  // namespace

ReadBook readBook;
ClockWatch clockWatch;

void ClockWatch::watchChange(std::int64_t nowUs) {
    reading_ = common::clockReadingAt(nowUs);
    watchedAtUs_ = nowUs;
    // The tick count starts again at 0 at the end of its day, which is not a
    // tick's end.
    const std::int64_t toTicksDayEnd = microsecondsPerDay - reading_.tickMicrosecondsOfDay;
    // With 20'000 us left of the ticks' day and 50'000 to the next change, the reading expires
    // after 20'000.
    nextChangeUs_ = nowUs + std::min(common::microsecondsToNextChange(reading_), toTicksDayEnd);
    noteClock(common::ticksOfDay(reading_.tickMicrosecondsOfDay), reading_.microsecondsOfDay / microsecondsPerSecond);
}

backend::ClockReading ClockWatch::readAfresh() { return common::clockReadingAt(common::monotonicUs()); }

void hangUpOnce(bool inputGone) {
    static bool hangUpTaken = false;
    if (hangUpTaken || !inputGone) return;
    // Set before the throw, so that reads made while the program winds up don't throw again.
    hangUpTaken = true;
    throw TerminationSignal{SIGHUP};
}

}  // namespace klackk::idle
