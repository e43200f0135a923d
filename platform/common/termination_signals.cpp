#include "platform/common/termination_signals.h"

#include <unistd.h>

#include "platform/pc.h"

namespace klackk::common {
namespace {

constexpr int terminationSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

volatile sig_atomic_t pendingSignal = 0;
// The signals the sleeps let in.
sigset_t sleepingMask;

void noteTermination(int signalNumber) {
    if (pendingSignal == 0) pendingSignal = signalNumber;
}

}  // namespace

void catchTerminationSignals() {
    signal(SIGPIPE, SIG_IGN);  // a failed write is the program's runtime error, not a silent death
    signal(SIGXFSZ, SIG_IGN);  // and so is one beyond the file-size limit
    sigset_t terminations;
    sigemptyset(&terminations);
    for (const int s : terminationSignals) {
        struct sigaction action {};
        action.sa_handler = noteTermination;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
        sigaddset(&terminations, s);
    }
    sigprocmask(SIG_BLOCK, &terminations, &sleepingMask);
    for (const int s : terminationSignals) sigdelset(&sleepingMask, s);
}

void letInWhileSleeping(int signalNumber) { sigdelset(&sleepingMask, signalNumber); }

void noteTerminationSignal(int signalNumber) { noteTermination(signalNumber); }

bool terminationPending() { return pendingSignal != 0; }

void throwIfSignalled() {
    const int signalNumber = pendingSignal;
    if (signalNumber == 0) return;
    pendingSignal = 0;
    throw TerminationSignal{signalNumber};
}

void throwIfTerminationWaits() {
    sigset_t terminations;
    sigemptyset(&terminations);
    for (const int s : terminationSignals) sigaddset(&terminations, s);
    const timespec noWait{};
    const int signalNumber = sigtimedwait(&terminations, nullptr, &noWait);
    if (signalNumber > 0) throw TerminationSignal{signalNumber};
}

int pollLettingSignalsIn(pollfd* fds, nfds_t count, const timespec* timeout) {
    return ppoll(fds, count, timeout, &sleepingMask);
}

void sleepLettingSignalsIn(std::int64_t microseconds) {
    const timespec pause{static_cast<time_t>(microseconds / 1'000'000), static_cast<long>(microseconds % 1'000'000 * 1000)};
    ppoll(nullptr, 0, &pause, &sleepingMask);
    throwIfSignalled();
}

void dieBySignal(int signalNumber) {
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

}  // namespace klackk::common
