// The signals that end the program on a real machine (hang-up, terminate,
// interrupt, quit, and every other whose default action ends a process, the
// crashes and SIGKILL aside): noted when they come and taken as a
// TerminationSignal where the program can put its files right, so that each
// ends it as SIGTERM does. They are let in only while the
// program sleeps, so a sleep is where one ends the wait.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>

namespace klackk::common {

// Catches the termination signals and keeps them out but for the sleeps; one
// that was ignored when the program started stays ignored, as the one who
// started it asked (nohup, a shell's background job without job control);
// a write of the program's own that fails ends in its error, not in the
// SIGPIPE or SIGXFSZ the kernel sends it then (those from another process
// end it as the others do).
void catchTerminationSignals();
// Whether the signal is ignored now (as it was found at the start, before
// the program set its own handlers).
bool signalIgnored(int signalNumber);
// Lets this signal in during the sleeps too (it must be blocked otherwise).
void letInWhileSleeping(int signalNumber);

// A hang-up or termination, noted as if its signal had come in.
void noteTerminationSignal(int signalNumber);
// Whether one has been noted and not yet taken.
bool terminationPending();
// A hang-up or termination signal that came in ends the service now.
void throwIfSignalled();
// A termination signal waiting while blocked (sent while the program was
// stopped) ends the service now.
void throwIfTerminationWaits();

// ppoll with the signals let in: one that comes in ends the wait.
int pollLettingSignalsIn(pollfd* fds, nfds_t count, const timespec* timeout);
// Sleeps this long, letting in the signals; one that came in to hang up or
// terminate ends the sleep with TerminationSignal.
void sleepLettingSignalsIn(std::int64_t microseconds);

// Ends the process the way the signal would have.
[[noreturn]] void dieBySignal(int signalNumber);

}  // namespace klackk::common
