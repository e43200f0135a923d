// The result of a game on the simulated PC: the waits before the rank line,
// its centring, the new-record sound and the fanfare, "Try again? (Y/N)",
// and the word generator seeded at the start of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "members/member_record.h"
#include "tests/support/game_runner.h"
#include "tests/support/scripted_player.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::captureWhenShown;
using testing::declineAndLeave;
using testing::memberRecord;
using testing::parseRecords;
using testing::playPlan;
using testing::planOf;
using testing::readFile;
using testing::recordBytes;
using testing::runKlackk;
using testing::Snapshot;
using testing::writeFile;

// A score must end in 1 to match this day, and no score played in these tests does, so bonus time
// cannot disturb them.
constexpr DosDate noBonusDay{2026, 12, 11};

class GameResultTest : public ::testing::Test {
protected:
    void SetUp() override { pc.setClock(noBonusDay, 10, 0, 0, 50); }

    // BOB with a best score of `best`; none for a newcomer.
    void bobInTheFile(std::optional<std::int16_t> best) {
        // Without a value no file is written, so "bob" signs in as a new member. Names in the file
        // are padded with blanks to eight characters.
        if (best) writeFile("klackk.mem", recordBytes({memberRecord("BOB     ", "2026-11- 3", 4, 900, 20, *best, 100.0, 90, 80)}));
    }

    // Reads the file anew at each call, so it shows the result of a game when called after the
    // run.
    std::vector<MemberRecord> members() const { return parseRecords(readFile("klackk.mem")); }

    testing::TempDirectory directory;
    sim::SimPc pc;
};

TEST_F(GameResultTest, TheRankLineFollowsTheResultLineAfterTwoClockSeconds) {
    Snapshot over, rank;
    std::int64_t overUs = 0;
    playPlan(pc, planOf(20) + "e");
    pc.whenScreenShows("GAME OVER", [&](sim::SimPc& p) {
        over = testing::snapshot(p);
        // The time of day is kept beside the snapshot because the wait follows changes of the
        // clock's second, while the snapshot counts seconds of the run.
        overUs = p.microsecondsOfDay();
    });
    captureWhenShown(pc, "Your Rank", rank);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(over.taken && rank.taken);
    EXPECT_EQ(over.text(10, 1, 40), std::string(40, ' ')) << "the result line stands alone";
    // Two changes of the clock's second later.
    const double secondsToRank = static_cast<double>((overUs / 1'000'000 + 2) * 1'000'000 - overUs) / 1e6;
    EXPECT_NEAR(rank.seconds - over.seconds, secondsToRank, 0.005);
}

struct RankLineCase {
    const char* name;
    std::optional<std::int16_t> best;  // the member's best before the game; none: a newcomer
    int hits;
    const char* row10;                 // columns 1 to 40
    const char* attributes;            // of the same columns
};

class RankLineTest : public GameResultTest, public ::testing::WithParamInterface<RankLineCase> {};

// The rank name keeps its own attribute wherever centring puts it, so text and attributes are
// compared over all 40 columns.
TEST_P(RankLineTest, CentredInColumnsOneToForty) {
    const RankLineCase& c = GetParam();
    bobInTheFile(c.best);
    Snapshot result;
    playPlan(pc, planOf(c.hits) + "e");
    captureWhenShown(pc, "Try again? (Y/N)", result);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(result.taken);
    EXPECT_EQ(result.text(10, 1, 40), c.row10);
    EXPECT_EQ(result.attrs(10, 1, 40), c.attributes);
    EXPECT_TRUE(pc.speakerEvents().empty()) << "with -s neither the record sound nor a fanfare";
}

// Without a record an odd blank goes to the left: "Your Rank : Cadet" has 17 characters and gets
// 12 blanks before and 11 after. With a record it goes to the right: 29 characters get 5 and 6.
// The longest line is exactly 40 wide and leaves none. A score equal to the best is no record, nor
// is a newcomer's 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, RankLineTest,
    ::testing::Values(
        RankLineCase{"CadetWithoutRecord", std::nullopt, 0, "            Your Rank : Cadet           ",
                     "........................RRRRR..........."},
        RankLineCase{"CadetWithRecord", std::nullopt, 8, "     New record! Your Rank : Cadet      ",
                     ".....BBBBBBBBBBB.............RRRRR......"},
        RankLineCase{"CaptainWithRecord", std::nullopt, 200, "    New record! Your Rank : Captain     ",
                     "....BBBBBBBBBBB.............RRRRRRR....."},
        RankLineCase{"EqualToTheBest", std::int16_t{200}, 200, "           Your Rank : Captain          ",
                     ".......................RRRRRRR.........."},
        RankLineCase{"MarshalWithoutRecord", std::int16_t{400}, 300, "      Your Rank : Marshal of KLACK      ",
                     "..................RRRRRRRRRRRRRRRR......"},
        RankLineCase{"MarshalWithRecordFillsTheRow", std::int16_t{10}, 300, "New record! Your Rank : Marshal of KLACK",
                     "BBBBBBBBBBB.............RRRRRRRRRRRRRRRR"}),
    [](const ::testing::TestParamInfo<RankLineCase>& info) { return std::string(info.param.name); });

