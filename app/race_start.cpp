#include "app/race_start.h"

#include "console/keyboard_clock.h"
#include "console/notice.h"
#include "text/number_format.h"

namespace klackk {
namespace {

constexpr std::int64_t microsecondsPerSecond = 1'000'000;

// The whole seconds to the close, counted up: "1 s" until it comes.
std::int64_t secondsShown(std::int64_t microsecondsLeft) {
    return (microsecondsLeft + microsecondsPerSecond - 1) / microsecondsPerSecond;
}

}  // namespace

std::optional<Race> joinOpenRace() {
    const std::optional<Race> race = latestRace();
    if (!race || race->microsecondsLeft <= 0) return std::nullopt;
    joinRace(race->number);
    return race;
}

void waitForRaceStart(const Race& joined) {
    std::int64_t shown = -1;
    for (;;) {
        // The window may close sooner than it said at first, when the
        // teacher closes it; a race gone (the class's server no longer
        // holding it) ends the wait too.
        const std::optional<Race> race = latestRace();
        if (!race || race->number != joined.number || race->microsecondsLeft <= 0) break;
        const std::int64_t seconds = secondsShown(race->microsecondsLeft);
        if (seconds != shown) {
            showNotice(concat({"Waiting for the race, ", formatInt(static_cast<std::int32_t>(seconds), 1), " s"}),
                       "Then all its players start at once.");
            shown = seconds;
        }
        // Sleeps till the next tick, or till the race's server says more.
        readTicks();
    }
    hideNotice();
    flushKeys();
}

}  // namespace klackk
