// The class's races as its server tells the program of them: the latest
// one, its close moved onto the program's own clock when it comes, and the
// game's joining told back.
#include <optional>

#include "platform/backend.h"
#include "platform/common/pc_clock.h"
#include "platform/server/page_link.h"
#include "platform/server/protocol.h"

namespace klackk {
namespace server {
namespace {

std::optional<RaceLine> latest;
std::int64_t closeMonotonicUs = 0;

}  // namespace

void takeRace(const RaceLine& race) {
    // The class's races count up: a line of an older one is out of date.
    if (latest && race.race < latest->race) return;
    latest = race;
    // The wall clock read now, beside the program's own: a program that has
    // run for hours may have drifted a little from the wall clock.
    closeMonotonicUs = common::monotonicUs() + (race.closeUs - common::wallClockUs());
}

}  // namespace server

namespace backend {

std::optional<Race> latestRace() {
    if (!server::latest) return std::nullopt;
    return Race{server::latest->race, server::latest->seed, server::closeMonotonicUs - common::monotonicUs()};
}

void joinRace(std::uint32_t number) {
    std::string line;
    server::appendRaceJoined(line, number);
    server::sendToPage(line);
}

void raceGameStored(std::uint32_t number, const RaceGame& game) {
    std::string line;
    server::appendRaceGame(line, number, game);
    server::sendToPage(line);
}

}  // namespace backend
}  // namespace klackk
