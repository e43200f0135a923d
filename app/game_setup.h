// Every game's start: the stored record, fresh game values, the static game
// screen, and the lamps with "READY !" and "GO !!!!".
#pragma once

namespace klackk {

void setUpGame();

}  // namespace klackk
