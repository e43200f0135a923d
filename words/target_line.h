// The word generator and the building of target lines.
#pragma once

#include <cstdint>

#include "text/short_string.h"

namespace klackk {

extern std::uint32_t randomSeed;

// From the time of day: seconds, hundredths, hours and minutes.
void seedRandom();

// A race's games all draw their lines from the race's seed; meanwhile the
// program's own sequence is kept aside, and the next game outside a race
// draws on from it as if the race had not been.
void startRaceLines(std::uint32_t seed);
void endRaceLines();

// Advances the generator; an index in 0 to range - 1, 0 for range 0.
std::uint16_t pickWord(std::uint16_t range);

// Whole words, single blanks, 24 to 39 characters.
ShortString<160> buildTargetLine(std::uint16_t range);

}  // namespace klackk
