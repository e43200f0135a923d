// The process's signals on a terminal: the ones that end it, noted and taken
// as a TerminationSignal where the program can put its files right; a resize;
// the stops of job control, caught while the terminal is the program's; the
// crashes, which put the terminal right before the process dies. The signals
// are let in only while the program sleeps.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstdint>
#include <string_view>

namespace klackk::terminal {

void installSignalHandlers();

// A hang-up or termination, noted as if its signal had come in.
void noteTerminationSignal(int signalNumber);
// A hang-up or termination signal that came in ends the service now.
void throwIfSignalled();
// A termination signal that came in while the program was stopped ends it
// before it takes the terminal again.
void throwIfTerminationWaits();

// The window changed its size since the last call.
bool takeResizeRequest();

// While the terminal is ours a stop signal is noted and acted on at the next
// sleep; else it stops the program at once, as it always does.
void catchStops(bool caught);
// The stop signal noted since the last call; 0 for none.
int takePendingStop();
// Whether the program was continued since the last call after a stop it
// could not catch (SIGSTOP).
bool takeContinuedAlone();
// Stops the program with the signal's own default action, so that the shell
// sees what stopped it; true when it was stopped and has been continued.
// The kernel does not stop a program that no shell could continue (its
// process group orphaned); then this returns at once.
bool stopWith(int signalNumber);

// ppoll with the signals let in: one that comes in ends the wait.
int pollLettingSignalsIn(pollfd* fds, nfds_t count, const timespec* timeout);
// Sleeps this long, letting in the signals; one that came in to hang up or
// terminate ends the sleep with TerminationSignal.
void sleepLettingSignalsIn(std::int64_t microseconds);

// On a crash the terminal gets back these modes and these bytes.
void armCrashRestore(int inputFd, int outputFd, const termios& modes, std::string_view text);
void disarmCrashRestore();

// Ends the process the way the signal would have.
[[noreturn]] void dieBySignal(int signalNumber);

}  // namespace klackk::terminal
