// The PC's facts that a page shows the program by, whether the program runs
// in the page or on a server, handed over once at start as JSON: the screen (its size, the game's corner, the character
// cell, the glyph of every code, the look of every attribute), the PC's timer,
// its keyboard's type-ahead and what a key the page sends may be
// (platform/pc_facts.h), and the game's files (where they live, which ones
// the page keeps, what each one is).
#pragma once

#include <string>
#include <string_view>

#include "platform/pc.h"

namespace klackk::common {

std::string pageFacts(std::string_view filesDirectory, const GameFiles& files);

}  // namespace klackk::common
