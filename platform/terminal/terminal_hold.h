// The program's hold on its terminal: found on standard input and output or
// opened as /dev/tty, taken over in the foreground (raw modes, the screen
// opened on it) and given back exactly as it was found, let go and taken
// again around the stops of job control.
#pragma once

#include <cstdint>

namespace klackk::terminal {

// Takes the terminal over, or ends the program when there is none to play on.
void takeTerminal();
// Gives it back as it was found; nothing when not taken.
void giveTerminalBack();

// The terminal's input while the display is ours and the terminal is still there; else -1.
int terminalInputFd();
// Whether its input is read as UTF-8.
bool terminalInputUtf8();
// Grows each time the terminal is taken over afresh, when its input starts anew.
std::uint64_t terminalTakings();
// Reading the terminal found it gone: counts as a hang-up.
void noteHangUp();
bool terminalHungUp();

// A stop signal that came in gives the terminal back and stops the program;
// when it goes on (also after a stop it could not catch), it waits to be in
// the foreground and takes the terminal over again with the whole screen drawn.
void followJobControl();

// Whether the locale's characters are UTF-8.
bool localeIsUtf8();

}  // namespace klackk::terminal
