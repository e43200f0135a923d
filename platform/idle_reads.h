// Whether a read of the keyboard or the clocks finds anything new. The
// implementations that sleep while a busy-wait loop finds nothing (the
// terminal, the page, the server) share this bookkeeping and the steps of a
// read; only how they take input and sleep differs.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace klackk::idle {

// Something happened that a waiting program could notice.
void noteNews();

// The clock as the program would read it now: news when the tick count or
// the second has changed since the last look.
void watchClock(std::uint32_t tick, std::int64_t second);

// What a face of the PC does in a read: take in what came (all of it for a
// flush of the keyboard), show the screen as the program left it, sleep
// until the next tick, second or key.
struct FaceSteps {
    void (*pump)(bool flushing);
    void (*presentScreen)();
    void (*sleepUntilNews)();
};

// A read of the keyboard or the clocks, the same steps on every face: what
// came is taken in; a poll that finds no key shows the screen first; a read
// that has already returned twice with nothing new since sleeps till news,
// then takes in what woke it. The first repeat is answered at once: a wait
// that begins right after another (two delays in a row) must start from the
// count it finds, not from the next one.
void readPoint(backend::ReadKind kind, bool keyWaiting, const FaceSteps& face);

}  // namespace klackk::idle
