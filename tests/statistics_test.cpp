// What a game adds to its member's record, the derived figures and the titles.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "members/member_file.h"
#include "members/statistics.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/game_runner.h"
#include "tests/support/member_fixtures.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

// The tests drive the member code through state that outlasts one pc.run, such as currentMember,
// memberFound and memberIndex: a later run can go on with the member an earlier one signed in. The
// checks then read klackk.mem afresh, so they see what was written and not only what is in memory.
class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetMemberRecords();
        // This date is the one a newcomer's record must carry as its joining day, "1995- 3- 5".
        pc.setClock(DosDate{1995, 3, 5}, 10, 0, 0);
    }
    // The name must come padded to eight characters, as in the stored records. The flag is cleared
    // first because it decides below whether the member is new, and a true left by an earlier
    // sign-in must not count.
    static void signIn(std::string_view name) {
        memberFound = false;
        currentMember.name = ShortString<8>(name);
        openMemberFile();
        findMember(currentMember.name);
        // A newcomer only gets a place here, the index after the last record; the record itself is
        // written when the first game begins.
        if (!memberFound) reserveNewMember();
    }
    // One game between its two writes; the score is hits minus misses.
    static void playGame(std::int16_t hits, std::int16_t misses) {
        beginGameRecord();
        endGameRecord(hits, misses, static_cast<std::int16_t>(hits - misses));
    }
    static std::vector<MemberRecord> fileRecords() { return parseRecords(readFile(memberFileName)); }

    // Declared before pc and so destroyed after it: the directory outlives the simulated PC.
    TempDirectory dir;
    sim::SimPc pc;
};

TEST_F(StatisticsTest, ANewcomersRecordIsAppendedFreshWhenTheFirstGameStarts) {
    writeFile(memberFileName, recordBytes({taro}));
    ASSERT_EQ(pc.run([] {
        signIn("BOB     ");
        beginGameRecord();
    }), -1);
    const std::vector<MemberRecord> records = fileRecords();
    ASSERT_EQ(records.size(), 2u);
    // Comparing whole records as bytes covers every field, and the unused bytes of the strings
    // too.
    EXPECT_EQ(recordBytes({records[1]}), recordBytes({memberRecord("BOB     ", "1995- 3- 5", 0, 0, 0, 0, 0.0, 0, 0)}));
    EXPECT_TRUE(memberFound);
    // The index counts from 0, so 1 is the second record, after TARO's.
    EXPECT_EQ(memberIndex, 1);
}

TEST_F(StatisticsTest, WhileAGameRunsTheFileHoldsLastAsZeroAndTheEndPutsItBack) {
    writeFile(memberFileName, recordBytes({taro, hanako}));
    ASSERT_EQ(pc.run([] {
        signIn("TARO    ");
        beginGameRecord();
    }), -1);
    // The score taken out of the file is kept here, because the end of the game needs it twice:
    // for the recent mean and as the new previous score.
    EXPECT_EQ(savedLast, 250);
    EXPECT_EQ(fileRecords()[0].last.get(), 0);

    ASSERT_EQ(pc.run([] { endGameRecord(280, 10, 270); }), -1);
    const MemberRecord after = fileRecords()[0];
    // From TARO's 12 games, 3000 hits, 150 misses and best of 260, one game of 280 hits and 10
    // misses gives 13, 3280, 160 and 270.
    EXPECT_EQ(after.games.get(), 13);
    EXPECT_EQ(after.totalHits.get(), 3280);
    EXPECT_EQ(after.totalMisses.get(), 160);
    EXPECT_EQ(after.best.get(), 270);
    EXPECT_EQ(recordMessage.view(), "New record!");
    // The mean is 253.33..., which has no exact binary form, so the expected value takes the same
    // rounding through Real48 as the stored one.
    EXPECT_DOUBLE_EQ(toDouble(after.recent), toDouble(toReal48((270 + 250 + 240) / 3.0)));
    EXPECT_EQ(after.last.get(), 270);
    EXPECT_EQ(after.previous.get(), 250);
    EXPECT_EQ(recordBytes({fileRecords()[1]}), recordBytes({hanako})) << "the other record is untouched";
}

