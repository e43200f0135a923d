// The game waits as DOS programs do, reading the keyboard and the clocks in
// a loop. Here such a read sleeps when nothing has happened since the same
// read last returned, until the tick count or the second changes or the page
// sends something, so a waiting game wakes about 19 times a second and no more.
#include <poll.h>

#include <csignal>

#include "platform/backend.h"
#include "platform/common/termination_signals.h"
#include "platform/idle_reads.h"
#include "platform/machine.h"
#include "platform/server/page_link.h"
#include "platform/common/pc_clock.h"

namespace klackk {
namespace server {
namespace {

// Whether the last sleep ended with the page's input waiting, and when the
// input was last looked at: the reads of one pass through a loop share a look.
bool inputReady = false;
std::int64_t lastInputCheckUs = -1'000'000;
constexpr std::int64_t inputCheckIntervalUs = 1'000;

// The page going away is a hang-up, taken once, as a signal is.
bool hangUpTaken = false;

void watchClock(std::int64_t nowUs) {
    const backend::ClockReading reading = common::clockReadingAt(nowUs);
    idle::watchClock(common::ticksOfDay(reading.tickMicrosecondsOfDay), reading.microsecondsOfDay / 1'000'000);
}

void throwIfHungUp() {
    if (hangUpTaken || !pageGone()) return;
    hangUpTaken = true;
    throw TerminationSignal{SIGHUP};
}

void pump(bool fetchAllSent = false) {
    const std::int64_t nowUs = common::monotonicUs();
    if (inputReady || fetchAllSent || nowUs - lastInputCheckUs >= inputCheckIntervalUs) {
        lastInputCheckUs = nowUs;
        readPage(nowUs, inputReady);
        inputReady = false;
    }
    watchClock(nowUs);
    common::throwIfSignalled();
    throwIfHungUp();
}

// Sleeps until the page sends something, a signal comes in or the time is
// up (a negative time: no limit). True when the page's input is waiting.
bool sleepOnPage(std::int64_t timeoutUs) {
    pollfd input{pageInputFd(), POLLIN, 0};
    timespec timeout{};
    if (timeoutUs >= 0) {
        timeout.tv_sec = static_cast<time_t>(timeoutUs / 1'000'000);
        timeout.tv_nsec = static_cast<long>(timeoutUs % 1'000'000 * 1000);
    }
    const int ready = common::pollLettingSignalsIn(&input, input.fd >= 0 ? 1 : 0, timeoutUs >= 0 ? &timeout : nullptr);
    return ready > 0;
}

void sleepUntilNews() {
    presentScreen();
    const std::int64_t nowUs = common::monotonicUs();
    inputReady = sleepOnPage(common::microsecondsToNextChange(common::clockReadingAt(nowUs)));
    // A sleep that ended without input has just looked at it.
    if (!inputReady) lastInputCheckUs = common::monotonicUs();
}

}  // namespace
}  // namespace server

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    static constexpr idle::FaceSteps steps{
        [](bool flushing) { server::pump(flushing); }, server::presentScreen, server::sleepUntilNews};
    idle::readPoint(kind, keyWaiting, steps);
}

void noteKeyDelivered() { idle::noteNews(); }

void waitForKey() {
    for (;;) {
        server::pump(true);
        if (machine::keysWaiting() > 0) return;
        // A page that is gone sends no more keys.
        if (server::pageGone()) throw TerminationSignal{SIGHUP};
        server::presentScreen();
        server::inputReady = server::sleepOnPage(-1);
    }
}

ClockReading now() { return common::clockReadingAt(common::monotonicUs()); }

// What the program shows during the wait (a notice that another player has
// the member file) is sent first; a page going away ends the wait, as a
// signal does.
void pauseBeforeRetry(std::int64_t microseconds) {
    server::presentScreen();
    server::inputReady = server::sleepOnPage(microseconds);
    server::pump();
}

}  // namespace backend
}  // namespace klackk
