// The game waits as DOS programs do, reading the keyboard and the clocks in
// a loop. In the page such a read sleeps when nothing has happened since the
// same read last returned, until the tick count or the second changes or a
// key comes: a waiting game wakes about 19 times a second and no more, and
// the page is idle in between.
#include <array>
#include <csignal>

#include "platform/backend.h"
#include "platform/machine.h"
#include "platform/terminal/clock.h"
#include "platform/web/page.h"

namespace klackk {
namespace web {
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

void noteNews() { ++newsGeneration; }

void watchClock(std::int64_t nowUs) {
    const std::int64_t microsecondsOfDay = terminal::clockReadingAt(nowUs).microsecondsOfDay;
    const std::uint32_t tick = terminal::ticksOfDay(microsecondsOfDay);
    const std::int64_t second = microsecondsOfDay / 1'000'000;
    if (clockSeen && tick == lastTickSeen && second == lastSecondSeen) return;
    clockSeen = true;
    lastTickSeen = tick;
    lastSecondSeen = second;
    noteNews();
}

void takeKeys() {
    std::array<std::uint8_t, 64> codes;
    for (;;) {
        const int keys = klackk_page_take_keys(codes.data(), static_cast<int>(codes.size() / 2));
        for (int i = 0; i < keys; ++i) machine::typeKey(codes[2 * i], codes[2 * i + 1]);
        if (keys > 0) noteNews();
        if (keys < static_cast<int>(codes.size() / 2)) return;
    }
}

// The page going away is a hang-up, taken once, as a signal is: the game's
// putting right of its files reads the clock again.
bool hangUpTaken = false;

void throwIfHungUp() {
    if (hangUpTaken || !klackk_page_hung_up()) return;
    hangUpTaken = true;
    throw TerminationSignal{SIGHUP};
}

void pump() {
    takeKeys();
    watchClock(terminal::monotonicUs());
    throwIfHungUp();
}

void sleepUntilNews() {
    presentScreen();
    const std::int64_t waitUs =
        terminal::microsecondsToNextChange(terminal::clockReadingAt(terminal::monotonicUs()).microsecondsOfDay);
    klackk_page_sleep(static_cast<int>((waitUs + 999) / 1000));
}

}  // namespace
}  // namespace web

namespace backend {

void readPoint(ReadKind kind, bool keyWaiting) {
    web::pump();
    if (kind == ReadKind::keyFlush) return;
    if (kind == ReadKind::keyPoll && !keyWaiting) web::presentScreen();
    web::ReadHistory& history = web::readHistory[static_cast<std::size_t>(kind)];
    // The first repeat is answered at once: a wait that begins right after
    // another (two delays in a row) must start from the count it finds.
    const bool nothingNew = history.generation == web::newsGeneration && history.repeats >= 1;
    if (nothingNew && !(kind == ReadKind::keyPoll && keyWaiting)) {
        web::sleepUntilNews();
        web::pump();
    }
    history.repeats = history.generation == web::newsGeneration ? history.repeats + 1 : 0;
    history.generation = web::newsGeneration;
}

void noteKeyDelivered() { web::noteNews(); }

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

ClockReading now() { return terminal::clockReadingAt(terminal::monotonicUs()); }

// The page's lock is waited for in the page itself, so this pause comes only
// between tries that the page answers at once; a page going away ends it.
void pauseBeforeRetry(std::int64_t microseconds) {
    klackk_page_sleep(static_cast<int>((microseconds + 999) / 1000));
    web::pump();
}

}  // namespace backend
}  // namespace klackk
