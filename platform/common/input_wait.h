// The input of a face of the PC that is a descriptor (a terminal, a page's
// connection), looked at no more than once a millisecond while the program
// runs, and slept on, the signals let in, till it has something, a signal
// comes in or the time is up.
#pragma once

#include <cstdint>

namespace klackk::common {

class InputWait {
public:
    // Whether the input is to be read now: always after a sleep that ended
    // with input waiting, or when all of it is asked for; else once a
    // millisecond, as `nowUs` on the monotonic clock tells (a sleep that
    // ended without input has looked at it). Noted as looked at;
    // `knownReadable` tells whether the sleep found input, so that no poll
    // need ask again.
    bool lookNow(std::int64_t nowUs, bool everything, bool& knownReadable);
    // Whether a look is due at `nowUs`, without noting one.
    bool lookDue(std::int64_t nowUs) const {
        return ready_ || lookedAtBySleep_ || nowUs - lastLookUs_ >= lookIntervalUs;
    }
    // Sleeps on `fd` until it has input, a signal comes in, or the time is up
    // (a negative time: no limit; a negative fd: no input to wait for).
    void sleep(int fd, std::int64_t timeoutUs);
    // Whether the program has slept since the last look: the signals are
    // let in only while it sleeps.
    bool sleptSinceLook() const { return slept_; }
    // Whether the sleep since the last look ran its time out: then neither
    // input nor a signal came, which would have cut it short.
    bool sleptTimeOut() const { return slept_ && timedOut_; }
    // That sleep's look at the input, which found nothing, taken as the
    // look at `nowUs`.
    void noteSleepAsLook(std::int64_t nowUs) {
        slept_ = lookedAtBySleep_ = timedOut_ = false;
        lastLookUs_ = nowUs;
    }
    // The input is another's from here (a terminal taken over anew): the
    // next pump looks at it.
    void forget();

private:
    // A look costs a system call: the reads of one pass through a loop share one.
    static constexpr std::int64_t lookIntervalUs = 1'000;

    bool ready_ = false;
    bool lookedAtBySleep_ = false;  // and found nothing: the next look's time is that look's
    bool timedOut_ = false;         // the last sleep ran its time out
    bool slept_ = true;
    std::int64_t lastLookUs_ = -1'000'000;
};

}  // namespace klackk::common
