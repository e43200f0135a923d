// The end of a game: the result line, the rank line, the fanfare and the
// question whether to play again.
#pragma once

namespace klackk {

// True when the player wants another game.
bool showGameResult();
bool askYesNo();

}  // namespace klackk
