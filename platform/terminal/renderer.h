// The cells of the video buffer as bytes for the terminal: only the cells
// that look different from what was last sent, each run of them reached with
// the cheapest cursor motion and drawn with the least change of attributes.
// Pure: the caller writes the bytes and tells the window's size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.h"

namespace klackk::terminal {

// What the terminal takes, as its terminfo entry says. The defaults are the
// ANSI sequences that every terminal of today understands.
struct TerminalCodes {
    std::string enterScreen = "\x1b[?1049h";  // smcup
    std::string leaveScreen = "\x1b[?1049l";  // rmcup
    std::string hideCursor = "\x1b[?25l";     // civis; empty: the cursor cannot be hidden
    std::string showCursor = "\x1b[?25h";     // cnorm
    std::string resetLook = "\x1b[m";         // sgr0 as the terminal has it
    std::string clearScreen = "\x1b[H\x1b[2J";
    // The SGR parameter of each attribute; 0 where the terminal lacks it.
    int reverse = 7;
    int blink = 5;
    int bold = 1;
    int underline = 4;
    bool columnAddress = true;  // hpa: CSI n G
    bool cursorForward = true;  // cuf: CSI n C
    bool cursorUpDown = true;   // cuu and cud: CSI n A, CSI n B
    bool lineFeed = false;      // cud1 is a line feed, which keeps the column on raw output
    // A terminal that wraps at once when the last column is written scrolls
    // when the last cell of the screen is written: that cell is left alone.
    bool lastCellScrolls = false;
    // A cursor address that is not CSI row;column H, from terminfo; empty: that one.
    std::function<void(std::string& out, int row, int column)> cursorAddress;
    bool utf8 = true;  // glyphs in UTF-8, else the ASCII stand-ins
};

// The terminal's picture of the screen as last sent.
struct RendererState {
    // Per cell: the code page's code shown (a blank for an invisible cell) and the look.
    std::array<std::uint16_t, screenRows * screenColumns> sent{};
    VideoBuffer presented{};  // the video buffer of the last refresh
    bool valid = false;       // false: the terminal's screen is unknown
    bool noticeShown = false;
    int rows = 0;             // the window the picture is for
    int columns = 0;
    int cursorRow = -1;       // where the terminal's cursor is; -1 unknown
    int cursorColumn = -1;
    int look = -1;            // the attributes the terminal writes with; -1 unknown
    int cursorShown = -1;     // 0 hidden, 1 shown, -1 unknown
};

struct Frame {
    const VideoBuffer& cells;
    bool cursorShown;
    int cursorRow;
    int cursorColumn;
    int rows;  // the window's size
    int columns;
};

// Every screen of the game lies within this corner of the 80 x 25 screen.
inline constexpr int gameColumns = 40;
inline constexpr int gameRows = 15;
inline constexpr std::string_view enlargeNotice = "Enlarge the window to at least 40 x 15 to play.";

// The looks a cell can have, as bits.
inline constexpr int lookReverse = 1;
inline constexpr int lookBlink = 2;
inline constexpr int lookBold = 4;
inline constexpr int lookUnderline = 8;

// The monochrome look of an attribute on this terminal: black on black shows
// nothing (-1), black on white is reverse video, blue on black underlined,
// bit 3 bright (bold), bit 7 blinking; what the terminal lacks degrades to
// the nearest it has.
int lookOfAttribute(std::uint8_t attribute, const TerminalCodes& codes);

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
