// The PC's text screen on the terminal: the terminal's codes read when it is
// taken over, its alternate screen entered and left, and the video buffer's
// changed cells sent to it, all of a refresh in one write.
#pragma once

namespace klackk::terminal {

// Enters the alternate screen (where the terminal has one) on this output;
// the next refresh clears it and draws everything.
void openScreen(int outputFd, bool utf8Output);
// Leaves the alternate screen, the look reset and the cursor shown; nothing
// when not open.
void closeScreen();
// Closes the screen without a byte to the terminal, which is not the
// program's now (a shell has it while the program is in the background).
void abandonScreen();
// What the terminal must be sent to be put right, from a signal handler too:
// attributes off, cursor shown, alternate screen left (terminfo's sgr0,
// cnorm and rmcup).
const char* screenRestoreText();
// Sends the cells changed since the last call, and the cursor.
void presentScreen();
// Takes the window's size and draws everything again: after a resize, and
// whenever the terminal's screen may have changed behind the program's back.
void resizeScreen();

}  // namespace klackk::terminal
