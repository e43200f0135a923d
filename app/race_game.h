// A game confirmed while a class's race is open to join is one of the
// race's: its screen drawn, it waits under a notice that counts down to the
// window's close, then gives its start signal with every other game of the
// race and draws the race's lines; once stored, its figures go to the race.
#pragma once

#include <optional>

#include "platform/race.h"
#include "text/short_string.h"

namespace klackk {

// The race whose window is open now, joined; none outside a race.
std::optional<Race> joinOpenRace();

// Waits under the notice until the race's window closes; the keys typed
// meanwhile are dropped, as those before the start signal's end always are.
void waitForRaceStart(const Race& race);

// The game just stored, for its race: nothing for a game outside a race.
void tellTheRace(std::int16_t score, std::int16_t hits, std::int16_t misses, std::string_view missRate);

}  // namespace klackk
