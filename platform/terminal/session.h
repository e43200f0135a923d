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
// The window changed its size since the last call.
bool takeResizeRequest();
// Sleeps until the terminal has input, a signal comes in, or the time is up
// (a negative time: no limit). True when the terminal has input.
bool sleepOnTerminal(std::int64_t timeoutUs);

// ---- screen.cpp: the cells on the terminal through ncurses

// Takes the terminal over (alternate screen, raw mode); false when it cannot be driven.
bool openScreen(int inputFd, int outputFd, bool utf8Output);
// Gives the terminal back as ncurses found it; nothing when not open.
void closeScreen();
// What the terminal must be sent to be put right without ncurses, from a
// signal handler: attributes off, cursor shown, alternate screen left.
const char* screenRestoreText();
// Sends the cells changed since the last call, and the cursor.
void presentScreen();
// Takes the window's new size and draws everything again.
void resizeScreen();

// ---- idle.cpp: input and the sleeping of the busy-wait loops

// A fresh decoder for a terminal taken over.
void startInput(bool utf8Input);

}  // namespace klackk::terminal
