// What an implementation of the PC supplies beneath the shared machine of
// pc.cpp: a start, a clock, keys, a place to show the screen, a speaker and a
// way out. Each face of the PC implements it once, in its own folder under
// platform/; the build links one of them beneath the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/pc.h"
#include "platform/race.h"

namespace klackk::backend {

// Called once, before anything else, with the program's arguments.
void start(int argc, char** argv);

// The date and time of day as the machine's clock has them now, and the
// time of day that the BIOS tick count counts from midnight. On the PC the
// two are one; a real machine's wall clock may be set, or stand still while
// it sleeps, so there the ticks follow a steady clock of their own, begun at
// the start's time of day, and every tick lasts as long.
struct ClockReading {
    DosDate date;
    std::int64_t microsecondsOfDay = 0;      // since local midnight, below 86400 s
    std::int64_t tickMicrosecondsOfDay = 0;  // the same for the tick count, below 86400 s
};

// What a service is about to read, for the implementation's idle logic.
// keyFlush never sleeps: it only fetches what has been typed so far, so that
// a flush discards every key pressed before it.
enum class ReadKind : std::uint8_t { keyPoll, keyFlush, ticks, timeOfDay, date };

// Called at the start of every keyboard poll and clock read, before the
// answer is formed. `keyWaiting` says whether the keyboard buffer holds a key.
// The terminal sleeps here when nothing has happened since the same kind of
// read last returned; the simulated PC moves its clock on.
void readPoint(ReadKind kind, bool keyWaiting);

// A key has been handed to the program: something new happened.
void noteKeyDelivered();

// Blocks until the keyboard buffer holds a key (line input, waitKey).
void waitForKey();

// The program's wait for keys is now this one (KeysAwaited). A face whose
// keyboard has keys of its own besides the PC's (a page in a browser) leaves
// it the keys the wait passes over (keyWaitTakes).
void keysAwaited(KeyWait wait);

ClockReading now();

// The display is taken over (true) or given back (false).
void displayTaken(bool taken);

// Standard output while the display is not taken over. Returns 0 or errno.
int writeRawStdout(std::string_view bytes);

// Every byte written to standard output, on the display or not (the
// simulated PC keeps a transcript). Returns 0, or an errno to fail the write
// (the simulated PC can be told to; the terminal always returns 0).
int stdoutWritten(std::string_view bytes);

// The speaker sounds the channel 2 square wave at pitHz / divisor Hz
// while `on` holds.
void speakerChanged(std::uint16_t divisor, bool on);

// The speaker was switched off while it was off: nothing changes, but the
// program uses the speaker. The terminal gets its sound device ready; a page,
// which may sound only after a gesture of the player's, has the program wait
// here the first time till the sound can play in time.
void speakerTouched();

bool heapCanSupply(std::size_t bytes);

std::string_view commandTail();

// The program's host (platform/host.h): what it started the program to do,
// whether it lets the maintenance names sign in, the player's status at
// each change, what an errand hands it, and the text it gives an errand
// (none when longer than mostBytes). A face that only plays answers play
// and yes, and has no use for the rest.
host::Errand errand();
bool maintenanceNamesAllowed();
void playerStatusChanged(const host::PlayerStatus& status);
void handOver(std::string_view fileName, std::string_view contents);
std::optional<std::string> errandText(std::size_t mostBytes);

// Sleeps about this long before a busy resource is asked for again, letting
// in the signals to hang up or terminate: one that came in ends the wait with
// TerminationSignal. On a terminal the wait follows job control as the game
// does (a stop gives the terminal back till the continue).
void pauseBeforeRetry(std::int64_t microseconds);

// The race of a class last opened (platform/race.h), with the time left
// to its window's close on this face's clock; none on a face without races.
std::optional<Race> latestRace();
void joinRace(std::uint32_t number);
void raceGameStored(std::uint32_t number, const RaceGame& game);

// Ends the process: the display given back first, then `message` on the
// real standard output, then exit with `status`.
[[noreturn]] void terminate(int status, std::string_view message);

// Ends the process the way the signal would have, the display given back
// first, then `message` (if any) where terminate writes its own.
[[noreturn]] void terminateBySignal(int signalNumber, std::string_view message);

}  // namespace klackk::backend
