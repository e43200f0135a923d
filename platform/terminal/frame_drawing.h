// The video buffer drawn on the terminal, a frame at a time: only the cells
// that the buffer marked as changed and that look different from what was
// last sent, the few changed places of a
// refresh in the order that sends the fewest bytes, the rest row by row; a
// window too small for the game shows a notice instead. Pure: the caller
// writes the bytes and tells the window's size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal/motions_and_looks.h"
#include "platform/terminal/terminfo.h"

namespace klackk::terminal {

struct Frame {
    const VideoBuffer& cells;
    bool cursorShown;
    int cursorRow;
    int cursorColumn;
    int rows;  // the window's size
    int columns;
    // The cells that may have changed since the last frame, as the video
    // buffer marks them; only those are looked at. None: any may have.
    const machine::VideoChanges* changes = nullptr;
};

// A window smaller than the game's corner of the screen (common::gameColumns
// by common::gameRows) shows this instead.
inline constexpr std::string_view enlargeNotice = "Enlarge the window to at least 40 x 15 to play.";

// Appends to `out` what brings the terminal from the state's picture to the
// frame, and notes it in the state. A window smaller than the game's area
// shows the notice instead.
void renderFrame(RendererState& state, const Frame& frame, const TerminalCodes& codes, std::string& out);

// The terminal's screen is no longer what was sent: the next frame clears it
// and draws everything.
void forgetTerminal(RendererState& state);

// The notice broken into lines of at most `columns` characters, at most `rows` of them.
std::vector<std::string> noticeLines(int rows, int columns);

}  // namespace klackk::terminal
