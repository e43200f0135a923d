// What the terminal implementation's files share among themselves: the
// terminal the display runs on, the screen drawn on it, the sleeping.
#pragma once

#include <cstdint>

namespace klackk::terminal {

// ---- terminal.cpp: the terminal, the process's signals

// The terminal's input while the display is ours and the terminal is still there; else -1.
int terminalInputFd();
// Reading the terminal found it gone: counts as a hang-up.
void noteHangUp();
bool terminalHungUp();
// A hang-up or termination signal that came in ends the service now.
void throwIfSignalled();
// A stop signal that came in gives the terminal back and stops the program;
// when it goes on (also after a stop it could not catch), it waits to be in
// the foreground and takes the terminal over again with the whole screen drawn.
void followJobControl();
// The window changed its size since the last call.
bool takeResizeRequest();
// Sleeps until the terminal has input, a signal comes in, or the time is up
// (a negative time: no limit). True when the terminal has input.
bool sleepOnTerminal(std::int64_t timeoutUs);

// ---- screen.cpp: the cells on the terminal, drawn by renderer.cpp with terminfo's codes

// Takes the terminal over (alternate screen, raw mode); false when it cannot be driven.
bool openScreen(int inputFd, int outputFd, bool utf8Output);
// Gives the terminal back as it was found; nothing when not open.
void closeScreen();
// What the terminal must be sent to be put right, from a signal handler too:
// attributes off, cursor shown, alternate screen left (terminfo's sgr0,
// cnorm and rmcup).
const char* screenRestoreText();
// Sends the cells changed since the last call, and the cursor.
void presentScreen();
// Takes the window's size and draws everything again: after a resize, and
// whenever the terminal's screen may have changed behind the program's back.
void resizeScreen();

// ---- idle.cpp: input and the sleeping of the busy-wait loops

// A fresh decoder for a terminal taken over.
void startInput(bool utf8Input);

}  // namespace klackk::terminal
