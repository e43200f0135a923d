/*
 * Rations the polls of a descriptor: `sleep` leaves the outcome of its poll in flags, and the next
 * `lookNow` uses them up to decide whether to read.
 */
#include "platform/common/input_wait.h"

#include <poll.h>

#include <utility>

#include "platform/common/termination_signals.h"
#include "platform/pc_facts.h"

namespace klackk::common {

bool InputWait::lookNow(std::int64_t nowUs, bool everything, bool& knownReadable) {
    slept_ = timedOut_ = false;
    // The test below then gives 0 < 1000, so after a sleep without input this returns false unless
    // everything is asked for.
    if (std::exchange(lookedAtBySleep_, false)) lastLookUs_ = nowUs;
    knownReadable = std::exchange(ready_, false);
    if (!knownReadable && !everything && nowUs - lastLookUs_ < lookIntervalUs) return false;
    lastLookUs_ = nowUs;
    return true;
}

void InputWait::sleep(int fd, std::int64_t timeoutUs) {
    slept_ = true;
    pollfd input{fd, POLLIN, 0};
    timespec timeout{};
    if (timeoutUs >= 0) {
        timeout.tv_sec = static_cast<time_t>(timeoutUs / microsecondsPerSecond);
        timeout.tv_nsec = static_cast<long>(timeoutUs % microsecondsPerSecond * nanosecondsPerMicrosecond);
    }
    const int found = pollLettingSignalsIn(&input, fd >= 0 ? 1 : 0, timeoutUs >= 0 ? &timeout : nullptr);
    ready_ = found > 0;
    // A negative result is neither ready nor timed out, yet still counts as a look.
    timedOut_ = found == 0;
    lookedAtBySleep_ = !ready_;
}

void InputWait::forget() {
    ready_ = timedOut_ = false;
    lookedAtBySleep_ = false;
    lastLookUs_ = -lookIntervalUs;
}

}  // namespace klackk::common
