#include "platform/common/termination_signals.h"

#include <unistd.h>

#include "platform/pc.h"

namespace klackk::common {
namespace {

// Every signal whose default action ends the process, but for the crashes
// (the program's own faults, which the terminal puts right as they come)
// and SIGKILL, which no program can catch: each ends the program as
// SIGTERM does. The real-time signals follow.
constexpr int terminationSignals[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                      SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,   SIGPWR,
                                      SIGSTKFLT, SIGSYS,  SIGTRAP};

volatile sig_atomic_t pendingSignal = 0;
// The signals the sleeps let in.
sigset_t sleepingMask;
// The termination signals caught: all but those ignored when the program
// started (nohup's hang-up, a background job's interrupt), which stay ignored.
sigset_t caughtSignals;

sigset_t allTerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : terminationSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}


// Whether the signal is not a termination at all: the kernel's word to this
// very process that its own write failed (past the file-size limit, into a
// pipe no one reads), which the write's error reports as the program's
// runtime error; or a trap or a forbidden system call of its own, which the
// signal's default action ends.
bool fromOwnFault(int signalNumber, const siginfo_t& info) {
    if (signalNumber == SIGXFSZ || signalNumber == SIGPIPE) return info.si_code == SI_USER && info.si_pid == getpid();
    if (signalNumber == SIGTRAP || signalNumber == SIGSYS) return info.si_code > 0;  // raised by the kernel
    return false;
}

void noteTermination(int signalNumber, siginfo_t* info, void*) {
    if (fromOwnFault(signalNumber, *info)) {
        if (signalNumber == SIGTRAP || signalNumber == SIGSYS) {
            signal(signalNumber, SIG_DFL);
            raise(signalNumber);
        }
        return;
    }
    if (pendingSignal == 0) pendingSignal = signalNumber;
}

}  // namespace

bool signalIgnored(int signalNumber) {
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_IGN;
}

void catchTerminationSignals() {
    const sigset_t terminations = allTerminationSignals();
    sigemptyset(&caughtSignals);
    for (int s = 1; s < NSIG; ++s) {
        if (!sigismember(&terminations, s) || signalIgnored(s)) continue;
        sigaddset(&caughtSignals, s);
        struct sigaction action {};
        action.sa_sigaction = noteTermination;
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
    // An ignored signal that is blocked would wait as pending: it is left unblocked.
    sigprocmask(SIG_BLOCK, &caughtSignals, &sleepingMask);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&caughtSignals, s)) sigdelset(&sleepingMask, s);
    }
}

void letInWhileSleeping(int signalNumber) { sigdelset(&sleepingMask, signalNumber); }

void noteTerminationSignal(int signalNumber) {
    if (pendingSignal == 0) pendingSignal = signalNumber;
}

bool terminationPending() { return pendingSignal != 0; }

void throwIfSignalled() {
    const int signalNumber = pendingSignal;
    if (signalNumber == 0) return;
    pendingSignal = 0;
    throw TerminationSignal{signalNumber};
}

void throwIfTerminationWaits() {
    const timespec noWait{};
    for (;;) {
        siginfo_t info{};
        const int signalNumber = sigtimedwait(&caughtSignals, &info, &noWait);
        if (signalNumber <= 0) return;
        if (!fromOwnFault(signalNumber, info)) throw TerminationSignal{signalNumber};
    }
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
