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

// The clock as the last pump read it. A read of the clock answers from it,
// the reading its pump looked for news in: one look at the clock a read.
backend::ClockReading pumpedReading;
bool pumpedReadingAnswers = false;
// When, on the monotonic clock, that reading was taken, and when its tick
// count or its second next changes. Till then a reading is the last one
// moved on by the time that passed, with no news: the wall clock is read and
// the date and the time of day broken down once for every change, not at
// every read (a clock set meanwhile is seen at the next change, within a tick).
std::int64_t pumpedAtUs = -1;
std::int64_t nextClockChangeUs = -1;

void watchClock(std::int64_t nowUs) {
    if (nowUs >= pumpedAtUs && nowUs < nextClockChangeUs) {
        pumpedReading.microsecondsOfDay += nowUs - pumpedAtUs;
        pumpedReading.tickMicrosecondsOfDay += nowUs - pumpedAtUs;
        pumpedAtUs = nowUs;
        return;
    }
    pumpedReading = common::clockReadingAt(nowUs);
    pumpedAtUs = nowUs;
    nextClockChangeUs = nowUs + common::microsecondsToNextChange(pumpedReading);
    idle::watchClock(common::ticksOfDay(pumpedReading.tickMicrosecondsOfDay), pumpedReading.microsecondsOfDay / 1'000'000);
}

// Whether the last sleep ended with input waiting, and when the terminal
// was last looked at: a look costs a system call, so the reads of one pass
// through a loop share one.
bool inputReady = false;
bool inputLookedAtBySleep = false;  // and found nothing: the next pump's time is that look's
std::int64_t lastInputCheckUs = -1'000'000;
constexpr std::int64_t inputCheckIntervalUs = 1'000;

// A terminal taken over afresh is read by a fresh decoder.
void startInputIfTakenAnew() {
    if (terminalTakings() == inputTaking) return;
    inputTaking = terminalTakings();
    decoder = KeyDecoder(terminalInputUtf8());
    decodedKeys.clear();
    inputReady = false;
    lastInputCheckUs = -inputCheckIntervalUs;
    noteNews();
}

// Whether the program has slept since a pump last took in everything.
bool sleptSinceWholePump = true;

// Sleeps until the terminal has input, a signal comes in, or the time is up
// (a negative time: no limit). True when the terminal has input. The signals
// stay blocked outside this wait, so one that comes in while the program
// works is taken here and cuts the sleep short.
bool sleepOnTerminal(std::int64_t timeoutUs) {
    sleptSinceWholePump = true;
    pollfd input{terminalInputFd(), POLLIN, 0};
    timespec timeout{};
    if (timeoutUs >= 0) {
        timeout.tv_sec = static_cast<time_t>(timeoutUs / 1'000'000);
        timeout.tv_nsec = static_cast<long>(timeoutUs % 1'000'000 * 1000);
    }
    const int ready = pollLettingSignalsIn(&input, input.fd >= 0 ? 1 : 0, timeoutUs >= 0 ? &timeout : nullptr);
    return ready > 0;
}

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
    for (const PcKey key : decodedKeys) machine::typeKey(key.ascii, key.scanCode);
    if (!decodedKeys.empty()) noteNews();
    decodedKeys.clear();
}

void pump(bool fetchAllTyped = false) {
    // Between two sleeps no signal comes in (a stop, a resize, a hang-up),
    // and the terminal is looked at once a millisecond: till then a pump
    // takes in only the clock.
    if (!sleptSinceWholePump && !inputReady && !fetchAllTyped) {
        const std::int64_t nowUs = common::monotonicUs();
        if (nowUs - lastInputCheckUs < inputCheckIntervalUs) {
            watchClock(nowUs);
            return;
        }
    }
    sleptSinceWholePump = false;
    followJobControl();
    startInputIfTakenAnew();
    const std::int64_t nowUs = common::monotonicUs();
    if (std::exchange(inputLookedAtBySleep, false)) lastInputCheckUs = nowUs;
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
    const std::int64_t nowUs = common::monotonicUs();
    // Till the next tick or second of the clock the last pump watched.
    std::int64_t waitUs = nextClockChangeUs > nowUs ? nextClockChangeUs - nowUs : 0;
    if (const std::int64_t escapeUs = escapeWaitUs(nowUs); escapeUs >= 0 && escapeUs < waitUs) waitUs = escapeUs;
    inputReady = sleepOnTerminal(waitUs);
    // A sleep that ended without input has just looked at the terminal.
    inputLookedAtBySleep = !inputReady;
}

}  // namespace
}  // namespace terminal

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    static constexpr idle::FaceSteps steps{
        [](bool flushing) { terminal::pump(flushing); }, terminal::presentScreen, terminal::sleepUntilNews};
    idle::readPoint(kind, keyWaiting, steps);
    // The answer to a read of the clock is formed right after it, by now().
    terminal::pumpedReadingAnswers = kind != ReadKind::keyPoll && kind != ReadKind::keyFlush;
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
        terminal::inputReady = terminal::sleepOnTerminal(terminal::escapeWaitUs(common::monotonicUs()));
    }
}

ClockReading now() {
    if (std::exchange(terminal::pumpedReadingAnswers, false)) return terminal::pumpedReading;
    return common::clockReadingAt(common::monotonicUs());
}

}  // namespace backend
}  // namespace klackk
