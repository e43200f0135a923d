// Whether a read of the keyboard or the clocks finds anything new, and the
// steps of a read that every face sleeping while a busy-wait loop finds
// nothing (the terminal, the page, the server) shares: the bookkeeping of
// reads, the watch of the clock that a read answers from, the hang-up of an
// input gone. Only how a face takes input in, shows its screen and sleeps
// differs.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace klackk::idle {

// Something happened that a waiting program could notice.
void noteNews();

// The clock as the reads' pumps watch it. Between two changes of the tick
// count or the second a reading is the last one moved on by the time that
// passed, with no news: the wall clock is read and the date and the time of
// day broken down once for every change, not at every read (a clock set
// meanwhile is seen at the next change, within a tick).
class ClockWatch {
public:
    // The clock at this moment of the monotonic clock, as the program would
    // read it now: news when the tick count or the second has changed since
    // the last look.
    void watch(std::int64_t nowUs) {
        if (nowUs >= watchedAtUs_ && nowUs < nextChangeUs_) {
            reading_.microsecondsOfDay += nowUs - watchedAtUs_;
            reading_.tickMicrosecondsOfDay += nowUs - watchedAtUs_;
            watchedAtUs_ = nowUs;
            return;
        }
        watchChange(nowUs);
    }
    // How long from this moment until the watched tick count or second
    // changes: the sleep of a read that found nothing new.
    std::int64_t microsecondsToChange(std::int64_t nowUs) const {
        return nextChangeUs_ > nowUs ? nextChangeUs_ - nowUs : 0;
    }
    // The PC's clocks for backend::now(): right after a read of the clock,
    // the reading its pump watched, the one it looked for news in;
    // otherwise read afresh.
    backend::ClockReading now();
    // Whether the next now() is the answer to the read that just watched.
    void answerRead(bool answers) { answersRead_ = answers; }

private:
    void watchChange(std::int64_t nowUs);

    backend::ClockReading reading_;
    std::int64_t watchedAtUs_ = -1;
    std::int64_t nextChangeUs_ = -1;
    bool answersRead_ = false;
};
extern ClockWatch clockWatch;

// A face whose input has gone away (a page closed) hangs up once, as a
// signal would: the game's putting right of its files reads on.
void hangUpOnce(bool inputGone);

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
