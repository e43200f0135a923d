// What the terminal can do, read once from its terminfo entry: the strings
// to send for each capability the program uses, and what it lacks.
#pragma once

#include <functional>
#include <string>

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
    bool lineAddress = true;    // vpa: CSI n d
    bool cursorForward = true;  // cuf: CSI n C
    bool cursorBackward = true; // cub: CSI n D
    bool cursorUpDown = true;   // cuu and cud: CSI n A, CSI n B
    bool lineFeed = false;      // cud1 is a line feed, which keeps the column on raw output
    bool eraseLine = true;      // el: CSI K, the rest of the row blanked (with the pen plain)
    // A terminal that wraps at once when the last column is written scrolls
    // when the last cell of the screen is written: that cell is left alone.
    bool lastCellScrolls = false;
    // A cursor address that is not CSI row;column H, from terminfo; empty: that one.
    std::function<void(std::string& out, int row, int column)> cursorAddress;
    bool utf8 = true;  // glyphs in UTF-8, else the ASCII stand-ins
};

// The codes of the terminal type `term` (none: $TERM). A type terminfo does
// not know, or one without cursor addressing, gets the ANSI sequences.
TerminalCodes terminalCodesFor(const char* term, bool utf8);

}  // namespace klackk::terminal
