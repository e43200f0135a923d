// The program's process on a real terminal: start, the signals, taking the
// terminal over and giving it back exactly as it was, stopping and going on
// as the shell's job control asks, and every way out.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal/audio.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/session.h"

namespace klackk {
namespace terminal {
namespace {

constexpr std::string_view noTerminalMessage = "klackk: no terminal to play on\n";

constexpr int terminationSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Caught while the terminal is ours, which must be given back before the stop.
constexpr int stopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

std::string commandTailText;

volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t resizeRequested = 0;
volatile sig_atomic_t pendingStop = 0;
volatile sig_atomic_t continuedAlone = 0;  // a continue after a stop the program could not catch
// The signals the sleeps wait for: blocked but while the program sleeps.
sigset_t wakingSignals;
sigset_t sleepingMask;

struct TerminalHold {
    int inputFd = -1;
    int outputFd = -1;
    bool ownsFd = false;  // /dev/tty opened for want of a terminal on stdin and stdout
    termios saved{};
    bool savedValid = false;
    bool utf8 = false;
    bool taken = false;
    bool shown = false;  // the screen is open on it and the modes are raw: not while stopped
    bool hungUp = false;
};
TerminalHold tty;

// What the crash handler needs, set while the terminal is ours.
volatile sig_atomic_t crashRestoreArmed = 0;
int crashInputFd = -1;
int crashOutputFd = -1;
termios crashTermios{};
char crashText[96] = {};
std::size_t crashTextLength = 0;

void noteTerminationSignal(int signalNumber) {
    if (pendingSignal == 0) pendingSignal = signalNumber;
}

void noteResize(int) { resizeRequested = 1; }

void noteStop(int signalNumber) { pendingStop = signalNumber; }

void noteContinue(int) { continuedAlone = 1; }

void restoreAfterCrash(int signalNumber) {
    if (crashRestoreArmed) {
        tcsetattr(crashInputFd, TCSANOW, &crashTermios);
        [[maybe_unused]] const ssize_t written = write(crashOutputFd, crashText, crashTextLength);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void install(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void installSignalHandlers() {
    signal(SIGPIPE, SIG_IGN);  // a failed write is the program's runtime error, not a silent death
    signal(SIGXFSZ, SIG_IGN);  // and so is one beyond the file-size limit
    sigemptyset(&wakingSignals);
    for (const int s : terminationSignals) {
        install(s, noteTerminationSignal, SA_RESTART);
        sigaddset(&wakingSignals, s);
    }
    install(SIGWINCH, noteResize, SA_RESTART);
    sigaddset(&wakingSignals, SIGWINCH);
    install(SIGCONT, noteContinue, SA_RESTART);
    sigaddset(&wakingSignals, SIGCONT);
    for (const int s : crashSignals) install(s, restoreAfterCrash, SA_RESETHAND | SA_NODEFER);
    sigprocmask(SIG_BLOCK, &wakingSignals, &sleepingMask);
    for (const int s : terminationSignals) sigdelset(&sleepingMask, s);
    sigdelset(&sleepingMask, SIGWINCH);
    sigdelset(&sleepingMask, SIGCONT);
    for (const int s : stopSignals) sigdelset(&sleepingMask, s);
}

// While the terminal is ours a stop signal is noted and acted on at the next
// sleep; else it stops the program at once, as it always does.
void catchStops(bool caught) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : stopSignals) {
        sigaddset(&stops, s);
        if (caught) install(s, noteStop, SA_RESTART);
    }
    if (caught) {
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        return;
    }
    pendingStop = 0;
    for (const int s : stopSignals) signal(s, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// Stops the program with the signal's own default action, so that the shell
// sees what stopped it; true when it was stopped and has been continued.
// The kernel does not stop a program that no shell could continue (its
// process group orphaned); then this returns at once.
bool stopWith(int signalNumber) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    struct sigaction previous {};
    sigaction(signalNumber, &defaultAction, &previous);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigset_t mask;
    sigprocmask(SIG_UNBLOCK, &only, &mask);
    raise(signalNumber);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(signalNumber, &previous, nullptr);
    // The continue that ended this stop, taken here so that it is not seen
    // later as one that came alone.
    sigset_t continueOnly;
    sigemptyset(&continueOnly);
    sigaddset(&continueOnly, SIGCONT);
    const timespec noWait{};
    return sigtimedwait(&continueOnly, nullptr, &noWait) == SIGCONT;
}

// A termination signal that came in while the program was stopped ends it
// before it takes the terminal again.
void throwIfTerminationWaits() {
    sigset_t terminations;
    sigemptyset(&terminations);
    for (const int s : terminationSignals) sigaddset(&terminations, s);
    const timespec noWait{};
    const int signalNumber = sigtimedwait(&terminations, nullptr, &noWait);
    if (signalNumber > 0) throw TerminationSignal{signalNumber};
}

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

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

void armCrashRestore() {
    const std::string_view text = screenRestoreText();
    crashTextLength = text.size() < sizeof crashText ? text.size() : sizeof crashText;
    std::memcpy(crashText, text.data(), crashTextLength);
    crashInputFd = tty.inputFd;
    crashOutputFd = tty.outputFd;
    crashTermios = tty.saved;
    crashRestoreArmed = 1;
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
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
bool showOnTerminal() {
    if (!openScreen(tty.inputFd, tty.outputFd, tty.utf8)) return false;
    enterRawMode();
    tty.shown = true;
    armCrashRestore();
    startInput(tty.utf8);
    return true;
}

// The terminal as the program found it, the hold on it kept.
void hideFromTerminal() {
    if (!tty.shown) return;
    crashRestoreArmed = 0;
    closeScreen();
    tcsetattr(tty.inputFd, TCSADRAIN, &tty.saved);
    tty.shown = false;
}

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
    tty.savedValid = true;
    tty.utf8 = localeIsUtf8();
    // Before the screen is opened, so that the screen leaves the stop signals to the program.
    catchStops(true);
    if (!showOnTerminal()) {
        catchStops(false);
        tcsetattr(tty.inputFd, TCSANOW, &tty.saved);
        endWithoutTerminal();
    }
    tty.taken = true;
    tty.hungUp = false;
    continuedAlone = 0;
}

void giveTerminalBack() {
    if (!tty.taken) return;
    hideFromTerminal();
    if (tty.ownsFd) close(tty.inputFd);
    tty = TerminalHold{};
    catchStops(false);
}

void restoreAtExit() { giveTerminalBack(); }

}  // namespace

int terminalInputFd() { return tty.taken && !tty.hungUp ? tty.inputFd : -1; }

void noteHangUp() {
    tty.hungUp = true;
    noteTerminationSignal(SIGHUP);
}

bool terminalHungUp() { return tty.hungUp; }

void throwIfSignalled() {
    const int signalNumber = pendingSignal;
    if (signalNumber == 0) return;
    pendingSignal = 0;
    throw TerminationSignal{signalNumber};
}

void followJobControl() {
    const int stopSignal = pendingStop;
    const bool continued = continuedAlone != 0;
    if (stopSignal == 0 && !continued) return;
    pendingStop = 0;
    continuedAlone = 0;
    if (!tty.taken || tty.hungUp) return;
    throwIfSignalled();
    // After a stop the program could not catch (SIGSTOP) the terminal is as
    // the shell has left it since: it is put right and taken over afresh too.
    hideFromTerminal();
    if (stopSignal != 0) stopWith(stopSignal);
    throwIfTerminationWaits();
    throwIfSignalled();
    if (!waitForForeground(tty.inputFd)) {
        tty.hungUp = true;
        throw TerminationSignal{SIGHUP};
    }
    if (!showOnTerminal()) endWithoutTerminal();
    // Everything drawn again at once, at the window's size of now, whatever
    // the screen takes over from before.
    resizeScreen();
}

bool takeResizeRequest() {
    if (!resizeRequested) return false;
    resizeRequested = 0;
    return true;
}

bool sleepOnTerminal(std::int64_t timeoutUs) {
    // The signals stay blocked outside this wait, so one that comes in
    // while the program works is taken here and cuts the sleep short.
    pollfd input{terminalInputFd(), POLLIN, 0};
    timespec timeout{};
    if (timeoutUs >= 0) {
        timeout.tv_sec = static_cast<time_t>(timeoutUs / 1'000'000);
        timeout.tv_nsec = static_cast<long>(timeoutUs % 1'000'000 * 1000);
    }
    const int ready = ppoll(&input, input.fd >= 0 ? 1 : 0, timeoutUs >= 0 ? &timeout : nullptr, &sleepingMask);
    return ready > 0;
}

}  // namespace terminal

void startTerminalPc(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    for (int i = 1; i < argc; ++i) {
        if (i > 1) terminal::commandTailText += ' ';
        terminal::commandTailText += terminal::cp437FromLocaleText(argv[i], terminal::localeIsUtf8());
    }
    terminal::startClock();
    terminal::installSignalHandlers();
    std::atexit(terminal::restoreAtExit);
    machine::reset(3);
}

namespace backend {

void displayTaken(bool taken) {
    if (taken) {
        terminal::takeTerminal();
    } else {
        terminal::giveTerminalBack();
    }
}

int writeRawStdout(std::string_view bytes) { return terminal::writeAll(STDOUT_FILENO, bytes); }

int stdoutWritten(std::string_view) { return 0; }

bool heapCanSupply(std::size_t) { return true; }

std::string_view commandTail() { return terminal::commandTailText; }

void terminate(int status, std::string_view message) {
    terminal::giveTerminalBack();
    terminal::audioShutdown();
    std::fflush(nullptr);
    // After the terminal is back, so that the message stays on the user's screen.
    terminal::writeAll(STDOUT_FILENO, message);
    _exit(status);
}

void terminateBySignal(int signalNumber) {
    terminal::giveTerminalBack();
    terminal::audioShutdown();
    std::fflush(nullptr);
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

void pauseBeforeRetry(std::int64_t microseconds) {
    const timespec pause{static_cast<time_t>(microseconds / 1'000'000), static_cast<long>(microseconds % 1'000'000 * 1000)};
    ppoll(nullptr, 0, &pause, &terminal::sleepingMask);
    terminal::throwIfSignalled();
}

}  // namespace backend
}  // namespace klackk
