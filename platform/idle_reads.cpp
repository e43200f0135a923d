#include "platform/idle_reads.h"

#include <array>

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

void watchClock(std::uint32_t tick, std::int64_t second) {
    if (clockSeen && tick == lastTickSeen && second == lastSecondSeen) return;
    clockSeen = true;
    lastTickSeen = tick;
    lastSecondSeen = second;
    noteNews();
}

void readPoint(backend::ReadKind kind, bool keyWaiting, const FaceSteps& face) {
    face.pump(kind == backend::ReadKind::keyFlush);
    if (kind == backend::ReadKind::keyFlush) return;
    if (kind == backend::ReadKind::keyPoll && !keyWaiting) face.presentScreen();
    if (nothingNew(kind, keyWaiting)) {
        face.sleepUntilNews();
        face.pump(false);
    }
    noteReturn(kind);
}

}  // namespace klackk::idle
