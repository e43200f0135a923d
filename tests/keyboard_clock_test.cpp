// Keys, the tick count with its tick mark, and the time of day, on the simulated PC.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "console/keyboard_clock.h"
#include "console/text_screen.h"
#include "platform/sim/sim_pc.h"

namespace klackk {
namespace {

constexpr DosDate someDay{2000, 1, 1};

// The first moment of a tick since midnight, as hours, minutes, seconds and hundredths.
void setClockAtTick(sim::SimPc& pc, std::uint32_t tick) {
    // Adding the divisor minus one rounds the division up, so the result is not earlier than the
    // tick's start. Tick 1000 begins 54,925,401.15 microseconds after midnight and becomes
    // 54,925,402. The product needs 64 bits: it passes 4 * 10^15 for tick 65535.
    const std::int64_t us = (static_cast<std::int64_t>(tick) * 65536 * 1'000'000 + 1'193'181) / 1'193'182;
    const std::int64_t seconds = us / 1'000'000;
    // The hundredths are cut down, which could fall before the tick begins, so one is added:
    // 54.925402 s gives 92 + 1, a clock of 0:00:54.93. A tick lasts about 5.5 hundredths, so the
    // time is still inside the wanted one.
    pc.setClock(someDay, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), static_cast<int>(us % 1'000'000 / 10'000) + 1);
}

// Spins on the simulated PC, so the reads themselves have to move its time on. The test is for
// equality: a tick that has already passed is met again only after the 16-bit count has wrapped.
void readTicksUntil(std::uint16_t tick) {
    while (readTicks() != tick) {
    }
}

TEST(KeyboardTest, PollGivesZeroWhenEmptyAndAnExtendedKeyAsZeroThenItsScanCode) {
    sim::SimPc pc;
    EXPECT_EQ(pollKey(), 0);
    pc.typeNow("a");
    pc.typeExtendedAt(pc.elapsedSeconds(), 59);  // F1
    pc.typeNow("\x03");
    EXPECT_EQ(pollKey(), 'a');
    // This 0 is the first half of F1 and the next poll must bring 59. The last 0 in this test
    // means an empty buffer; the value alone does not tell the two apart.
    EXPECT_EQ(pollKey(), 0);
    EXPECT_EQ(pollKey(), 59);
    EXPECT_EQ(pollKey(), 3) << "Ctrl-C is an ordinary key to the poll";
    EXPECT_EQ(pollKey(), 0);
}

TEST(KeyboardTest, WaitKeyDiscardsTypedAheadKeysAndEchoesTheNewOne) {
    sim::SimPc pc;
    setVideoMode(monochromeTextMode);
    clearScreen();
    gotoXY(5, 2);
    // These two are in the buffer before waitKey is called. If it took one of them it would return
    // at once, and the check for a full second below would fail.
    pc.typeNow("ab");
    pc.typeAt(pc.elapsedSeconds() + 1.0, "c");
    const double before = pc.elapsedSeconds();
    waitKey();
    EXPECT_GE(pc.elapsedSeconds() - before, 1.0);
    EXPECT_EQ(pc.rowText(2, 5, 6), "c ");
    EXPECT_EQ(pc.keysWaiting(), 0u);
}

TEST(KeyboardTest, LineInputEchoesEditsAndIgnoresExtendedKeys) {
    sim::SimPc pc;
    setVideoMode(monochromeTextMode);
    clearScreen();
    gotoXY(21, 9);
    pc.typeExtendedAt(0, 59);
    pollKey();  // takes the 0 of F1; DOS holds its scan code back
    pc.typeAt(0.5, "abX\bc\r", 0.05);
    // 0.52 lies just after the start of the typing at 0.5, so the extended key comes in while the
    // line is being read.
    pc.typeExtendedAt(0.52, 72);
    std::array<char, 255> line{};
    const std::size_t length = dosReadLine(line.data(), line.size());
    // As characters, 59 is ';' and 72 is 'H', so a scan code leaking into the line would show
    // here. The X is gone through the backspace.
    EXPECT_EQ(std::string(line.data(), length), "abc");
    EXPECT_EQ(pc.rowText(9, 21, 24), "abc ");
    EXPECT_EQ(pc.cursorColumn(), 1) << "Enter returns the cursor to the start of the row";
}

TEST(KeyboardTest, CtrlCDuringWaitKeyIsAKeyboardBreak) {
    sim::SimPc pc;
    setVideoMode(monochromeTextMode);
    pc.typeAt(0.5, "\x03");
    // run gives -1 when its function returns by itself; 255 therefore shows that the program ended
    // inside waitKey.
    EXPECT_EQ(pc.run([] { waitKey(); }), 255);
}

TEST(KeyboardTest, CtrlCWaitingWhenStandardOutputIsWrittenIsAKeyboardBreak) {
    sim::SimPc pc;
    setVideoMode(monochromeTextMode);
    pc.typeNow("\x03");
    EXPECT_EQ(pc.run([] {
        readTicks();  // the key arrives in the buffer at this read
        conWrite("x");
    }), 255);
}

TEST(TickMarkTest, ZeroTicksElapseAtOnce) {
    sim::SimPc pc;
    startTickMark();
    EXPECT_TRUE(ticksElapsed(0));
}

TEST(TickMarkTest, AWrapOfTheCountIsCountedOnce) {
    // The mark is 65530 and the last reading 3, so 3 - 65530 + 65536 = 9 ticks have passed: enough
    // for n = 9, one short for n = 10.
    for (const auto& [n, expected] : {std::pair{9, true}, std::pair{10, false}}) {
        sim::SimPc pc;
        setClockAtTick(pc, 65530);
        startTickMark();
        readTicksUntil(65534);
        // A false answer must leave the mark at 65530. Were it moved to 65534, only 5 ticks would
        // be counted at reading 3 and n = 9 would fail.
        EXPECT_FALSE(ticksElapsed(10)) << "elapsed 4";
        readTicksUntil(65535);
        while (readTicks() == 65535) {
        }
        readTicksUntil(3);
        EXPECT_EQ(ticksElapsed(static_cast<std::uint16_t>(n)), expected) << "elapsed 9 with n = " << n;
        if (expected) {
            EXPECT_FALSE(ticksElapsed(1)) << "re-armed at 3, the wrap forgotten";
        }
    }
}

TEST(TickMarkTest, TheMarkMovesToTheReadingThatAnsweredTrue) {
    sim::SimPc pc;
    setClockAtTick(pc, 1000);
    startTickMark();
    readTicksUntil(1005);
    EXPECT_TRUE(ticksElapsed(1)) << "one true answer covers every tick since the mark";
    // The mark must now be 1005, the reading, and not 1001, the old mark plus n; with 1001 this
    // second question would still be answered true.
    EXPECT_FALSE(ticksElapsed(1));
    readTicksUntil(1006);
    EXPECT_TRUE(ticksElapsed(1));
}

TEST(DelayTest, ADelayAcrossTheWrapEndsTwoTicksOn) {
    sim::SimPc pc;
    setClockAtTick(pc, 65535);
    delayTicks(2);
    // 65535 + 2 is 65537, which is 1 in 16 bits.
    EXPECT_EQ(readTicks(), 1);
}

// 23:59:59.80 is tick 1573039 of the day, 175 in the low 16 bits; at midnight
// the count drops to 0, which the waits take as one whole wrap of 65536.
TEST(TickMarkTest, AWaitAcrossMidnightEndsAtTheFirstReadingAfterTheDrop) {
    // The drop from 175 to 0 counts as 0 - 175 + 65536 = 65361 elapsed ticks, so 65361 is the
    // largest n that ends there and 65362 must go on waiting.
    const struct {
        std::uint16_t n;
        bool endsAtTheDrop;
    } cases[] = {{10, true}, {100, true}, {65361, true}, {65362, false}};
    for (const auto& c : cases) {
        sim::SimPc pc;
        // Midnight is 0.2 s away, less than 4 ticks, so not even n = 10 can be reached before the
        // drop.
        pc.setClock({1999, 12, 31}, 23, 59, 59, 80);
        startTickMark();
        ASSERT_EQ(readTicks(), 175);
        bool answer = false;
        // Ends at a true answer or once the time of day is no longer past noon, which means
        // midnight has gone by. Without the second condition n = 65362 would keep the loop running
        // long after the drop.
        do {
            answer = ticksElapsed(c.n);
        } while (!answer && pc.microsecondsOfDay() > 12 * 3600 * 1'000'000LL);
        EXPECT_EQ(answer, c.endsAtTheDrop) << "n = " << c.n;
        EXPECT_LE(pc.microsecondsOfDay(), 500) << "n = " << c.n << ": the first reading after midnight";
        if (answer) {
            EXPECT_FALSE(ticksElapsed(1)) << "n = " << c.n << ": re-armed at 0, the wrap forgotten";
        }
    }
}

TEST(DelayTest, ADelayAcrossMidnightEndsAtTheFirstReadingAfterTheDrop) {
    for (const std::uint16_t n : {10, 100}) {
        sim::SimPc pc;
        pc.setClock({1999, 12, 31}, 23, 59, 59, 80);
        // Counted without the wrap, 10 ticks would end about 0.35 s after midnight and 100 ticks
        // over 5 s after it, both far beyond the 500 microseconds allowed.
        delayTicks(n);
        EXPECT_LE(pc.microsecondsOfDay(), 500) << "n = " << n;
        EXPECT_EQ(dateText().view(), "2000- 1- 1") << "n = " << n;
    }
}

TEST(DelayTest, ADelayLastsBetweenNMinusOneAndNTicks) {
    sim::SimPc pc;
    setClockAtTick(pc, 500);
    // Stops at the first reading of tick 501, so the delay starts with nearly a whole tick ahead
    // of it and comes close to the upper bound of 3 ticks, about 0.165 s.
    readTicksUntil(501);
    const double start = pc.elapsedSeconds();
    delayTicks(3);
    const double seconds = pc.elapsedSeconds() - start;
    EXPECT_GT(seconds, 2 * 65536.0 / 1193182);
    EXPECT_LE(seconds, 3 * 65536.0 / 1193182 + 0.001);
}

TEST(ClockTest, SecondsOfDayAndTheTexts) {
    // The seconds are hour * 3600 + minute * 60 + second: 9:05:03 gives 32400 + 300 + 3 = 32703.
    // In both texts a one-digit part is filled with a blank, not a zero.
    const struct {
        DosDate date;
        int hour, minute, second;
        std::int32_t seconds;
        const char* dateText;
        const char* timeText;
    } cases[] = {
        {{1999, 12, 31}, 23, 59, 59, 86399, "1999-12-31", "23:59:59"},
        {{2000, 1, 1}, 0, 0, 0, 0, "2000- 1- 1", " 0: 0: 0"},
        {{1995, 3, 5}, 9, 5, 3, 32703, "1995- 3- 5", " 9: 5: 3"},
    };
    for (const auto& c : cases) {
        sim::SimPc pc;
        pc.setClock(c.date, c.hour, c.minute, c.second, 10);
        EXPECT_EQ(secondsOfDay(), c.seconds);
        EXPECT_EQ(dateText().view(), c.dateText);
        EXPECT_EQ(timeText().view(), c.timeText);
        EXPECT_EQ(dayOfMonth(), c.date.day);
    }
}

TEST(ClockTest, WaitNextSecondEndsAtTheChangeOfTheSecondAlsoAtMidnight) {
    sim::SimPc pc;
    pc.setClock({1999, 12, 31}, 23, 59, 59, 40);
    // The seconds of the day go from 86399 to 0 here, so the wait has to look for a change;
    // waiting for a larger number would not end at midnight.
    waitNextSecond();
    EXPECT_EQ(secondsOfDay(), 0);
    EXPECT_EQ(dateText().view(), "2000- 1- 1");
    EXPECT_NEAR(pc.elapsedSeconds(), 0.6, 0.01);
}

TEST(ClockTest, TheTickCountRestartsAtMidnightAndFollowsTheSeconds) {
    sim::SimPc pc;
    pc.setClock({1999, 12, 31}, 23, 59, 59, 90);
    // 86399.9 s at 1193182 / 65536 ticks a second is 1573040.86, cut to the whole tick.
    EXPECT_EQ(biosTickCount(), 1'573'040u) << "the BIOS count of a whole day";
    waitNextSecond();
    // The count stays 0 for only about 55 ms after midnight, so this also shows that the wait
    // ended promptly.
    EXPECT_EQ(biosTickCount(), 0u);
}

}  // namespace
}  // namespace klackk