// ---- the sounds of the result

// The divisor of a note letter: the chromatic scale from C3, A4 = 440 Hz.
std::uint16_t noteDivisor(char letter) {
    // The position in this string is the number of semitones above the first letter. A letter that
    // is not in it has no pitch, so melodies may use these letters and "_" alone.
    constexpr std::string_view letters = "NOPQRSTUVWXYCIDJEFKGLAMBcidjefkglambnopqrstuvwxyz";
    const double k = static_cast<double>(letters.find(letter));
    // 1193182 Hz is the input clock of the PC's timer. "A" stands at index 21, so its divisor is
    // 1193182 / 440, rounded to 2712; "a", twelve places on, sounds at 880 Hz and gives 1356.
    return static_cast<std::uint16_t>(std::lround(1193182.0 / (440.0 * std::pow(2.0, (k - 21.0) / 12.0))));
}

// The divisors the speaker sounds, in order, for a melody (rests are silent).
std::vector<std::uint16_t> tonesOf(std::string_view melody) {
    std::vector<std::uint16_t> tones;
    // A melody is a row of pairs, a letter and a digit. The digit is passed over because pitches
    // alone are compared: "_1u1g3" gives the tones of u and g. Writing `i + 1 < size` also lets an
    // empty melody through without a step.
    for (std::size_t i = 0; i + 1 < melody.size(); i += 2) {
        if (melody[i] != '_') tones.push_back(noteDivisor(melody[i]));
    }
    return tones;
}

struct ResultSoundCase {
    const char* name;
    std::optional<std::int16_t> best;
    int hits;
    int misses;
    bool newRecord;
    const char* fanfare;  // the melody of the score's row, "" for none
};

class ResultSoundTest : public GameResultTest, public ::testing::WithParamInterface<ResultSoundCase> {};

// The sounds of the result are cut out of the speaker's whole record by its length at two moments:
// when the result line appears and when the question does.
TEST_P(ResultSoundTest, NewRecordSoundAndFanfareForTheScore) {
    const ResultSoundCase& c = GetParam();
    bobInTheFile(c.best);
    std::size_t eventsBefore = 0;
    std::size_t eventsAfter = 0;
    playPlan(pc, planOf(c.hits, c.misses) + "e");
    pc.whenScreenShows("GAME OVER", [&](sim::SimPc& p) { eventsBefore = p.speakerEvents().size(); });
    pc.whenScreenShows("Try again? (Y/N)", [&](sim::SimPc& p) { eventsAfter = p.speakerEvents().size(); });
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob"), 0);

    // Sounds before the result line prove that this run is not silent, so a missing fanfare cannot
    // be put down to the speaker being off.
    ASSERT_GT(eventsBefore, 0u);
    const std::vector<sim::SpeakerEvent> events(pc.speakerEvents().begin() + static_cast<std::ptrdiff_t>(eventsBefore),
                                                pc.speakerEvents().begin() + static_cast<std::ptrdiff_t>(eventsAfter));
    std::vector<std::uint16_t> sounded;
    for (const sim::SpeakerEvent& e : events) {
        // Events that switch the speaker off are skipped; they end a tone or make a rest and carry
        // no note to compare.
        if (e.on) sounded.push_back(e.divisor);
    }
    std::vector<std::uint16_t> expected;
    if (c.newRecord) {
        // Twelve tones in all, and they come before the fanfare.
        for (int pass = 0; pass < 4; ++pass) expected.insert(expected.end(), {1024, 2048, 1024});
    }
    const std::vector<std::uint16_t> fanfare = tonesOf(c.fanfare);
    expected.insert(expected.end(), fanfare.begin(), fanfare.end());
    EXPECT_EQ(sounded, expected);
    // `back()` must not be called on an empty list.
    if (!events.empty()) {
        EXPECT_FALSE(events.back().on) << "the speaker is off at the question";
    }
}

// 205 hits less 6 misses make 199, one short of the lowest fanfare. The case with a best of 250
// shows that the fanfare depends on the score and not on a new record.
INSTANTIATE_TEST_SUITE_P(
    Scores, ResultSoundTest,
    ::testing::Values(
        ResultSoundCase{"Score199IsNoFanfare", std::nullopt, 205, 6, true, ""},
        ResultSoundCase{"Score200WithoutRecord", std::int16_t{250}, 200, 0, false, "_1u1g3s1f3a1A7s1f3r1e3l1L7g1G8r1e9"},
        ResultSoundCase{"Score220WithRecord", std::nullopt, 220, 0, true, "_1G6e6d6e1f1e2d2c3_3B3_4c9"},
        ResultSoundCase{"Score300WithRecord", std::int16_t{10}, 300, 0, true,
                        "_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n4b1_1a4g1_1k5_1n6_2b7_3c1e2g3n9"}),
    [](const ::testing::TestParamInfo<ResultSoundCase>& info) { return std::string(info.param.name); });

