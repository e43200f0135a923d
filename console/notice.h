// A notice over whatever the screen shows, for a wait the player did not ask
// for; the cells it covers come back as they were when it goes.
#pragma once

#include <string_view>

namespace klackk {

// Two lines of at most 38 characters in a reverse-video box across the
// game's area, rows 6 to 9.
void showNotice(std::string_view firstLine, std::string_view secondLine);
void hideNotice();

}  // namespace klackk
