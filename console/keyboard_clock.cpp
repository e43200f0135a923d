#include "console/keyboard_clock.h"

#include "platform/pc.h"
#include "text/number_format.h"

namespace klackk {
namespace {

// The one tick mark of the program (the melody player's).
struct TickMark {
    std::uint16_t markTick = 0;
    std::uint16_t lastTick = 0;
    std::uint16_t wrapCount = 0;
};
TickMark tickMark;

}  // namespace

std::uint8_t pollKey() { return dosPollKey(); }

void flushKeys() { dosFlushKeys(); }

void waitKey() { dosFlushAndReadKey(); }

std::uint16_t readTicks() { return static_cast<std::uint16_t>(biosTickCount()); }

void startTickMark() {
    const std::uint16_t t = readTicks();
    tickMark = TickMark{t, t, 0};
}

// Any reading below the previous one counts as one whole wrap of the 16-bit
// count, also the drop to 0 at midnight, which ends such a wait early.
bool ticksElapsed(std::uint16_t n) {
    const std::uint16_t t = readTicks();
    if (t < tickMark.lastTick) ++tickMark.wrapCount;
    tickMark.lastTick = t;
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 65536u * tickMark.wrapCount -
                                                   tickMark.markTick);
    if (elapsed < static_cast<std::int32_t>(n)) return false;
    tickMark.markTick = t;
    tickMark.wrapCount = 0;
    return true;
}

// One wrap of the counter during the wait is allowed for, once.
void delayTicks(std::uint16_t n) {
    std::int32_t start = readTicks();
    bool adjusted = false;
    for (;;) {
        const std::int32_t t = readTicks();
        if (t < start && !adjusted) {
            adjusted = true;
            start -= 65536;
        }
        if (start + n <= t) return;
    }
}

std::int32_t secondsOfDay() {
    const DosTime time = dosGetTime();
    return (static_cast<std::int32_t>(time.hour) * 60 + time.minute) * 60 + time.second;
}

void waitNextSecond() {
    const std::int32_t s0 = secondsOfDay();
    while (secondsOfDay() == s0) {
    }
}

ShortString<10> dateText() {
    const DosDate date = dosGetDate();
    return ShortString<10>(concat({formatInt(date.year, 4), "-", formatInt(date.month, 2), "-", formatInt(date.day, 2)}));
}

ShortString<8> timeText() {
    const DosTime time = dosGetTime();
    return ShortString<8>(concat({formatInt(time.hour, 2), ":", formatInt(time.minute, 2), ":", formatInt(time.second, 2)}));
}

std::int16_t dayOfMonth() { return dosGetDate().day; }

}  // namespace klackk
