#include "platform/idle_reads.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <utility>

#include "platform/common/pc_clock.h"
#include "platform/pc_facts.h"

namespace klackk::idle {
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

constexpr std::int64_t microsecondsPerDay = 86'400 * microsecondsPerSecond;

void noteClock(std::uint32_t tick, std::int64_t second) {
    if (clockSeen && tick == lastTickSeen && second == lastSecondSeen) return;
    clockSeen = true;
    lastTickSeen = tick;
    lastSecondSeen = second;
    noteNews();
}

ReadHistory& historyOf(backend::ReadKind kind) { return readHistory[static_cast<std::size_t>(kind)]; }

// True when this kind of read has already returned twice with nothing new
// since: the caller sleeps until news, then reads on. The first repeat is
// answered at once: a wait that begins right after another (two delays in a
// row) must start from the count it finds, not from the next one.
bool nothingNew(backend::ReadKind kind, bool keyWaiting) {
    // A poll that finds a key waiting has something to answer.
    if (kind == backend::ReadKind::keyPoll && keyWaiting) return false;
    const ReadHistory& history = historyOf(kind);
    return history.generation == newsGeneration && history.repeats >= 1;
}

// The read returns now.
void noteReturn(backend::ReadKind kind) {
    ReadHistory& history = historyOf(kind);
    history.repeats = history.generation == newsGeneration ? history.repeats + 1 : 0;
    history.generation = newsGeneration;
}

}  // namespace

void noteNews() { ++newsGeneration; }

ClockWatch clockWatch;

void ClockWatch::watchChange(std::int64_t nowUs) {
    reading_ = common::clockReadingAt(nowUs);
    watchedAtUs_ = nowUs;
    // The tick count starts again at 0 at the end of its day, which is not a
    // tick's end.
    const std::int64_t toTicksDayEnd = microsecondsPerDay - reading_.tickMicrosecondsOfDay;
    nextChangeUs_ = nowUs + std::min(common::microsecondsToNextChange(reading_), toTicksDayEnd);
    noteClock(common::ticksOfDay(reading_.tickMicrosecondsOfDay), reading_.microsecondsOfDay / microsecondsPerSecond);
}

backend::ClockReading ClockWatch::now() {
    if (std::exchange(answersRead_, false)) return reading_;
    return common::clockReadingAt(common::monotonicUs());
}

void hangUpOnce(bool inputGone) {
    static bool hangUpTaken = false;
    if (hangUpTaken || !inputGone) return;
    hangUpTaken = true;
    throw TerminationSignal{SIGHUP};
}

void readPoint(backend::ReadKind kind, bool keyWaiting, const FaceSteps& face) {
    clockWatch.answerRead(false);
    face.pump(kind == backend::ReadKind::keyFlush);
    if (kind == backend::ReadKind::keyFlush) return;
    if (kind == backend::ReadKind::keyPoll && !keyWaiting) face.presentScreen();
    if (nothingNew(kind, keyWaiting)) {
        face.sleepUntilNews();
        face.pump(false);
    }
    noteReturn(kind);
    // The answer to a read of the clock is formed right after it, by now().
    clockWatch.answerRead(kind != backend::ReadKind::keyPoll);
}

}  // namespace klackk::idle
