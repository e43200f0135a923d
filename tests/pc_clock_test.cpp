// The real machine's clocks beneath the PC, read through a wall clock that
// the test steps (tests/support/stepped_wall_clock.cpp is this program's
// clock_gettime): the date and time of day follow the wall clock at once,
// the tick count follows the monotonic clock alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/common/pc_clock.h"
#include "tests/support/stepped_wall_clock.h"

namespace klackk::testing {
namespace {

constexpr std::int64_t second = 1'000'000;
constexpr std::int64_t hour = 3600 * second;
constexpr std::time_t day = 86'400;

// 5 March 2031, 10:00:00 UTC, in seconds since the epoch: 22343 days after 1 January 1970.
constexpr std::time_t march5At10 = 22'343 * day + 10 * 3600;

void expectDate(const backend::ClockReading& reading, int year, int month, int dayOfMonth, const char* what) {
    EXPECT_EQ(reading.date.year, year) << what;
    EXPECT_EQ(reading.date.month, month) << what;
    EXPECT_EQ(reading.date.day, dayOfMonth) << what;
}

TEST(PcClock, TheDateAndTimeFollowTheWallClockAsItIsSetAndTheTicksKeepTheirPace) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("klackk-wall-clock-" + std::to_string(::getpid()));
    SteppedWallClock wall(file.string());
    ASSERT_TRUE(wall.ready());
    ::setenv(wallClockStepVariable, wall.path().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    wall.setTo(march5At10);
    common::startClock();

    const backend::ClockReading atStart = common::clockReadingAt(common::monotonicUs());
    expectDate(atStart, 2031, 3, 5, "at the start");
    EXPECT_NEAR(atStart.microsecondsOfDay, 10 * hour, second / 2);
    EXPECT_NEAR(atStart.tickMicrosecondsOfDay, atStart.microsecondsOfDay, second / 100) << "one time of day at the start";

    // Set three days and two hours on, as after a long suspend.
    wall.stepBy(3 * day + 2 * 3600);
    const std::int64_t monotonicThen = common::monotonicUs();
    const backend::ClockReading afterTheStep = common::clockReadingAt(monotonicThen);
    expectDate(afterTheStep, 2031, 3, 8, "three days on");
    EXPECT_NEAR(afterTheStep.microsecondsOfDay, 12 * hour, second / 2);
    EXPECT_NEAR(afterTheStep.tickMicrosecondsOfDay, atStart.tickMicrosecondsOfDay + monotonicThen, second / 100)
        << "the ticks have not jumped";

    // And back past midnight, as a clock put right.
    wall.stepBy(-(day + 13 * 3600));
    const std::int64_t monotonicLater = common::monotonicUs();
    const backend::ClockReading putBack = common::clockReadingAt(monotonicLater);
    expectDate(putBack, 2031, 3, 6, "put back");
    EXPECT_NEAR(putBack.microsecondsOfDay, 23 * hour, second / 2);
    EXPECT_NEAR(putBack.tickMicrosecondsOfDay, atStart.tickMicrosecondsOfDay + monotonicLater, second / 100);
    EXPECT_GE(putBack.tickMicrosecondsOfDay, afterTheStep.tickMicrosecondsOfDay) << "never back";
}

// A sleep lasts until the tick count or the second changes, whichever comes
// first, each on its own clock. A tick is 65536 / 1193182 s: the first after
// midnight comes at 54925.4 microseconds.
TEST(PcClock, ASleepEndsAtTheNextTickOrTheNextSecondWhicheverIsFirst) {
    const struct {
        std::int64_t microsecondsOfDay;
        std::int64_t tickMicrosecondsOfDay;
        std::int64_t expected;
    } cases[] = {
        {10 * hour + 990'000, 0, 10'000},  // the second first
        {10 * hour + 500'000, 0, 54'926},  // the tick first
        {10 * hour, 54'926, 54'925},       // from the first tick to the second, at 109850.8
    };
    for (const auto& c : cases) {
        backend::ClockReading reading;
        reading.microsecondsOfDay = c.microsecondsOfDay;
        reading.tickMicrosecondsOfDay = c.tickMicrosecondsOfDay;
        EXPECT_EQ(common::microsecondsToNextChange(reading), c.expected) << c.microsecondsOfDay << " " << c.tickMicrosecondsOfDay;
    }
}

}  // namespace
}  // namespace klackk::testing
