#include "app/race_game.h"

#include "console/keyboard_clock.h"
#include "console/notice.h"
#include "members/member_file.h"
#include "platform/host.h"
#include "text/number_format.h"

namespace klackk {
namespace {

constexpr std::int64_t microsecondsPerSecond = 1'000'000;

// The race of the game being played, from its set-up to the next one's.
std::optional<std::uint32_t> raceOfTheGame;

// The whole seconds to the close, counted up: "1 s" until it comes.
std::int64_t secondsShown(std::int64_t microsecondsLeft) {
    return (microsecondsLeft + microsecondsPerSecond - 1) / microsecondsPerSecond;
}

}  // namespace

std::optional<Race> joinOpenRace() {
    raceOfTheGame.reset();
    const std::optional<Race> race = latestRace();
    if (!race || race->microsecondsLeft <= 0) return std::nullopt;
    joinRace(race->number);
    raceOfTheGame = race->number;
    return race;
}

void waitForRaceStart(const Race& joined) {
    host::tellDoing(host::Doing::wait);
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
    host::tellDoing(host::Doing::game);
}

void tellTheRace(std::int16_t score, std::int16_t hits, std::int16_t misses, std::string_view missRate) {
    if (!raceOfTheGame) return;
    const std::size_t firstFigure = missRate.find_first_not_of(' ');
    raceGameStored(*raceOfTheGame, RaceGame{currentMember.name.view(), score, hits, misses,
                                            missRate.substr(firstFigure == std::string_view::npos ? 0 : firstFigure)});
}

}  // namespace klackk
