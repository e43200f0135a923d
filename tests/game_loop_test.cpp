// The rules of a running game, on the simulated PC: Escape, lap marks and lap
// time, the colours of the time and the score, bonus time, the miss bar and
// the typed keys, and the keys typed around "GO !!!!".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/game_loop.h"
#include "console/text_screen.h"
#include "tests/support/game_runner.h"
#include "tests/support/scripted_player.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::blockNumberAt;
using testing::captureWhenShown;
using testing::declineAndLeave;
using testing::fixed;
using testing::playPlan;
using testing::planOf;
using testing::runKlackk;
using testing::secondsPerTimerTick;
using testing::Snapshot;
using testing::timerTicksAt;

// The 11th: no score that ends in 0 earns bonus time.
constexpr DosDate noBonusDay{2026, 12, 11};

// Each test scripts its keys and snapshots on `pc` first, runs the program to its end, and then
// checks what the hooks recorded. Real time plays no part: `firstPass` and `startTick` come from
// the simulated clock.
class GameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.setClock(noBonusDay, 10, 0, 0, 50);
        // The first pass: the tick the game started in, read by the test itself.
        pc.when(testing::freshLineShown, [this](sim::SimPc& p) {
            firstPass = p.elapsedSeconds();
            // Integer division cuts the time of day to its whole second: 36,012,345,678 becomes
            // 36,012,000,000. The lap time is reckoned from the tick at that second, not from the
            // tick of the first pass.
            const std::int64_t startSecondUs = p.microsecondsOfDay() / 1'000'000 * 1'000'000;
            startTick = timerTicksAt(startSecondUs);
            // False if a timer tick begins within the first 3 ms of the second. The start tick
            // could then be either of two, and each lap time expected by the test could be one
            // tick out.
            startTickClear = timerTicksAt(startSecondUs + 3000) == startTick;
        });
    }

    // The lap time of a key as the test reckons it: whole ticks since the start.
    double lapOf(const testing::PlayedKey& key) const {
        // The ticks are subtracted as integers before the conversion, so the result is a whole
        // multiple of the tick length and can be compared as printed text.
        return static_cast<double>(key.tick - startTick) * secondsPerTimerTick;
    }

    // Declared before `pc`, so the directory exists before the simulated PC does and is removed
    // after it.
    testing::TempDirectory directory;
    sim::SimPc pc;
    double firstPass = 0;
    std::int64_t startTick = 0;
    bool startTickClear = false;
};

// ---- the colour tables and the bonus grades

TEST(GameLoopTables, ScoreColourGivesEachRowItsColour) {
    // Every row of the table and both sides of each boundary.
    const struct {
        // The cases include both ends of the 16-bit range, so the lowest and highest rows are
        // shown to be open-ended.
        std::int16_t score;
        std::uint8_t colour;
    } cases[] = {{-32768, 20}, {-27, 20}, {-1, 20}, {0, 1},   {99, 1},   {100, 3},   {149, 3},
                 {150, 2},     {199, 2},  {200, 6}, {249, 6}, {250, 5},  {299, 5},   {300, 4},
                 {399, 4},     {400, 7},  {999, 7}, {32767, 7}};
    for (const auto& c : cases) EXPECT_EQ(scoreColour(c.score), c.colour) << "score " << c.score;
}

TEST(GameLoopTables, SetScoreColourSelectsTheAttributeOfItsColour) {
    sim::SimPc pc;
    // Below 0 blinks (colour 20); every other row is a colour of 1 to 7, normal.
    const struct {
        std::int16_t score;
        std::uint8_t attribute;
    } cases[] = {{-1, 0x87}, {0, 0x07}, {100, 0x07}, {400, 0x07}};
    for (const auto& c : cases) {
        // Puts the attribute to that of colour 0 before each row, so that no row starts from what
        // the row before it left.
        setColour(0);
        setScoreColour(c.score);
        // 0x87 is the blink bit 0x80 on top of the normal attribute 0x07.
        EXPECT_EQ(textScreen.currentAttr, c.attribute) << "score " << c.score;
    }
}

