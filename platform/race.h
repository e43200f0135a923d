// A class's race, a service of the face the game runs on: the server of a
// class opens races, whose games all start their start signal together and
// draw the same lines; everywhere else (a terminal, a page on its own) there
// is never a race. The game asks; it never knows which face answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace klackk {

struct Race {
    std::uint32_t number = 0;  // the class's races one after another
    std::uint32_t seed = 0;    // the word generator's seed for every game of the race
    // Until its join window closes, on the PC's clock; 0 or less once it has.
    std::int64_t microsecondsLeft = 0;
};

// The race last opened, its window open or closed; none when there is none.
std::optional<Race> latestRace();

// The game about to start is one of this race's: the face tells whoever
// holds the race.
void joinRace(std::uint32_t number);

// A game of the race, ended and stored: its figures as its result shows them.
struct RaceGame {
    std::string_view name;  // the member's name as stored, 8 characters
    std::int16_t score = 0;
    std::int16_t hits = 0;
    std::int16_t misses = 0;
    std::string_view missRate;  // as the result line writes it, "25.0"
};
void raceGameStored(std::uint32_t number, const RaceGame& game);

}  // namespace klackk