TEST_F(StatisticsTest, ScoresOneFiftySixtySeventyGiveRecentOneFiftyFiftyFiveSixty) {
    std::vector<double> recents;
    ASSERT_EQ(pc.run([&] {
        signIn("NEWBIE  ");
        // The mean divides by the games played until there are three: 150 / 1, then (160 + 150) /
        // 2 = 155, then (170 + 160 + 150) / 3 = 160.
        for (const std::int16_t hits : {150, 160, 170}) {
            playGame(hits, 0);
            recents.push_back(toDouble(currentMember.recent));
            signIn("NEWBIE  ");  // as every program run would
        }
    }), -1);
    EXPECT_EQ(recents, (std::vector<double>{150.0, 155.0, 160.0}));
    const MemberRecord record = fileRecords().at(0);
    EXPECT_EQ(record.last.get(), 170);
    EXPECT_EQ(record.previous.get(), 160);
    EXPECT_EQ(record.games.get(), 3);
    EXPECT_EQ(fileRecords().size(), 1u);
}

TEST_F(StatisticsTest, OnlyAScoreAboveTheStoredBestIsANewRecord) {
    // A tie is no record: 270 - 10 only equals the best of 260, while 271 - 10 = 261 beats it.
    // With a best of 0, scores of 0 and -5 change nothing.
    const struct {
        std::int16_t best;
        std::int16_t hits, misses;
        bool newRecord;
    } cases[] = {{0, 5, 5, false}, {0, 3, 8, false}, {0, 1, 0, true}, {260, 270, 10, false}, {260, 271, 10, true}};
    for (const auto& c : cases) {
        MemberRecord stored = taro;
        stored.best.set(c.best);
        // Each case starts from a rewritten file, so the best left by the case before has no
        // influence.
        writeFile(memberFileName, recordBytes({stored}));
        ASSERT_EQ(pc.run([&] {
            signIn("TARO    ");
            playGame(c.hits, c.misses);
        }), -1);
        EXPECT_EQ(recordMessage.view(), c.newRecord ? "New record!" : "") << "best " << c.best << ", hits " << c.hits;
        EXPECT_EQ(fileRecords()[0].best.get(), c.newRecord ? c.hits - c.misses : c.best);
    }
}

TEST_F(StatisticsTest, DerivedFiguresGiveZeroInsteadOfDividingByZero) {
    // The rate is the misses' share of all strokes in percent: 10 / (30 + 10) gives 25. With no
    // strokes at all the divisor would be 0, and the result is 0.
    EXPECT_EQ(toDouble(computeGameMissRate(30, 10)), 25.0);
    EXPECT_EQ(toDouble(computeGameMissRate(0, 0)), 0.0);
    EXPECT_EQ(toDouble(computeGameMissRate(0, 27)), 100.0);

    const MemberRecord none = memberRecord("X       ", "2000- 1- 1", 0, 0, 0, 0, 0.0, 0, 0);
    EXPECT_EQ(toDouble(careerAverage(none)), 0.0);
    EXPECT_EQ(toDouble(missRate(none)), 0.0);
    // The average is the net score per game, (3000 - 150) / 12 = 237.5, which is exact and can be
    // compared as such.
    EXPECT_EQ(toDouble(careerAverage(taro)), 2850.0 / 12);
    EXPECT_DOUBLE_EQ(toDouble(missRate(taro)), toDouble(toReal48(150.0 / 3150.0 * 100.0)));
}

