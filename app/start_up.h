// The program's entry and its one straight flow: start-up, command line,
// sign-in, the games, the ranking.
#pragma once

#include <cstdint>

#include "text/short_string.h"

namespace klackk {

extern bool soundOn;
extern std::uint8_t savedVideoMode;
extern ShortString<255> nameText;
extern std::int16_t nameArgCount;

void showUsage();
// The refusal of a member file too crowded to take this member's games
// (memberFileCrowded): a message, a key, status 1. Nothing is written.
[[noreturn]] void refuseCrowdedMemberFile();

// Runs the whole program; every way out ends the process.
[[noreturn]] void runProgram();

}  // namespace klackk
