#include "platform/terminal/terminal_hold.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/pc.h"
#include "platform/terminal/audio.h"
#include "platform/terminal/output.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/signals.h"

namespace klackk::terminal {
namespace {

constexpr std::string_view noTerminalMessage = "klackk: no terminal to play on\n";

struct TerminalHold {
    int inputFd = -1;
    int outputFd = -1;
    bool ownsFd = false;  // /dev/tty opened for want of a terminal on stdin and stdout
    termios saved{};
    bool utf8 = false;
    bool taken = false;
    bool shown = false;  // the screen is open on it and the modes are raw: not while stopped
    bool hungUp = false;
};
TerminalHold tty;
std::uint64_t takings = 0;

// Whether the program may touch the terminal: its process group is the
// terminal's foreground group. In the background it stops as the shell
// expects of a program that would write, and looks again when continued.
// False when it cannot get there: the terminal is gone, or no shell could
// ever bring the program to the foreground.
bool waitForForeground(int fd) {
    for (;;) {
        const pid_t foreground = tcgetpgrp(fd);
        // Not the program's controlling terminal: no job control to wait for.
        if (foreground < 0) return errno == ENOTTY;
        if (foreground == getpgrp()) return true;
        if (!stopWith(SIGTTOU)) return false;
        throwIfTerminationWaits();
    }
}

// Whether the terminal is the program's to change now: it is in the
// foreground, or the terminal has no job control.
bool inForeground(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 ? errno == ENOTTY : foreground == getpgrp();
}

[[noreturn]] void endWithoutTerminal() {
    writeAll(STDERR_FILENO, noTerminalMessage);
    audioShutdown();
    _exit(1);
}

// Raw input with no signals from keys (Ctrl-C is a key), output untranslated.
void enterRawMode() {
    termios raw = tty.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty.inputFd, TCSADRAIN, &raw);
}

// Draws on the terminal: the screen opened and the modes raw.
void showOnTerminal() {
    openScreen(tty.outputFd, tty.utf8);
    enterRawMode();
    tty.shown = true;
    armCrashRestore(tty.inputFd, tty.outputFd, tty.saved, screenRestoreText());
    ++takings;
}

// The terminal as the program found it, the hold on it kept.
void hideFromTerminal() {
    if (!tty.shown) return;
    disarmCrashRestore();
    // In the background (continued there, or ending there) the terminal is
    // the shell's: its modes and its screen stay as the shell has them.
    if (inForeground(tty.inputFd)) {
        closeScreen();
        tcsetattr(tty.inputFd, TCSADRAIN, &tty.saved);
    } else {
        abandonScreen();
    }
    tty.shown = false;
}

}  // namespace

void takeTerminal() {
    if (tty.taken) return;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        tty.inputFd = STDIN_FILENO;
        tty.outputFd = STDOUT_FILENO;
        tty.ownsFd = false;
    } else {
        const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) endWithoutTerminal();
        tty.inputFd = tty.outputFd = fd;
        tty.ownsFd = true;
    }
    // Started in the background: the shell's screen and modes stay as they
    // are until the program is brought to the foreground.
    if (!waitForForeground(tty.inputFd)) endWithoutTerminal();
    if (tcgetattr(tty.inputFd, &tty.saved) != 0) endWithoutTerminal();
    tty.utf8 = localeIsUtf8();
    // Before the screen is opened, so that the screen leaves the stop signals to the program.
    catchStops(true);
    showOnTerminal();
    tty.taken = true;
    tty.hungUp = false;
    // A continue before now finds nothing of the program's to put right.
    takeContinuedAlone();
}

void giveTerminalBack() {
    if (!tty.taken) return;
    hideFromTerminal();
    if (tty.ownsFd) close(tty.inputFd);
    tty = TerminalHold{};
    catchStops(false);
}

int terminalInputFd() { return tty.taken && !tty.hungUp ? tty.inputFd : -1; }

bool terminalInputUtf8() { return tty.utf8; }

std::uint64_t terminalTakings() { return takings; }

void noteHangUp() {
    tty.hungUp = true;
    noteTerminationSignal(SIGHUP);
}

bool terminalHungUp() { return tty.hungUp; }

void followJobControl() {
    const int stopSignal = takePendingStop();
    const bool continued = takeContinuedAlone();
    if (stopSignal == 0 && !continued) return;
    if (!tty.taken || tty.hungUp) return;
    throwIfSignalled();
    // Continued in the background (after a stop the program could not catch,
    // a shell's kill -CONT), the terminal stays the shell's until the program
    // is brought to the foreground.
    hideFromTerminal();
    if (stopSignal != 0) stopWith(stopSignal);
    throwIfTerminationWaits();
    throwIfSignalled();
    if (!waitForForeground(tty.inputFd)) {
        tty.hungUp = true;
        throw TerminationSignal{SIGHUP};
    }
    // After a stop the program could not catch (SIGSTOP) the terminal is as
    // the shell has left it since: it is put right (above, when in the
    // foreground) and taken over afresh too.
    showOnTerminal();
    // Everything drawn again at once, at the window's size of now, whatever
    // the screen takes over from before.
    resizeScreen();
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace klackk::terminal