// Damaged or very long-lived records wrap in the fields' widths (UBSan would
// report a signed overflow in the arithmetic).
TEST_F(StatisticsTest, CountersWrapInTheirWidths) {
    // The games and the hits stand at their highest values, so one more of each wraps to the
    // lowest. The misses start at the lowest value and just go up by one.
    MemberRecord old = memberRecord("OLD     ", "1990- 1- 1", std::numeric_limits<std::int16_t>::max(),
                                    std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 10,
                                    0.0, 32767, 32767);
    writeFile(memberFileName, recordBytes({old}));
    ASSERT_EQ(pc.run([] {
        signIn("OLD     ");
        playGame(1, 1);
    }), -1);
    const MemberRecord after = fileRecords()[0];
    EXPECT_EQ(after.games.get(), std::numeric_limits<std::int16_t>::min());
    EXPECT_EQ(after.totalHits.get(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(after.totalMisses.get(), std::numeric_limits<std::int32_t>::min() + 1);
    // The totals are -2147483648 and -2147483647; their sum, -4294967295, is 1 in 32 bits, so the
    // rate is the misses times 100.
    EXPECT_EQ(toDouble(missRate(after)), (std::numeric_limits<std::int32_t>::min() + 1) * 100.0)
        << "the sum of the totals wraps to 1";

    MemberRecord scores = old;
    scores.games.set(5);
    scores.last.set(32767);
    scores.previous.set(1);
    // The new score 0 plus 32767 plus 1 is 32768, which wraps to -32768 before the division by
    // three. Five games make all three scores count.
    updateRecentAverage(scores, 0);
    EXPECT_EQ(scores.recent, toReal48(-32768.0 / 3.0)) << "the three scores are summed in 16 bits";
}

TEST_F(StatisticsTest, AnAbandonedGameGivesTheMemberTheLastScoreBackAndOtherwiseDoesNothing) {
    writeFile(memberFileName, recordBytes({taro}));
    ASSERT_EQ(pc.run([] {
        signIn("TARO    ");
        abandonGameRecord();
    }), -1);
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro})) << "no game was running";

    // No new sign-in is needed, as the member is still the current one. The second call finds no
    // game running and must leave the file alone.
    ASSERT_EQ(pc.run([] {
        beginGameRecord();
        abandonGameRecord();
        abandonGameRecord();
    }), -1);
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro}));

    ASSERT_EQ(pc.run([] {
        playGame(100, 0);
        abandonGameRecord();
    }), -1);
    // 13 is TARO's 12 and the one finished game: the abandoned one before it was not counted, and
    // the late call does not take the finished one back.
    EXPECT_EQ(fileRecords()[0].games.get(), 13) << "a finished game is not abandoned";
}

// Another player joined between this newcomer's sign-in and the first game:
// the record goes after theirs instead of over it.
TEST_F(StatisticsTest, ANewcomerIsAppendedAtTheTrueEndOfTheFile) {
    writeFile(memberFileName, recordBytes({taro}));
    ASSERT_EQ(pc.run([] { signIn("BOB     "); }), -1);
    ASSERT_EQ(memberIndex, 1);
    // HANAKO now holds index 1, the place BOB was given at sign-in. Writing there would destroy
    // that record, so the index has to move to 2 when the game begins.
    writeFile(memberFileName, recordBytes({taro, hanako}));
    ASSERT_EQ(pc.run([] { playGame(120, 20); }), -1);
    const std::vector<MemberRecord> records = fileRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(recordBytes({records[1]}), recordBytes({hanako}));
    EXPECT_EQ(records[2].name.view(), "BOB     ");
    // The count of 1 shows that the end of the game updated the same record that its beginning
    // appended.
    EXPECT_EQ(records[2].games.get(), 1);
    EXPECT_EQ(memberIndex, 2);
    EXPECT_EQ(memberCount, 3);
}

// Steps are tested on both sides, such as 99 and 100 or 299 and 300. The extremes of the 16-bit
// score show that the title stays at the lowest below 100 and at the highest from 300 on.
TEST(RankTitleTest, TitlesRiseEveryTwentyPointsFromOneHundred) {
    const struct {
        std::int16_t score;
        const char* title;
    } cases[] = {{-5, "Cadet"},          {99, "Cadet"},           {100, "Pilot Officer"},   {119, "Pilot Officer"},
                 {120, "Flying Officer"}, {140, "Lieutenant"},     {160, "Squadron Leader"}, {180, "Wing Commander"},
                 {199, "Wing Commander"}, {200, "Captain"},        {220, "Commodore"},       {240, "Vice Marshal"},
                 {260, "Marshal"},        {280, "Chief Marshal"},  {299, "Chief Marshal"},   {300, "Marshal of KLACK"},
                 {32767, "Marshal of KLACK"}, {-32768, "Cadet"}};
    for (const auto& c : cases) EXPECT_EQ(rankTitle(c.score).view(), c.title) << c.score;
}

}  // namespace
}  // namespace klackk::testing