// The pairs 31/30, 11/10 and 6/5 are the boundaries. The bonus test below relies on the last one:
// 3 or 5 bonus seconds blink, 10 do not.
TEST(GameLoopTables, TimeColourByTheSecondsLeft) {
    const struct {
        std::int16_t seconds;
        std::uint8_t colour;
    } cases[] = {{60, 2}, {31, 2}, {30, 3}, {11, 3}, {10, 4}, {6, 4}, {5, 20}, {1, 20}, {0, 20}};
    for (const auto& c : cases) EXPECT_EQ(timeColour(c.seconds), c.colour) << c.seconds << " seconds";
}

// The table starts at 100 because lower scores earn nothing; their refusal is tested in a whole
// game by BonusTimeTest.
TEST(GameLoopTables, BonusSecondsByTheScore) {
    const struct {
        std::int16_t score;
        std::int16_t seconds;
    } cases[] = {{100, 3}, {199, 3}, {200, 5}, {249, 5}, {250, 10}, {999, 10}};
    for (const auto& c : cases) EXPECT_EQ(bonusSecondsFor(c.score), c.seconds) << "score " << c.score;
}

// ---- Escape and the lap marks

TEST_F(GameLoopTest, LapMarksAtEachMultipleOfFiftyByAKeyAMissAndEscape) {
    // The score goes 1 to 51, back to 50 by the miss, then up to 100, so the mark of 50 is reached
    // once from below and once from above.
    Snapshot at49, at50, at51, missTo50, at100, over, result;
    // 51 correct keys, a miss (51 to 50), 50 more (100), then Escape.
    auto player = playPlan(pc, planOf(51) + "w" + planOf(50) + "e");
    // The numbers are key indexes counted from 0: after key 48 the score is 49, and after key 101
    // it is 51 - 1 + 50 = 100. Key 102 is Escape.
    player->snapshotsAfter = {{48, &at49}, {49, &at50}, {50, &at51}, {51, &missTo50}, {101, &at100}};
    captureWhenShown(pc, "GAME OVER", over);
    captureWhenShown(pc, "Try again? (Y/N)", result);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    // ASSERT, not EXPECT: every lap time below is reckoned from the start tick, so with a doubtful
    // one the comparisons would mean nothing.
    ASSERT_TRUE(startTickClear) << "the test's start tick is ambiguous at this start time";
    ASSERT_EQ(player->keys.size(), 103u);
    ASSERT_TRUE(at49.taken && at50.taken && at51.taken && missTo50.taken && at100.taken && over.taken && result.taken);
    const double lap50 = lapOf(player->keys[49]);
    const double lapMiss = lapOf(player->keys[51]);
    const double lap100 = lapOf(player->keys[101]);
    const double lapEscape = lapOf(player->keys[102]);

    EXPECT_EQ(at49.text(15, 1, 17), std::string(17, ' ')) << "no mark below 50";
    EXPECT_EQ(at49.text(14, 11, 15), fixed(lapOf(player->keys[48]), 5, 2)) << "the lap time during play";
    // The six characters of the label and a number six wide fill columns 4 to 15; a lap of 12.34
    // seconds reads "( 50): 12.34".
    EXPECT_EQ(at50.text(15, 4, 15), "( 50):" + fixed(lap50, 6, 2));
    EXPECT_EQ(at50.attrs(15, 4, 15), std::string(12, '.'));
    EXPECT_EQ(at50.text(14, 11, 15), fixed(lap50, 5, 2));
    EXPECT_EQ(at50.attrs(14, 3, 15), std::string(13, '.')) << "\"Lap TM:\" and the lap time in colour 7";
    EXPECT_EQ(at51.text(15, 4, 15), "( 50):" + fixed(lap50, 6, 2)) << "51 keeps the mark of 50";
    EXPECT_EQ(missTo50.text(15, 4, 15), "( 50):" + fixed(lapMiss, 6, 2)) << "a miss from 51 to 50";
    EXPECT_EQ(at100.text(15, 4, 15), "(100):" + fixed(lap100, 6, 2));
    // Guards the last check of this test: if both laps printed alike, the mark made by Escape
    // could not be told from the one made at 100.
    EXPECT_NE(fixed(lap100, 6, 2), fixed(lapEscape, 6, 2));

    // Escape ends the game on its pass: the time shows 000, blinking.
    EXPECT_LT(over.seconds - player->keys[102].at, 0.01);
    // The big digits start at column 7, each three columns wide with one column between them,
    // which gives the pattern of eleven attributes below.
    EXPECT_EQ(blockNumberAt(over, 7), 0);
    EXPECT_EQ(over.attrs(3, 7, 17), "BBB.BBB.BBB");
    EXPECT_EQ(over.attrs(7, 7, 17), "BBB.BBB.BBB");
    // 101 hits and 1 miss give the score 100, and 1 miss in 102 keys is 0.98 percent, shown as
    // 1.0.
    EXPECT_EQ(over.text(9, 1, 40), " GAME OVER !  SCORE:100 MISS-RATE: 1.0% ");
    EXPECT_EQ(result.text(15, 4, 15), "(100):" + fixed(lapEscape, 6, 2)) << "Escape at 100 marks again";
}

