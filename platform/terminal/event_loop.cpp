// The terminal's event loop. The game waits as DOS programs do, reading the
// keyboard and the clocks in a loop; each such read takes in what came (keys,
// a resize, the stops of job control, the signals), and sleeps when nothing
// has happened since the same read last returned, until the tick count or the
// second changes or a key comes, so a waiting game wakes about 19 times a
// second and no more. The screen is sent before each sleep.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/idle_reads.h"
#include "platform/machine.h"
#include "platform/common/input_wait.h"
#include "platform/common/pc_clock.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_hold.h"

namespace klackk {
namespace terminal {
namespace {

KeyDecoder decoder;
std::vector<PcKey> decodedKeys;
// The taking over of the terminal that the decoder reads.
std::uint64_t inputTaking = 0;

void noteNews() { idle::noteNews(); }

// When the terminal was last looked at, and the sleeps on it.
common::InputWait inputWait;

// A terminal taken over afresh is read by a fresh decoder.
void startInputIfTakenAnew() {
    if (terminalTakings() == inputTaking) return;
    inputTaking = terminalTakings();
    decoder = KeyDecoder(terminalInputUtf8());
    decodedKeys.clear();
    inputWait.forget();
    noteNews();
}

// Sleeps until the terminal has input, a signal comes in, or the time is up
// (a negative time: no limit). The signals stay blocked outside this wait,
// so one that comes in while the program works is taken here and cuts the
// sleep short.
void sleepOnTerminal(std::int64_t timeoutUs) { inputWait.sleep(terminalInputFd(), timeoutUs); }

// `readable`: the terminal is known to hold input.
void readTerminal(std::int64_t nowUs, bool readable) {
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
    for (const PcKey key : decodedKeys) machine::typeKey(key.ascii, key.scanCode);
    if (!decodedKeys.empty()) noteNews();
    decodedKeys.clear();
}

// What came since the last look: the job control's stops, a terminal taken
// over anew, the keys, a resize, the signals; and the clock.
void takeEverythingIn(bool fetchAllTyped) {
    followJobControl();
    startInputIfTakenAnew();
    const std::int64_t nowUs = common::monotonicUs();
    if (bool readable = false; inputWait.lookNow(nowUs, fetchAllTyped, readable)) readTerminal(nowUs, readable);
    deliverKeys(nowUs);
    if (takeResizeRequest()) {
        resizeScreen();
        noteNews();
    }
    idle::clockWatch.watch(nowUs);
    throwIfSignalled();
}

// A pump's look after a sleep: a sleep that ran its time out, as an idle
// game's does at every tick, brought nothing but the time (the signals are
// let in only while the program sleeps, and one would have cut it short),
// unless a held Escape may have come to stand alone meanwhile.
void takeInAfterSleep(bool fetchAllTyped) {
    if (!fetchAllTyped && inputWait.sleptTimeOut() && !decoder.deadlineUs()) {
        const std::int64_t nowUs = common::monotonicUs();
        inputWait.noteSleepAsLook(nowUs);
        idle::clockWatch.watch(nowUs);
        return;
    }
    takeEverythingIn(fetchAllTyped);
}

void pump(bool fetchAllTyped = false) {
    // Between two sleeps no signal comes in (a stop, a resize, a hang-up),
    // and the terminal is looked at once a millisecond: till then a pump
    // takes in only the clock.
    if (!fetchAllTyped && !inputWait.sleptSinceLook()) {
        const std::int64_t nowUs = common::monotonicUs();
        if (!inputWait.lookDue(nowUs)) {
            idle::clockWatch.watch(nowUs);
            return;
        }
        takeEverythingIn(false);
        return;
    }
    takeInAfterSleep(fetchAllTyped);
}

std::int64_t escapeWaitUs(std::int64_t nowUs) {
    const std::optional<std::int64_t> deadline = decoder.deadlineUs();
    if (!deadline) return -1;
    return *deadline > nowUs ? *deadline - nowUs : 0;
}

void sleepUntilNews() {
    presentScreen();
    const std::int64_t nowUs = common::monotonicUs();
    std::int64_t waitUs = idle::clockWatch.microsecondsToChange(nowUs);
    if (const std::int64_t escapeUs = escapeWaitUs(nowUs); escapeUs >= 0 && escapeUs < waitUs) waitUs = escapeUs;
    sleepOnTerminal(waitUs);
}

}  // namespace
}  // namespace terminal

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    struct Face {
        static void pump(bool flushing) { terminal::pump(flushing); }
        static void presentScreen() { terminal::presentScreen(); }
        static void sleepUntilNews() { terminal::sleepUntilNews(); }
    };
    idle::readPoint<Face>(kind, keyWaiting);
}

void noteKeyDelivered() { terminal::noteNews(); }

// A terminal's keys are all the program's.
void keysAwaited(KeyWait) {}

void waitForKey() {
    for (;;) {
        terminal::pump(true);
        if (machine::keysWaiting() > 0) return;
        // A terminal that is gone sends no more keys.
        if (terminal::terminalHungUp()) throw TerminationSignal{SIGHUP};
        terminal::presentScreen();
        terminal::sleepOnTerminal(terminal::escapeWaitUs(common::monotonicUs()));
    }
}

ClockReading now() { return idle::clockWatch.now(); }

}  // namespace backend
}  // namespace klackk
