// Whether a read of the keyboard or the clocks finds anything new, and the
// steps of a read that every face sleeping while a busy-wait loop finds
// nothing (the terminal, the page, the server) shares: the bookkeeping of
// reads, the watch of the clock that a read answers from, the hang-up of an
// input gone. Only how a face takes input in, shows its screen and sleeps
// differs.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "platform/backend.h"

namespace klackk::idle {

// Whether each kind of read has anything new to answer: a read that has
// already returned twice with nothing new since sleeps till news, then reads
// on. The first repeat is answered at once: a wait that begins right after
// another (two delays in a row) must start from the count it finds, not from
// the next one.
class ReadBook {
public:
    // Something happened that a waiting program could notice.
    void noteNews() { ++generation_; }
    bool nothingNew(backend::ReadKind kind, bool keyWaiting) const {
        // A poll that finds a key waiting has something to answer.
        if (kind == backend::ReadKind::keyPoll && keyWaiting) return false;
        const History& history = history_[static_cast<std::size_t>(kind)];
        return history.generation == generation_ && history.repeats >= 1;
    }
    // The read returns now.
    void noteReturn(backend::ReadKind kind) {
        History& history = history_[static_cast<std::size_t>(kind)];
        history.repeats = history.generation == generation_ ? history.repeats + 1 : 0;
        history.generation = generation_;
    }

private:
    struct History {
        std::uint64_t generation = 0;  // at the last return
        int repeats = 0;               // returns in a row with nothing new
    };
    // Grows whenever something happens that a waiting program could notice.
    std::uint64_t generation_ = 1;
    std::array<History, 5> history_{};
};
extern ReadBook readBook;

inline void noteNews() { readBook.noteNews(); }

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
    backend::ClockReading now() { return std::exchange(answersRead_, false) ? reading_ : readAfresh(); }
    // Whether the next now() is the answer to the read that just watched.
    void answerRead(bool answers) { answersRead_ = answers; }

private:
    void watchChange(std::int64_t nowUs);
    static backend::ClockReading readAfresh();

    backend::ClockReading reading_;
    std::int64_t watchedAtUs_ = -1;
    std::int64_t nextChangeUs_ = -1;
    bool answersRead_ = false;
};
extern ClockWatch clockWatch;

// A face whose input has gone away (a page closed) hangs up once, as a
// signal would: the game's putting right of its files reads on.
void hangUpOnce(bool inputGone);

// A read of the keyboard or the clocks, the same steps on every face, which
// says how it takes in what came (all of it for a flush of the keyboard),
// shows the screen as the program left it, and sleeps until the next tick,
// second or key: `Face` has the static functions pump(bool flushing),
// presentScreen() and sleepUntilNews(). What came is taken in; a poll that
// finds no key shows the screen first; a read that has nothing new sleeps
// till news (ReadBook), then takes in what woke it.
template <class Face>
void readPoint(backend::ReadKind kind, bool keyWaiting) {
    clockWatch.answerRead(false);
    Face::pump(kind == backend::ReadKind::keyFlush);
    if (kind == backend::ReadKind::keyFlush) return;
    if (kind == backend::ReadKind::keyPoll && !keyWaiting) Face::presentScreen();
    if (readBook.nothingNew(kind, keyWaiting)) {
        Face::sleepUntilNews();
        Face::pump(false);
    }
    readBook.noteReturn(kind);
    // The answer to a read of the clock is formed right after it, by now().
    clockWatch.answerRead(kind != backend::ReadKind::keyPoll);
}

}  // namespace klackk::idle
