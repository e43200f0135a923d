// The page's event loop. The game waits as DOS programs do, reading the
// keyboard and the clocks in a loop; each such read takes in the page's keys
// and its going away, and sleeps when nothing has happened since the same
// read last returned, until the tick count or the second changes or a key
// comes: a waiting game wakes about 19 times a second and no more, and the
// page is idle in between.
#include <array>
#include <csignal>

#include "platform/backend.h"
#include "platform/idle_reads.h"
#include "platform/machine.h"
#include "platform/common/pc_clock.h"
#include "platform/web/page.h"

namespace klackk {
namespace web {
namespace {

void noteNews() { idle::noteNews(); }


void takeKeys() {
    std::array<std::uint8_t, 64> codes;
    for (;;) {
        const int keys = klackk_page_take_keys(codes.data(), static_cast<int>(codes.size() / 2));
        for (int i = 0; i < keys; ++i) machine::typeKey(codes[2 * i], codes[2 * i + 1]);
        if (keys > 0) noteNews();
        if (keys < static_cast<int>(codes.size() / 2)) return;
    }
}

void pump() {
    takeKeys();
    idle::clockWatch.watch(common::monotonicUs());
    // The page going away is a hang-up.
    idle::hangUpOnce(klackk_page_hung_up() != 0);
}

void sleepUntilNews() {
    presentScreen();
    const std::int64_t waitUs = idle::clockWatch.microsecondsToChange(common::monotonicUs());
    klackk_page_sleep(static_cast<int>((waitUs + 999) / 1000));
}

}  // namespace
}  // namespace web

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    struct Face {
        static void pump(bool) { web::pump(); }
        static void presentScreen() { web::presentScreen(); }
        static void sleepUntilNews() { web::sleepUntilNews(); }
    };
    idle::readPoint<Face>(kind, keyWaiting);
}

void noteKeyDelivered() { web::noteNews(); }

void keysAwaited(KeyWait wait) { klackk_page_keys_awaited(static_cast<int>(wait)); }

void waitForKey() {
    for (;;) {
        web::pump();
        if (machine::keysWaiting() > 0) return;
        // A page that is going away sends no more keys.
        if (klackk_page_hung_up()) throw TerminationSignal{SIGHUP};
        web::presentScreen();
        klackk_page_sleep(-1);
    }
}

ClockReading now() { return idle::clockWatch.now(); }

// The page's lock is waited for in the page itself, so this pause comes only
// between tries that the page answers at once; a page going away ends it.
void pauseBeforeRetry(std::int64_t microseconds) {
    klackk_page_sleep(static_cast<int>((microseconds + 999) / 1000));
    web::pump();
}

}  // namespace backend
}  // namespace klackk