TEST_F(GameLoopTest, EscapeAtOnceEndsTheGameWithoutWaitingForTheTime) {
    Snapshot over;
    auto player = playPlan(pc, "e");
    captureWhenShown(pc, "GAME OVER", over);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(over.taken);
    EXPECT_LT(over.seconds - firstPass, 0.5);
    // No key was counted as a hit or a miss, so the rate has nothing to divide by and must still
    // print as 0.0.
    EXPECT_EQ(over.text(9, 1, 40), " GAME OVER !  SCORE:  0 MISS-RATE: 0.0% ");
    EXPECT_EQ(over.text(15, 1, 17), std::string(17, ' ')) << "no lap mark for a score of 0";
}

// ---- the miss bar, the typed keys and the score's digits

TEST_F(GameLoopTest, MissesShowTheExpectedCharacterAndKeysShowAsTyped) {
    Snapshot negative, zero, typed;
    // A miss (-1), a correct key (0), three in small letters, another miss.
    auto player = playPlan(pc, "wclllw" "e");
    player->snapshotsAfter = {{0, &negative}, {1, &zero}, {5, &typed}};
    std::uint8_t marker = 0;
    // The column comes first here and the row second; it is the cell that `attrs(10, 5, 5)` names
    // below with the row first.
    player->actionsAfter[5] = [&marker](sim::SimPc& p) { marker = p.character(5, 10); };
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(negative.taken && zero.taken && typed.taken);
    const auto& keys = player->keys;
    ASSERT_EQ(keys.size(), 7u);
    // The gauge check below expects the four hits in the gauge of one second, so a slow run stops
    // here instead of failing there.
    ASSERT_LT(keys[5].at - firstPass, 0.9) << "the keys fall into the game's first second";

    // -1 shows as 001, blinking; 0 as 000 in the normal attribute.
    EXPECT_EQ(blockNumberAt(negative, 26), 1);
    EXPECT_EQ(negative.attrs(3, 26, 36), "BBB.BBB.BBB");
    EXPECT_EQ(negative.attrs(7, 26, 36), "BBB.BBB.BBB");
    EXPECT_EQ(negative.text(12, 10, 11), (std::string(1, keys[0].expected) + "=")) << "the expected character, not '#'";
    EXPECT_EQ(negative.attrs(12, 10, 11), "R.");
    EXPECT_EQ(blockNumberAt(zero, 26), 0);
    EXPECT_EQ(zero.attrs(3, 26, 36), std::string(11, '.'));
    EXPECT_EQ(zero.attrs(7, 26, 36), std::string(11, '.'));
    EXPECT_EQ(zero.text(15, 1, 17), std::string(17, ' ')) << "no lap mark for a score of 0";

    const std::string typedKeys{keys[1].key, keys[2].key, keys[3].key, keys[4].key};
    // If none of these keys differed in case from the expected text, the next check could not show
    // that the screen keeps the typed letters.
    EXPECT_NE(typedKeys, std::string({keys[1].expected, keys[2].expected, keys[3].expected, keys[4].expected}))
        << "some key was typed in small letters";
    EXPECT_EQ(typed.text(10, 1, 4), typedKeys) << "the keys as typed, case ignored";
    EXPECT_EQ(typed.attrs(10, 1, 4), "....");
    EXPECT_EQ(marker, 0xDC) << "the marker, the lower half block, under the next character";
    EXPECT_EQ(typed.attrs(10, 5, 5), "B");
    EXPECT_EQ(typed.text(14, 19, 22), typedKeys) << "the gauge of the first second";
    EXPECT_EQ(typed.attrs(14, 18, 23), ".RRRR.");
    // Keys 0 and 5 are the two misses. Their expected characters stand side by side, and the "="
    // has moved one column to the right.
    EXPECT_EQ(typed.text(12, 10, 12), (std::string(1, keys[0].expected) + keys[5].expected + "="));
    EXPECT_EQ(typed.attrs(12, 10, 12), "RR.");
    EXPECT_EQ(typed.text(1, 23, 31), "  4 M: 2 ");
}

