// The program's process in a browser page: start, the screen handed to the
// page, standard output, the speaker, and every way out.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/backend.h"
#include "platform/common/pc_clock.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/web/page.h"
#include "platform/common/page_facts.h"

namespace klackk {
namespace web {
namespace {

// The files live in this directory, which the page keeps in its storage.
constexpr const char* filesDirectory = "/klackk";

std::string commandTailText;

VideoBuffer presented{};
bool presentedValid = false;
int presentedRow = -1;
int presentedColumn = -1;
bool presentedCursor = false;
bool taken = false;
bool speakerReadied = false;

}  // namespace

void presentScreen() {
    if (!taken) return;
    const VideoBuffer& cells = videoBuffer();
    const int row = biosCursorRow();
    const int column = biosCursorColumn();
    const bool cursor = machine::cursorShown();
    // Only cells that writes marked since the last look can differ from the
    // page's; the marks wait while the display is not taken.
    const bool marked = machine::takeVideoChanges().rows != 0;
    if (presentedValid && (!marked || cells == presented) && row == presentedRow && column == presentedColumn &&
        cursor == presentedCursor)
        return;
    presented = cells;
    presentedValid = true;
    presentedRow = row;
    presentedColumn = column;
    presentedCursor = cursor;
    klackk_page_present(cells.data(), cells.size(), row, column, cursor ? 1 : 0);
}

}  // namespace web

namespace backend {

// The arguments come from the page, which is told first what the PC is and
// then loads the game's files.
void start(int, char**) {
    const std::string facts = common::pageFacts(web::filesDirectory, machine::gameFiles());
    klackk_page_start(facts.data(), facts.size());
    std::array<char, 256> tail{};
    const int length = klackk_page_command_tail(tail.data(), static_cast<int>(tail.size()));
    web::commandTailText.assign(tail.data(), static_cast<std::size_t>(length));
    ::mkdir(web::filesDirectory, 0777);
    [[maybe_unused]] const int changed = ::chdir(web::filesDirectory);
    klackk_page_load_files();
    common::startClock();
}

void displayTaken(bool taken) {
    web::taken = taken;
    web::presentedValid = false;
    klackk_page_display_taken(taken ? 1 : 0);
    web::presentScreen();
}

int writeRawStdout(std::string_view bytes) {
    klackk_page_write_stdout(bytes.data(), bytes.size());
    return 0;
}

int stdoutWritten(std::string_view) { return 0; }

void speakerChanged(std::uint16_t divisor, bool on) { klackk_page_speaker(divisor, on ? 1 : 0); }

// The first time sound is coming, the program waits till the page can play
// it: a page sounds only after a gesture, and a start signal sounded before
// it would play late, over the game.
void speakerTouched() {
    if (std::exchange(web::speakerReadied, true)) return;
    web::presentScreen();
    klackk_page_speaker_ready();
}

bool heapCanSupply(std::size_t) { return true; }

// A page that runs its own program has no class around it, and no race.
std::optional<Race> latestRace() { return std::nullopt; }
void joinRace(std::uint32_t) {}
void raceGameStored(std::uint32_t, const RaceGame&) {}

std::string_view commandTail() { return web::commandTailText; }

// The page's player is the host, and the files are the page's own.
host::Errand errand() { return host::Errand::play; }
bool maintenanceNamesAllowed() { return true; }
void playerStatusChanged(const host::PlayerStatus&) {}
void handOver(std::string_view, std::string_view) {}
std::optional<std::string> errandText(std::size_t) { return std::nullopt; }

void terminate(int status, std::string_view message) {
    web::presentScreen();
    klackk_page_end(status, message.data(), message.size(), 0);
    for (;;) klackk_page_sleep(-1);
}

void terminateBySignal(int signalNumber, std::string_view message) {
    web::presentScreen();
    klackk_page_end(128 + signalNumber, message.data(), message.size(), signalNumber);
    for (;;) klackk_page_sleep(-1);
}

}  // namespace backend
}  // namespace klackk
