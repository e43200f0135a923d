// The connection to the page is the program's standard input and output:
// the server writes each message from the page as a line on standard input
// and sends each line of standard output as a message.
#include "platform/server/page_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/common/termination_signals.h"

namespace klackk::server {
namespace {

// How long the page may take nothing before it counts as gone.
constexpr std::int64_t stalledOutputUs = 10'000'000;

bool inputOpen = true;
bool outputOpen = true;
bool gone = false;

// Lines kept for the next send; a pass of the game queues a few short ones.
std::string queued;
constexpr std::size_t mostQueuedBytes = 4096;

std::string statusLine;
std::string sentStatusLine;

void queueStatusLine() {
    if (statusLine.empty()) return;
    if (statusLine != sentStatusLine) {
        queued += statusLine;
        sentStatusLine = statusLine;
    }
    statusLine.clear();
}

void writeToPage(std::string_view lines) {
    while (outputOpen && !lines.empty()) {
        const ssize_t written = write(STDOUT_FILENO, lines.data(), lines.size());
        if (written > 0) {
            lines.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            const timespec timeout{stalledOutputUs / 1'000'000, 0};
            const int ready = common::pollLettingSignalsIn(&output, 1, &timeout);
            // A signal to end the program: what is left of the line is not
            // worth waiting for.
            if (ready < 0 && errno == EINTR && !common::terminationPending()) continue;
            if (ready > 0 && (output.revents & POLLOUT) != 0) continue;
            notePageGone(ready == 0 ? "the page took nothing for ten seconds" : "");
        } else {
            notePageGone("");
        }
        outputOpen = false;
    }
}

}  // namespace

void openPageLink() {
    // Output waits for the page only where a signal can end the wait: in a
    // poll, not in a write. Only on the server's pipe, never on a terminal
    // that someone shares with this program.
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    }
}

void readNoPage() { inputOpen = false; }

void sendToPage(std::string_view lines) {
    queueStatusLine();
    if (queued.empty()) {
        writeToPage(lines);
        return;
    }
    queued += lines;
    writeToPage(queued);
    queued.clear();
}

void queueForPage(std::string_view lines) {
    if (!outputOpen) return;
    queued += lines;
    if (queued.size() >= mostQueuedBytes) sendToPage({});
}

int pageInputFd() { return inputOpen ? STDIN_FILENO : -1; }

void notePageGone(std::string_view why) {
    if (!why.empty() && !gone) {
        std::string line = "klackk: ";
        line += why;
        line += "; its game ends\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    }
    gone = true;
    inputOpen = false;
}

bool pageGone() { return gone; }

void setStatusLine(std::string_view line) {
    if (outputOpen) statusLine = line;
}

}  // namespace klackk::server