// ---- the start: keys before "GO !!!!" and during the last wait

TEST_F(GameLoopTest, KeysBeforeGoAreDiscardedAndKeysAfterItAreTheFirstOfTheGame) {
    Snapshot go, over;
    pc.whenScreenShows("READY !", "#####", 0.1);
    pc.whenScreenShows("GO !!!!", [&](sim::SimPc& p) {
        go = testing::snapshot(p);
        // These two fall into the wait after "GO !!!!" and must count, unlike the five typed at
        // "READY !".
        p.typeAt(p.elapsedSeconds() + 0.3, "##", 0.1);
    });
    auto player = playPlan(pc, "e");
    captureWhenShown(pc, "GAME OVER", over);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(go.taken && over.taken);
    EXPECT_EQ(go.text(9, 21, 27), "GO !!!!");
    EXPECT_EQ(go.attrs(9, 13, 27), std::string(15, '.')) << "the zeros and \"GO !!!!\" in colours 4 and 2";
    EXPECT_EQ(go.attrs(14, 3, 9), ".......") << "\"Lap TM:\" in colour 7";
    ASSERT_EQ(player->keys.size(), 1u);
    const char first = player->keys[0].expected;
    // A miss does not move on in the line, so the same expected character appears twice.
    EXPECT_EQ(over.text(12, 10, 12), (std::string(2, first) + "=")) << "two misses, both at the first character";
    // The score is -2, not the -7 that all seven keys would give. A rate of 100.0 is one digit
    // longer, so the percent sign stands in column 40.
    EXPECT_EQ(over.text(9, 1, 40), " GAME OVER !  SCORE: -2 MISS-RATE:100.0%");
}

// ---- bonus time

struct BonusCase {
    // Used as the test's name, so it must be unique and hold nothing but letters, digits or
    // underscores.
    const char* name;
    int hits;
    int misses;
    int day;
    int bonusSeconds;  // 0: refused
};

// The cases follow one rule: a score of at least 100 earns bonus time if its last digit equals the
// last digit of the day. Score 101 is granted on the 21st and refused on the 22nd.
class BonusTimeTest : public GameLoopTest, public ::testing::WithParamInterface<BonusCase> {};

