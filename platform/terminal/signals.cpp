/*
 * Turns signals into flags that the program collects when it is ready, and puts the terminal right
 * on a crash. The handlers for resize, stop and continue store a value, which the take functions
 * hand out and clear. Those signals are blocked and registered with the common sleep functions, so
 * a sleep is where they get in. installSignalHandlers has to run before catchStops, which relies
 * on the set of ignored stops filled there.
 */
#include "platform/terminal/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>


namespace klackk::terminal {
namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Caught while the terminal is ours, which must be given back before the stop.
constexpr int stopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The stop signals ignored when the program started, which stay ignored.
sigset_t ignoredStops;

volatile sig_atomic_t resizeRequested = 0;
volatile sig_atomic_t pendingStop = 0;
volatile sig_atomic_t continuedAlone = 0;  // a continue after a stop the program could not catch

// What the crash handler needs, set while the terminal is ours.
volatile sig_atomic_t crashRestoreArmed = 0;
int crashInputFd = -1;
int crashOutputFd = -1;
termios crashTermios{};
char crashText[96] = {};
std::size_t crashTextLength = 0;

void noteResize(int) { resizeRequested = 1; }

void noteStop(int signalNumber) { pendingStop = signalNumber; }

void noteContinue(int) { continuedAlone = 1; }

// SA_NODEFER leaves the signal unblocked in here, so the raise acts at once and the process dies
// of the signal that hit it.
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

}  // namespace

void installSignalHandlers() {
    common::catchTerminationSignals();
    sigemptyset(&ignoredStops);
    for (const int s : stopSignals) {
        if (common::signalIgnored(s)) sigaddset(&ignoredStops, s);
    }
    install(SIGWINCH, noteResize, SA_RESTART);
    install(SIGCONT, noteContinue, SA_RESTART);
    for (const int s : crashSignals) install(s, restoreAfterCrash, SA_RESETHAND | SA_NODEFER);
    sigset_t waking;
    sigemptyset(&waking);
    sigaddset(&waking, SIGWINCH);
    sigaddset(&waking, SIGCONT);
    sigprocmask(SIG_BLOCK, &waking, nullptr);
    common::letInWhileSleeping(SIGWINCH);
    common::letInWhileSleeping(SIGCONT);
    for (const int s : stopSignals) {
        if (!sigismember(&ignoredStops, s)) common::letInWhileSleeping(s);
    }
}

bool takeResizeRequest() {
    if (!resizeRequested) return false;
    resizeRequested = 0;
    return true;
}

void catchStops(bool caught) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : stopSignals) {
        // A stop ignored from the start gets neither handler nor mask change, here or on the way
        // back.
        if (sigismember(&ignoredStops, s)) continue;
        sigaddset(&stops, s);
        if (caught) install(s, noteStop, SA_RESTART);
    }
    if (caught) {
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        return;
    }
    // A stop already noted is dropped. One still blocked and pending takes effect at the
    // unblocking below, which comes last so that the default action is back by then.
    pendingStop = 0;
    for (const int s : stopSignals) {
        if (sigismember(&stops, s)) signal(s, SIG_DFL);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int takePendingStop() {
    const int stopSignal = pendingStop;
    pendingStop = 0;
    return stopSignal;
}

bool takeContinuedAlone() {
    const bool continued = continuedAlone != 0;
    continuedAlone = 0;
    return continued;
}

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
    // The process stops inside this call and goes on from here once continued; only then do the
    // old mask and handler return.
    raise(signalNumber);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(signalNumber, &previous, nullptr);
    // The continue that ended this stop, taken here so that it is not seen
    // later as one that came alone.
    sigset_t continueOnly;
    sigemptyset(&continueOnly);
    sigaddset(&continueOnly, SIGCONT);
    const timespec noWait{};
    // Works because SIGCONT is kept blocked: the continue stays pending until fetched here. With
    // none pending the zero timeout gives -1, hence false.
    return sigtimedwait(&continueOnly, nullptr, &noWait) == SIGCONT;
}

void armCrashRestore(int inputFd, int outputFd, const termios& modes, std::string_view text) {
    // The handler reads a fixed buffer, so longer text is cut: of 120 bytes the first 96 are kept.
    crashTextLength = text.size() < sizeof crashText ? text.size() : sizeof crashText;
    std::memcpy(crashText, text.data(), crashTextLength);
    crashInputFd = inputFd;
    crashOutputFd = outputFd;
    crashTermios = modes;
    // Set after the values it vouches for.
    crashRestoreArmed = 1;
}

void disarmCrashRestore() { crashRestoreArmed = 0; }

}  // namespace klackk::terminal
