// The program's host on a server is the server itself: it starts the program
// for a page, for a student's page of a class, or for one of the teacher's
// operations, and hears what the player is doing and what an errand hands
// over, in lines of its own beside the page's.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/common/termination_signals.h"
#include "platform/dos_errors.h"
#include "platform/runtime_error.h"
#include "platform/server/page_link.h"
#include "platform/server/protocol.h"

namespace klackk {
namespace server {
namespace {

host::Errand startedFor = host::Errand::play;
bool forAClass = false;
bool factsAlone = false;

struct Option {
    std::string_view name;
    host::Errand errand;
};

constexpr std::array<Option, 4> errandOptions = {{
    {"--ranking", host::Errand::ranking},
    {"--export", host::Errand::exportText},
    {"--import", host::Errand::importText},
    {"--new-term", host::Errand::newTerm},
}};

[[noreturn]] void refuseOption(std::string_view option) {
    std::string why = "klackk-server: ";
    why += option;
    why += " is not an option here (--class, --ranking, --export, --import, --new-term, --facts; one of them)";
    const std::string shown = why + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, shown.data(), shown.size());
    std::string end;
    appendEnd(end, 2, 0, why);
    sendToPage(end);
    _exit(2);
}

std::string line;

}  // namespace

void readOptions(int argc, char** argv) {
    bool chosen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (chosen) refuseOption(option);
        chosen = true;
        if (option == "--class") {
            forAClass = true;
            takeClassLines();
            continue;
        }
        if (option == "--facts") {
            factsAlone = true;
            continue;
        }
        bool known = false;
        for (const Option& errand : errandOptions) {
            if (option != errand.name) continue;
            startedFor = errand.errand;
            known = true;
        }
        if (!known) refuseOption(option);
    }
}

bool runsAnErrand() { return startedFor != host::Errand::play; }

bool tellsItsFactsAlone() { return factsAlone; }

}  // namespace server

namespace backend {

host::Errand errand() { return server::startedFor; }

// On a student's page of a class any student could roll the class back with
// an old export; the teacher has the operations of the errands instead.
bool maintenanceNamesAllowed() { return !server::forAClass; }

void playerStatusChanged(const host::PlayerStatus& status) {
    if (server::runsAnErrand()) return;
    server::line.clear();
    server::appendPlayerStatus(server::line, status);
    server::setStatusLine(server::line);
}

void handOver(std::string_view fileName, std::string_view contents) {
    server::line.clear();
    server::appendWholeFile(server::line, fileName, contents);
    server::sendToPage(server::line);
}

// Read to its end, waiting where a signal can end the wait.
std::optional<std::string> errandText(std::size_t mostBytes) {
    std::string text;
    std::array<char, 65536> chunk;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (common::pollLettingSignalsIn(&input, 1, nullptr) < 0) {
            common::throwIfSignalled();
            continue;
        }
        const ssize_t count = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (count == 0) return text;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            const int error = errno;
            runtimeError(dosErrorCode(error, FileOperation::read), ErrorCause{"standard input", std::strerror(error)});
        }
        if (text.size() + static_cast<std::size_t>(count) > mostBytes) return std::nullopt;
        text.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

}  // namespace backend
}  // namespace klackk