TEST_P(BonusTimeTest, GrantedOrRefusedAtTheTimeOut) {
    const BonusCase& c = GetParam();
    pc.setClock(DosDate{2026, 12, static_cast<std::uint8_t>(c.day)}, 10, 0, 0, 50);
    Snapshot bonus, over;
    // There is no Escape in the plan: the bonus is decided when the time runs out, so the game
    // must last its full 60 seconds.
    playPlan(pc, planOf(c.hits, c.misses));
    pc.whenScreenShows("B O N U S", [&](sim::SimPc& p) {
        // The snapshot is taken 10 ms after the banner appears, to catch the whole bonus screen
        // and not a half-drawn one. `t` is copied, since the clock moves on before the condition
        // is tested.
        p.when([t = p.elapsedSeconds()](const sim::SimPc& q) { return q.elapsedSeconds() > t + 0.01; },
               [&](sim::SimPc& q) { bonus = testing::snapshot(q); });
    });
    captureWhenShown(pc, "GAME OVER", over);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(over.taken);
    EXPECT_NEAR(over.seconds - firstPass, 60 + c.bonusSeconds, 0.1);
    EXPECT_EQ(bonus.taken, c.bonusSeconds > 0);
    if (bonus.taken) {
        EXPECT_EQ(bonus.text(9, 1, 40), "AKKE AKKE AKKE AKKE AKKE AKKE AKKE AKKE ");
        EXPECT_EQ(blockNumberAt(bonus, 7), c.bonusSeconds) << "the time jumps to the bonus seconds";
        EXPECT_EQ(bonus.attrs(3, 15, 17), c.bonusSeconds <= 5 ? "BBB" : "...") << "the colour of the bonus seconds";
    }
    EXPECT_EQ(over.text(9, 21, 23), fixed(c.hits - c.misses, 3, 0));
}

// ScoreNotHits and HitsDigitOnly play the same keys, 103 hits and 3 misses for a score of 100. Day
// 30 grants and day 3 refuses, so the score's digit decides and not that of the hits.
INSTANTIATE_TEST_SUITE_P(
    ScoreAndDay, BonusTimeTest,
    ::testing::Values(BonusCase{"ExactlyTheLowestScore", 100, 0, 20, 3}, BonusCase{"BelowTheLowestScore", 90, 0, 10, 0},
                      BonusCase{"JustBelowTheLowestScore", 99, 0, 9, 0}, BonusCase{"LastDigitMatches", 101, 0, 21, 3},
                      BonusCase{"LastDigitDiffers", 101, 0, 22, 0}, BonusCase{"ScoreNotHits", 103, 3, 30, 3},
                      BonusCase{"HitsDigitOnly", 103, 3, 3, 0}, BonusCase{"Grade199", 199, 0, 9, 3},
                      BonusCase{"Grade200", 200, 0, 30, 5}, BonusCase{"Grade249", 249, 0, 19, 5},
                      BonusCase{"Grade250", 250, 0, 10, 10}, BonusCase{"DayOfOneDigit", 255, 0, 5, 10}),
    [](const ::testing::TestParamInfo<BonusCase>& info) { return std::string(info.param.name); });

TEST_F(GameLoopTest, BonusTimeIsGrantedOnceAGame) {
    pc.setClock(DosDate{2026, 12, 20}, 10, 0, 0, 50);
    Snapshot over;
    int banners = 0;
    playPlan(pc, planOf(100));
    // During the bonus time ten more keys: 110 ends in 0 as well.
    pc.whenScreenShows("B O N U S", [&](sim::SimPc& p) {
        // The second hook is set after the first banner has left the screen; set at once, it would
        // count the same banner twice.
        ++banners;
        playPlan(p, planOf(10));
        p.when([](const sim::SimPc& q) { return !q.screenShows("B O N U S"); },
               [&](sim::SimPc& q) { q.whenScreenShows("B O N U S", [&](sim::SimPc&) { ++banners; }); });
    });
    captureWhenShown(pc, "GAME OVER", over);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(over.taken);
    EXPECT_EQ(banners, 1);
    // 60 seconds and one bonus of 3. A second grant for 110 on the 20th would end the game later.
    EXPECT_NEAR(over.seconds - firstPass, 63, 0.1);
    EXPECT_EQ(over.text(9, 1, 40), " GAME OVER !  SCORE:110 MISS-RATE: 0.0% ");
}

}  // namespace
}  // namespace klackk
