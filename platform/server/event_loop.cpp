// The game waits as DOS programs do, reading the keyboard and the clocks in
// a loop. Here such a read sleeps when nothing has happened since the same
// read last returned, until the tick count or the second changes or the page
// sends something, so a waiting game wakes about 19 times a second and no more.
#include <poll.h>

#include <csignal>

#include "platform/backend.h"
#include "platform/common/input_wait.h"
#include "platform/common/termination_signals.h"
#include "platform/idle_reads.h"
#include "platform/machine.h"
#include "platform/server/page_link.h"
#include "platform/common/pc_clock.h"

namespace klackk {
namespace server {
namespace {

// When the page's input was last looked at, and the sleeps on it.
common::InputWait inputWait;

void pump(bool fetchAllSent = false) {
    const std::int64_t nowUs = common::monotonicUs();
    if (bool readable = false; inputWait.lookNow(nowUs, fetchAllSent, readable)) readPage(nowUs, readable);
    idle::clockWatch.watch(nowUs);
    common::throwIfSignalled();
    // The page going away is a hang-up.
    idle::hangUpOnce(pageGone());
}

// Sleeps until the page sends something, a signal comes in or the time is
// up (a negative time: no limit).
void sleepOnPage(std::int64_t timeoutUs) { inputWait.sleep(pageInputFd(), timeoutUs); }

void sleepUntilNews() {
    presentScreen();
    sleepOnPage(idle::clockWatch.microsecondsToChange(common::monotonicUs()));
}

}  // namespace
}  // namespace server

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    struct Face {
        static void pump(bool flushing) { server::pump(flushing); }
        static void presentScreen() { server::presentScreen(); }
        static void sleepUntilNews() { server::sleepUntilNews(); }
    };
    idle::readPoint<Face>(kind, keyWaiting);
}

void noteKeyDelivered() { idle::noteNews(); }

void waitForKey() {
    for (;;) {
        server::pump(true);
        if (machine::keysWaiting() > 0) return;
        // A page that is gone sends no more keys.
        if (server::pageGone()) throw TerminationSignal{SIGHUP};
        server::presentScreen();
        server::sleepOnPage(-1);
    }
}

ClockReading now() { return idle::clockWatch.now(); }

// What the program shows during the wait (a notice that another player has
// the member file) is sent first; a page going away ends the wait, as a
// signal does.
void pauseBeforeRetry(std::int64_t microseconds) {
    server::presentScreen();
    server::sleepOnPage(microseconds);
    server::pump();
}

}  // namespace backend
}  // namespace klackk
