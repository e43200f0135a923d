/*
 * Passes each race call unchanged to the backend linked in, so callers need only race.h.
 */
#include "platform/race.h"

#include "platform/backend.h"

namespace klackk {

std::optional<Race> latestRace() { return backend::latestRace(); }

void joinRace(std::uint32_t number) { backend::joinRace(number); }

void raceGameStored(std::uint32_t number, const RaceGame& game) { backend::raceGameStored(number, game); }

}  // namespace klackk
