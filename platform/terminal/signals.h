// The process's signals on a terminal: the ones that end it, shared with the
// other real faces (platform/common/termination_signals.h); a resize; the
// stops of job control, caught while the terminal is the program's; the
// crashes, which put the terminal right before the process dies. The signals
// are let in only while the program sleeps.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/common/termination_signals.h"

namespace klackk::terminal {

// The termination signals and the terminal's own.
void installSignalHandlers();

using common::dieBySignal;
using common::noteTerminationSignal;
using common::pollLettingSignalsIn;
using common::sleepLettingSignalsIn;
using common::throwIfSignalled;
using common::throwIfTerminationWaits;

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

// On a crash the terminal gets back these modes and these bytes.
void armCrashRestore(int inputFd, int outputFd, const termios& modes, std::string_view text);
void disarmCrashRestore();

}  // namespace klackk::terminal
