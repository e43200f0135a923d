// The program's process on a real terminal: its start, its arguments, its
// standard output before the terminal is taken over, and every way out, each
// with the terminal given back first.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/common/code_page_437.h"
#include "platform/common/pc_clock.h"
#include "platform/pc.h"
#include "platform/terminal/audio.h"
#include "platform/terminal/output.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_hold.h"

namespace klackk {
namespace terminal {
namespace {

std::string commandTailText;

void restoreAtExit() { giveTerminalBack(); }

}  // namespace
}  // namespace terminal

namespace backend {

void start(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    for (int i = 1; i < argc; ++i) {
        if (i > 1) terminal::commandTailText += ' ';
        terminal::commandTailText += common::cp437FromLocaleText(argv[i], terminal::localeIsUtf8());
    }
    common::startClock();
    terminal::installSignalHandlers();
    std::atexit(terminal::restoreAtExit);
}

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

// A terminal's player plays alone: no class's race reaches a terminal.
std::optional<Race> latestRace() { return std::nullopt; }
void joinRace(std::uint32_t) {}
void raceGameStored(std::uint32_t, const RaceGame&) {}

std::string_view commandTail() { return terminal::commandTailText; }

// The player at the terminal is the host: the program plays, and the
// maintenance names are the player's to use in the directory.
host::Errand errand() { return host::Errand::play; }
bool maintenanceNamesAllowed() { return true; }
void playerStatusChanged(const host::PlayerStatus&) {}
void handOver(std::string_view, std::string_view) {}
std::optional<std::string> errandText(std::size_t) { return std::nullopt; }

void terminate(int status, std::string_view message) {
    terminal::giveTerminalBack();
    terminal::audioShutdown();
    std::fflush(nullptr);
    // After the terminal is back, so that the message stays on the user's screen.
    terminal::writeAll(STDOUT_FILENO, message);
    _exit(status);
}

void terminateBySignal(int signalNumber, std::string_view message) {
    terminal::giveTerminalBack();
    terminal::audioShutdown();
    std::fflush(nullptr);
    terminal::writeAll(STDOUT_FILENO, message);
    terminal::dieBySignal(signalNumber);
}

// What the program shows during the wait (a notice that another player has
// the member file) is drawn first. A stop or a resize that comes meanwhile is
// taken as in the game: the terminal given back till the program goes on,
// the screen drawn whole at the window's new size.
void pauseBeforeRetry(std::int64_t microseconds) {
    terminal::presentScreen();
    terminal::sleepLettingSignalsIn(microseconds);
    terminal::followJobControl();
    if (terminal::takeResizeRequest()) terminal::resizeScreen();
}

}  // namespace backend
}  // namespace klackk