// ---- "Try again? (Y/N)"

struct TryAgainCase {
    const char* name;
    const char* early;      // typed while the result line stands alone
    const char* keys;       // typed at the question
    std::uint8_t extended;  // then an extended key with this second code (0: none)
    int games;
};

class TryAgainTest : public GameResultTest, public ::testing::WithParamInterface<TryAgainCase> {};

TEST_P(TryAgainTest, TheAnswerDecides) {
    const TryAgainCase& c = GetParam();
    playPlan(pc, planOf(5) + "e");
    // These keys arrive at least a second before the question; a "y" kept from here would start a
    // second game.
    pc.whenScreenShows("GAME OVER", c.early, 0.1);
    pc.whenScreenShows("Try again? (Y/N)", [&](sim::SimPc& p) {
        const double at = p.elapsedSeconds() + 0.2;
        p.typeAt(at, c.keys, 0.05);
        // Half a second after the first key, so it follows all of `keys`: even four of them, 0.05
        // apart, are done after 0.15 seconds.
        if (c.extended != 0) p.typeExtendedAt(at + 0.5, c.extended);
        // A second game: Escape at once, then no more.
        p.whenScreenShows("GO !!!!", [](sim::SimPc& q) {
            q.typeAt(q.elapsedSeconds() + 1.5, "\x1b");
            q.whenScreenShows("Try again? (Y/N)", "n", 0.2);
        });
    });
    // The ranking comes after the last game and waits for a key before the program ends.
    pc.whenScreenShows("** KLACK RANKING **", " ", 0.5);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    // The count of games in bob's record tells whether a second game was played: 2 after a yes, 1
    // after a no.
    EXPECT_EQ(records[0].games.get(), c.games);
}

// 89, 121, 78 and 110 are the codes of Y, y, N and n, so the second code of an extended key is
// taken like a typed letter. In "\r\x1bxq" the escape ends before the x, which is no hex digit; a
// letter from a to f there would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Keys, TryAgainTest,
    ::testing::Values(TryAgainCase{"SmallY", "", "y", 0, 2}, TryAgainCase{"CapitalY", "", "Y", 0, 2},
                      TryAgainCase{"ExtendedSecondCode89", "", "", 89, 2},
                      TryAgainCase{"ExtendedSecondCode121", "", "", 121, 2},
                      TryAgainCase{"SmallN", "", "n", 0, 1}, TryAgainCase{"CapitalN", "", "N", 0, 1},
                      TryAgainCase{"ExtendedSecondCode78", "", "", 78, 1},
                      TryAgainCase{"ExtendedSecondCode110", "", "", 110, 1},
                      TryAgainCase{"OtherKeysAreIgnored", "", "\r\x1bxq", 'y', 2},
                      TryAgainCase{"KeysBeforeTheQuestionAreLost", "y", "n", 0, 1}),
    [](const ::testing::TestParamInfo<TryAgainCase>& info) { return std::string(info.param.name); });

// ---- the word generator, seeded first

// The first target line of a run started at 10:00:00 and `hundredths`, with
// the name typed `nameDelay` seconds after the prompt shows.
std::string firstLineOfARun(int hundredths, double nameDelay) {
    // Each call has its own directory and PC, so no member file is carried over and the runs
    // differ in the two parameters alone.
    testing::TempDirectory directory;
    sim::SimPc pc;
    pc.setClock(noBonusDay, 10, 0, 0, hundredths);
    std::string line;
    pc.whenScreenShows("Your Name?", "bob\r", nameDelay);
    pc.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
    pc.when(testing::freshLineShown, [&](sim::SimPc& p) {
        // The line is read before Escape is typed, while the first target line is still untouched.
        line = p.rowText(9, 1, 40);
        p.typeNow("\x1b");
    });
    declineAndLeave(pc);
    // No name is given on the command line, so the program asks for one. EXPECT is needed here:
    // ASSERT returns without a value and does not compile in a function that returns a string.
    EXPECT_EQ(runKlackk(pc, "-s"), 0);
    return line;
}

TEST(WordSeed, TheFirstLineDependsOnTheTimeTheProgramStarts) {
    const std::string atHalfPast = firstLineOfARun(50, 0.1);
    // The line stays empty if the hook never ran, and two empty lines would pass the next check as
    // equal.
    EXPECT_FALSE(atHalfPast.empty());
    EXPECT_EQ(firstLineOfARun(50, 0.8), atHalfPast) << "seeded before sign-in: the typing time does not count";
    EXPECT_NE(firstLineOfARun(51, 0.1), atHalfPast) << "a hundredth of a second later, other words";
}

}  // namespace
}  // namespace klackk
