// The game waits as DOS programs do, reading the keyboard and the clocks in
// a loop. Here such a read sleeps when nothing has happened since the same
// read last returned, until the tick count or the second changes or a key
// comes, so a waiting game wakes about 19 times a second and no more.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/backend.h"
#include "platform/machine.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/session.h"

namespace klackk {
namespace terminal {
namespace {

// Grows whenever something happens that a waiting program could notice.
std::uint64_t newsGeneration = 1;

struct ReadHistory {
    std::uint64_t generation = 0;  // at the last return
    int repeats = 0;               // returns in a row with nothing new
};
std::array<ReadHistory, 5> readHistory;

bool clockSeen = false;
std::uint32_t lastTickSeen = 0;
std::int64_t lastSecondSeen = 0;

KeyDecoder decoder;
std::vector<TerminalKey> decodedKeys;

void noteNews() { ++newsGeneration; }

void watchClock(std::int64_t nowUs) {
    const std::int64_t microsecondsOfDay = clockReadingAt(nowUs).microsecondsOfDay;
    const std::uint32_t tick = ticksOfDay(microsecondsOfDay);
    const std::int64_t second = microsecondsOfDay / 1'000'000;
    if (clockSeen && tick == lastTickSeen && second == lastSecondSeen) return;
    clockSeen = true;
    lastTickSeen = tick;
    lastSecondSeen = second;
    noteNews();
}

// Whether the last sleep ended with input waiting, and when the terminal
// was last looked at: a look costs a system call, so the reads of one pass
// through a loop share one.
bool inputReady = false;
std::int64_t lastInputCheckUs = -1'000'000;
constexpr std::int64_t inputCheckIntervalUs = 1'000;

void readTerminal(std::int64_t nowUs) {
    lastInputCheckUs = nowUs;
    bool readable = inputReady;
    inputReady = false;
    for (int fd = terminalInputFd(); fd >= 0; fd = terminalInputFd()) {
        if (!readable) {
            pollfd input{fd, POLLIN, 0};
            if (poll(&input, 1, 0) <= 0 || input.revents == 0) break;
        }
        std::array<char, 256> bytes;
        const ssize_t count = read(fd, bytes.data(), bytes.size());
        if (count > 0) {
            decoder.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), nowUs, decodedKeys);
            noteNews();
            if (static_cast<std::size_t>(count) < bytes.size()) break;
            readable = false;
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) break;
        // End of file or EIO: the terminal has gone away.
        noteHangUp();
    }
}

void deliverKeys(std::int64_t nowUs) {
    // Only once everything waiting has been read may a held Escape stand alone.
    decoder.expire(nowUs, decodedKeys);
    for (const TerminalKey key : decodedKeys) machine::typeKey(key.ascii, key.scanCode);
    if (!decodedKeys.empty()) noteNews();
    decodedKeys.clear();
}

void pump(bool fetchAllTyped = false) {
    followJobControl();
    const std::int64_t nowUs = monotonicUs();
    if (inputReady || fetchAllTyped || nowUs - lastInputCheckUs >= inputCheckIntervalUs) readTerminal(nowUs);
    deliverKeys(nowUs);
    if (takeResizeRequest()) {
        resizeScreen();
        noteNews();
    }
    watchClock(nowUs);
    throwIfSignalled();
}

std::int64_t escapeWaitUs(std::int64_t nowUs) {
    const std::optional<std::int64_t> deadline = decoder.deadlineUs();
    if (!deadline) return -1;
    return *deadline > nowUs ? *deadline - nowUs : 0;
}

void sleepUntilNews() {
    presentScreen();
    const std::int64_t nowUs = monotonicUs();
    std::int64_t waitUs = microsecondsToNextChange(clockReadingAt(nowUs).microsecondsOfDay);
    if (const std::int64_t escapeUs = escapeWaitUs(nowUs); escapeUs >= 0 && escapeUs < waitUs) waitUs = escapeUs;
    inputReady = sleepOnTerminal(waitUs);
    // A sleep that ended without input has just looked at the terminal.
    if (!inputReady) lastInputCheckUs = monotonicUs();
}

}  // namespace

void startInput(bool utf8Input) {
    decoder = KeyDecoder(utf8Input);
    decodedKeys.clear();
    inputReady = false;
    lastInputCheckUs = -inputCheckIntervalUs;
    noteNews();
}

}  // namespace terminal

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    terminal::pump(kind == ReadKind::keyFlush);
    if (kind == ReadKind::keyFlush) return;
    if (kind == ReadKind::keyPoll && !keyWaiting) terminal::presentScreen();
    terminal::ReadHistory& history = terminal::readHistory[static_cast<std::size_t>(kind)];
    // The first repeat is answered at once: a wait that begins right after
    // another (two delays in a row) must start from the count it finds, not
    // from the next one.
    const bool nothingNew = history.generation == terminal::newsGeneration && history.repeats >= 1;
    if (nothingNew && !(kind == ReadKind::keyPoll && keyWaiting)) {
        terminal::sleepUntilNews();
        terminal::pump();
    }
    history.repeats = history.generation == terminal::newsGeneration ? history.repeats + 1 : 0;
    history.generation = terminal::newsGeneration;
}

void noteKeyDelivered() { terminal::noteNews(); }

void waitForKey() {
    for (;;) {
        terminal::pump(true);
        if (machine::keysWaiting() > 0) return;
        // A terminal that is gone sends no more keys.
        if (terminal::terminalHungUp()) throw TerminationSignal{SIGHUP};
        terminal::presentScreen();
        terminal::inputReady = terminal::sleepOnTerminal(terminal::escapeWaitUs(terminal::monotonicUs()));
    }
}

ClockReading now() { return terminal::clockReadingAt(terminal::monotonicUs()); }

}  // namespace backend
}  // namespace klackk
