// The whole program on the simulated PC: scripted keys and clock in; screen
// cells, member file, report and exit status out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>

#include "members/member_record.h"
#include "tests/support/game_runner.h"
#include "tests/support/member_fixtures.h"
#include "tests/support/scripted_player.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::captureWhenShown;
using testing::declineAndLeave;
using testing::memberRecord;
using testing::parseRecords;
using testing::planOf;
using testing::playPlan;
using testing::readFile;
using testing::recordBytes;
using testing::runKlackk;
using testing::Snapshot;
using testing::writeFile;

// Plays whole games on the simulated PC and checks what the screen showed at chosen moments, what
// the member file holds and how the program ended. A test first registers its reactions on the PC,
// conditions on the screen with keys to type or snapshots to take, and then calls runKlackk,
// during which they fire. The snapshots are locals filled through references, so they must outlive
// that call, and their taken flag has to be checked before their cells. Reactions to a text that
// appears twice are registered from inside an earlier reaction. This date is the clock's day
// unless a test sets another.
constexpr DosDate playDay{2026, 12, 10};

class GameFlowTest : public ::testing::Test {
protected:
    // The clock starts half a second into a second. The tests of the start signal depend on this,
    // since the program waits for whole clock seconds.
    void SetUp() override { pc.setClock(playDay, 10, 0, 0, 50); }

    // Reads the file anew at each call. Tests that index the result assert its size first where a
    // missing record is possible.
    std::vector<MemberRecord> members() const { return parseRecords(readFile("klackk.mem")); }

    testing::TempDirectory directory;
    sim::SimPc pc;
};

TEST_F(GameFlowTest, TitleScreenAndASignInAnsweredNoThenYes) {
    Snapshot title, firstConfirm, secondTitle;
    captureWhenShown(pc, "Your Name?", title);
    // The steps are nested because both prompts appear twice with different answers. Registered
    // side by side, the answers for the second round could already fire in the first.
    pc.whenScreenShows("Your Name?", [&](sim::SimPc& p) {
        p.typeAt(p.elapsedSeconds() + 0.1, "bob\r", 0.05);
        p.whenScreenShows("OK? (Yes/No/Quit)", [&](sim::SimPc& q) {
            firstConfirm = testing::snapshot(q);
            q.typeAt(q.elapsedSeconds() + 0.1, "\rn");  // Enter does nothing, N goes back
            // Waiting until "OK?" has gone matters: a reaction to the second confirmation, set up
            // while the first is still on the screen, would match the old text.
            q.when([](const sim::SimPc& r) { return !r.screenShows("OK?"); }, [&](sim::SimPc& r) {
                secondTitle = testing::snapshot(r);
                r.typeAt(r.elapsedSeconds() + 0.1, "BOB\r", 0.05);
                r.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
                r.whenScreenShows("GO !!!!", "\x1b", 1.5);
            });
        });
    });
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, ""), 0);

    ASSERT_TRUE(title.taken);
    EXPECT_EQ(title.text(1, 1, 40), " Hey! Welcome to the KLACK-OLYMPIC !!   ");
    EXPECT_EQ(title.attrs(1, 1, 40), std::string(40, 'R'));
    EXPECT_EQ(title.text(3, 1, 24), "# #  #     #   ###  # # ");
    EXPECT_EQ(title.text(4, 1, 28), "# #  #    # #  #    # # for ");
    EXPECT_EQ(title.text(5, 1, 40), "##   #    ###  #    ##   HP95/100/200LX ");
    EXPECT_EQ(title.text(7, 1, 40), "# #  ###  # #  ###  # #   by KLACKK '26 ");
    // Attributes are compared as one letter per cell, "B" for blinking and "." for plain text. The
    // 24 and 16 cells cover the row of 40.
    EXPECT_EQ(title.attrs(7, 1, 40), std::string(24, '.') + std::string(16, 'R'));
    EXPECT_EQ(title.text(15, 27, 40), "KLACKK ver 1.0");
    EXPECT_EQ(title.text(9, 10, 20), "Your Name? ");

    ASSERT_TRUE(firstConfirm.taken);
    // The prompt keeps the name as typed, while the line two rows below has it in capitals, as it
    // is stored.
    EXPECT_EQ(firstConfirm.text(9, 10, 24), "Your Name? bob ");
    EXPECT_EQ(firstConfirm.text(11, 10, 30), "BOB      : New Entry ");
    EXPECT_EQ(firstConfirm.attrs(11, 10, 29), std::string(20, '.')) << "written through the console path";
    EXPECT_EQ(firstConfirm.text(13, 12, 28), "OK? (Yes/No/Quit)");
    EXPECT_EQ(firstConfirm.attrs(13, 12, 28), std::string(17, 'B'));

    ASSERT_TRUE(secondTitle.taken);
    EXPECT_EQ(secondTitle.text(1, 1, 40), " Hey! Welcome to the KLACK-OLYMPIC !!   ") << "N returns to the title";

    ASSERT_EQ(members().size(), 1u) << "the newcomer's record is made when the game starts, once";
    EXPECT_EQ(members()[0].name.view(), "BOB     ");
}

TEST_F(GameFlowTest, ANewcomersFirstGameWithCorrectKeysMissesAndEscape) {
    Snapshot go, result;
    captureWhenShown(pc, "GO !!!!", go);
    // planOf(10) stands for ten correct keys, each "w" for a wrong one and "e" for Escape. That
    // gives 10 hits, 2 misses and a score of 10 - 2 = 8.
    playPlan(pc, planOf(10) + "wwe", 2);
    captureWhenShown(pc, "Try again? (Y/N)", result);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(go.taken);
    EXPECT_EQ(go.text(1, 1, 40), "KLACKK ver 1.0 S: 1 H:  0 M: 0  BOB     ");
    EXPECT_EQ(go.attrs(1, 1, 40), std::string(40, 'R'));
    // The large digits are three columns wide and five rows high, with a blank column between
    // them. Rows 3 to 7 read 060 for the time and 000 for the score.
    EXPECT_EQ(go.text(3, 1, 40), " TIME:### ### ###  SCORE:### ### ###    ");
    EXPECT_EQ(go.text(4, 1, 40), "      # # #   # #        # # # # # #    ");
    EXPECT_EQ(go.text(5, 1, 40), "      # # ### # #        # # # # # #    ");
    EXPECT_EQ(go.text(6, 1, 40), "      # # # # # #        # # # # # #    ");
    EXPECT_EQ(go.text(7, 1, 40), "      ### ### ###        ### ### ###    ");
    EXPECT_EQ(go.attrs(3, 1, 40), std::string(40, '.'));
    EXPECT_EQ(go.text(9, 1, 40), "            0 0 0   GO !!!!             ");
    // The bar has 27 places, from column 10 to column 36, one for each miss that a game allows.
    EXPECT_EQ(go.text(12, 1, 40), "   MISS: ===========================    ");
    EXPECT_EQ(go.text(14, 1, 40), "  Lap TM:        |----|----|----|-      ");
    EXPECT_EQ(go.text(15, 1, 40), "                 0    5    10   15 /sec ");
    EXPECT_EQ(go.attrs(15, 18, 40), std::string(18, '.') + "BBBB.");

    ASSERT_TRUE(result.taken);
    EXPECT_EQ(result.text(1, 15, 31), " S: 1 H: 10 M: 2 ");
    // Two misses in twelve keys are 16.7%, shown as 16.67% in the report further down.
    EXPECT_EQ(result.text(9, 1, 40), " GAME OVER !  SCORE:  8 MISS-RATE:16.7% ");
    EXPECT_EQ(result.attrs(9, 1, 40), std::string(40, '.'));
    // "New record!" with "Cadet": 29 characters centred from column 6.
    EXPECT_EQ(result.text(10, 1, 40), "     New record! Your Rank : Cadet      ");
    // The 29 cells are "New record!" with 11, " Your Rank : " with 13 and "Cadet" with 5. Centring
    // leaves (40 - 29) / 2 = 5 blanks in front, hence column 6.
    EXPECT_EQ(result.attrs(10, 6, 34), std::string(11, 'B') + std::string(13, '.') + std::string(5, 'R'));
    // The line of characters varies, so the mark is read from the screen itself. Both marks are
    // the same character because a miss does not move on in the line.
    EXPECT_EQ(result.text(12, 10, 12), result.text(12, 10, 10) + result.text(12, 10, 10) + "=") << "two misses";
    EXPECT_EQ(result.attrs(12, 10, 12), "RR.");
    EXPECT_EQ(result.text(14, 11, 15), "**.**");
    EXPECT_EQ(result.text(13, 13, 28), "Try again? (Y/N)");
    EXPECT_EQ(result.attrs(13, 13, 28), std::string(16, 'B'));

    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    const MemberRecord& bob = records[0];
    EXPECT_EQ(bob.name.view(), "BOB     ");
    EXPECT_EQ(bob.joined.view(), "2026-12-10");
    EXPECT_EQ(bob.games.get(), 1);
    EXPECT_EQ(bob.totalHits.get(), 10);
    EXPECT_EQ(bob.totalMisses.get(), 2);
    EXPECT_EQ(bob.best.get(), 8);
    EXPECT_EQ(toDouble(bob.recent), 8.0);
    EXPECT_EQ(bob.last.get(), 8);
    EXPECT_EQ(bob.previous.get(), 0);
    EXPECT_TRUE(pc.speakerEvents().empty()) << "-s silences every sound";

    const std::string report = readFile("klackk.rnk");
    // Only the fixed 35 characters of the heading are compared, not what follows them on that
    // line.
    EXPECT_EQ(report.substr(0, 35), "******* KLACKK ver 1.0  / RANKING: ");
    EXPECT_NE(report.find("\r\n\r\n    Recent  Name      Rank              Average   Best    Miss%\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(report.find(" 1    8.00  BOB       Cadet                8.00      8   16.67%\r\n"), std::string::npos);
}

TEST_F(GameFlowTest, AReturningMembersThirdGameAveragesItsLastThreeScores) {
    // BOB is second in the file, so the test also shows that the right record is found and updated
    // in place, with ALICE in front left alone.
    writeFile("klackk.mem", recordBytes({
                                memberRecord("ALICE   ", "2026- 1- 2", 5, 900, 10, 190, 170.0, 180, 170),
                                memberRecord("BOB     ", "2026-11- 3", 2, 300, 10, 150, 145.0, 150, 140),
                            }));
    Snapshot signedIn;
    pc.whenScreenShows("Your Name?", "Bob\r", 0.1);
    captureWhenShown(pc, "OK? (Yes/No/Quit)", signedIn);
    pc.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
    playPlan(pc, planOf(20) + "e", 2);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "-s"), 0);

    ASSERT_TRUE(signedIn.taken);
    EXPECT_EQ(signedIn.text(11, 10, 30), "BOB      : Lieutenant");
    EXPECT_EQ(signedIn.attrs(11, 10, 30), std::string(11, '.') + std::string(10, 'R'));

    const auto records = members();
    ASSERT_EQ(records.size(), 2u);
    const MemberRecord& bob = records[1];
    EXPECT_EQ(bob.games.get(), 3);
    EXPECT_EQ(bob.totalHits.get(), 320);
    EXPECT_EQ(bob.best.get(), 150);
    // The new score joins the stored last and previous ones: (20 + 150 + 140) / 3 = 103.33. The
    // stored average of 145 plays no part. A third has no exact binary form, hence the tolerance.
    EXPECT_NEAR(toDouble(bob.recent), (20 + 150 + 140) / 3.0, 1e-9);
    EXPECT_EQ(bob.last.get(), 20);
    // The old last score moves to previous, and the 140 that was there drops out.
    EXPECT_EQ(bob.previous.get(), 150);
    EXPECT_EQ(records[0].games.get(), 5) << "the other member is untouched";
}

TEST_F(GameFlowTest, AGameRunsSixtySecondsAndKeepsThePeakBarOfItsBestSecond) {
    Snapshot over;
    double firstPass = 0;
    std::string line;
    pc.when(testing::freshLineShown, [&](sim::SimPc& p) {
        firstPass = p.elapsedSeconds();
        // The characters to type are known only once the line is on the screen, so they are read
        // from row 9 during the run.
        line = p.rowText(9, 1, 40);
        p.typeAt(firstPass + 0.20, line.substr(0, 5), 0.1);  // five keys within one second
        p.typeAt(firstPass + 2.20, line.substr(5, 3), 0.1);  // three a second later
    });
    captureWhenShown(pc, "GAME OVER", over);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "carol -s"), 0);

    ASSERT_TRUE(over.taken);
    EXPECT_NEAR(over.seconds - firstPass, 60.0, 1.0);
    // Five keys in one second reach five columns past the start of the scale, to column 23, where
    // the fifth key, line[4], stays. The attributes mark columns 19 to 23, one for each key.
    EXPECT_EQ(over.text(14, 18, 34), "|----" + line.substr(4, 1) + "----|----|-")
        << "the scale's first five characters restored, the peak's key kept";
    EXPECT_EQ(over.attrs(14, 18, 34), "." + std::string(5, 'R') + std::string(11, '.'));
    EXPECT_EQ(over.text(3, 7, 17), "### ### ###") << "000 when the time is up";
    EXPECT_EQ(over.attrs(3, 7, 17), "BBB.BBB.BBB") << "blinking, the gap columns untouched";
    EXPECT_EQ(over.text(9, 1, 40), " GAME OVER !  SCORE:  8 MISS-RATE: 0.0% ");
}

TEST_F(GameFlowTest, TheTwentySeventhMissEndsTheGame) {
    Snapshot over;
    double firstPass = 0;
    char expected = 0;
    pc.when(testing::freshLineShown, [&](sim::SimPc& p) {
        firstPass = p.elapsedSeconds();
        // character takes the column first and then the row, unlike rowText and the snapshot's
        // text, which take the row first. This is column 1 of row 9.
        expected = static_cast<char>(p.character(1, 9));
        // Thirty wrong keys are three more than needed, so the game has to end by its own count
        // and not because the keys run out.
        p.typeAt(firstPass + 0.2, std::string(30, '#'), 0.2);
    });
    captureWhenShown(pc, "GAME OVER", over);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "dave"), 0);

    ASSERT_TRUE(over.taken);
    // The first key comes at 0.2 seconds and the 27th is 26 steps of 0.2 later, at 5.4 seconds. An
    // end on the 26th or 28th miss would still fall within the tolerance, so the exact count rests
    // on the bar and the record below.
    EXPECT_NEAR(over.seconds - firstPass, 0.2 + 26 * 0.2, 0.6) << "ended on the 27th miss";
    EXPECT_EQ(over.text(12, 10, 36), std::string(27, expected)) << "the first character of the line, 27 times";
    EXPECT_EQ(over.attrs(12, 10, 36), std::string(27, 'R'));
    // The score is hits less misses, 0 - 27, and may go below zero.
    EXPECT_EQ(over.text(9, 1, 40), " GAME OVER !  SCORE:-27 MISS-RATE:100.0%");
    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].totalMisses.get(), 27);
    EXPECT_EQ(records[0].best.get(), 0) << "a negative first score is no record";
}

TEST_F(GameFlowTest, BonusTimeOnADayWhoseLastDigitMatchesTheScore) {
    // Day 20 and the score of 110 both end in 0, which is the match that grants the bonus.
    pc.setClock(DosDate{2026, 12, 20}, 10, 0, 0, 50);
    Snapshot bonus;
    // The plan has no "e" at its end, so the game is left to run out of time, as the bonus
    // requires.
    playPlan(pc, planOf(110), 2);
    // The second condition waits for the last digit of the time to change. Row 4 of a 0 is "# #"
    // and that of a 3 is "  #", so a snapshot on the words alone could still catch the time at
    // 000.
    pc.when([](const sim::SimPc& p) { return p.screenShows("B O N U S") && p.rowText(4, 15, 17) == "  #"; },
            [&](sim::SimPc& p) { bonus = testing::snapshot(p); });
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "erin -s"), 0);

    ASSERT_TRUE(bonus.taken);
    EXPECT_EQ(bonus.text(9, 1, 40), "AKKE AKKE AKKE AKKE AKKE AKKE AKKE AKKE ");
    EXPECT_EQ(bonus.attrs(9, 1, 39), std::string(39, 'B'));
    EXPECT_EQ(bonus.text(10, 2, 40), std::string("         B O N U S  T I M E ! !         ").substr(1));
    EXPECT_EQ(bonus.attrs(10, 1, 40), "B" + std::string(39, 'R'));
    EXPECT_EQ(bonus.text(3, 7, 17), "### ### ###");
    EXPECT_EQ(bonus.text(4, 7, 17), "# # # #   #") << "003 seconds of bonus for a score below 200";
    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].totalHits.get(), 110);
}

// Play begins five clock seconds after the program starts at half past a
// second: the lamps and each count-down step wait for the next second.
TEST_F(GameFlowTest, AGameWhosePlayBeginsAt235800IsRefusedAndTheLastScoreKept) {
    writeFile("klackk.mem", recordBytes({memberRecord("BOB     ", "2026-11- 3", 4, 600, 20, 160, 150.0, 150, 140)}));
    // From 23:57:55.50 the lamps show at once, "READY !" comes at 56, "GO !!!!" at 59, and play
    // would begin at 23:58:00 exactly.
    pc.setClock(playDay, 23, 57, 55, 50);
    Snapshot refused;
    captureWhenShown(pc, "KLACKK ver 1.0  by", refused);
    // The refusal stays on the screen until a key is pressed, so without this blank the run would
    // not end.
    pc.whenScreenShows("KLACKK ver 1.0  by", " ", 0.5);

    EXPECT_EQ(runKlackk(pc, "bob -s"), 1);

    ASSERT_TRUE(refused.taken);
    EXPECT_EQ(refused.text(1, 1, 23), "Today meets tomorrow...");
    EXPECT_EQ(refused.text(2, 1, 34), "    KLACKK ver 1.0  by KLACKK '26 ");
    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].last.get(), 150) << "the refused game gives the last score back";
    EXPECT_EQ(records[0].games.get(), 4);
    EXPECT_FALSE(pc.displayTaken()) << "the display is put back";
}

TEST_F(GameFlowTest, AGameWhosePlayBeginsAt235759RunsNormally) {
    // One second earlier than in the test above, play begins at 23:57:59, the last second that is
    // still accepted.
    pc.setClock(playDay, 23, 57, 54, 50);
    playPlan(pc, planOf(3) + "e", 2);
    declineAndLeave(pc);
    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);
    ASSERT_EQ(members().size(), 1u);
    EXPECT_EQ(members()[0].totalHits.get(), 3);
}

TEST_F(GameFlowTest, ASecondGameStartsFromAClearedScreen) {
    Snapshot second;
    playPlan(pc, planOf(12) + "we", 2);
    // Nothing for the second game may be registered before this point, since the first game shows
    // "GO !!!!" too.
    pc.whenScreenShows("Try again? (Y/N)", [&](sim::SimPc& p) {
        p.typeAt(p.elapsedSeconds() + 0.2, "y");
        captureWhenShown(p, "GO !!!!", second);
        p.whenScreenShows("GO !!!!", [](sim::SimPc& q) {
            q.typeAt(q.elapsedSeconds() + 1.5, "\x1b");
            // Registered only now, in the second game: while "y" is being typed, the first "Try
            // again?" is still on the screen and would be declined at once.
            declineAndLeave(q);
        });
    });

    EXPECT_EQ(runKlackk(pc, "bob -s"), 0);

    ASSERT_TRUE(second.taken);
    EXPECT_EQ(second.text(1, 1, 40), "KLACKK ver 1.0 S: 1 H:  0 M: 0  BOB     ");
    EXPECT_EQ(second.text(3, 1, 40), " TIME:### ### ###  SCORE:### ### ###    ");
    EXPECT_EQ(second.text(4, 1, 40), "      # # #   # #        # # # # # #    ");
    // Rows 10 and 13 to 15 are where the first game left its rank, question and lap marks. They
    // are checked because drawing the new game over them would not remove them.
    EXPECT_EQ(second.text(10, 1, 40), std::string(40, ' ')) << "no rank line left";
    EXPECT_EQ(second.text(12, 1, 40), "   MISS: ===========================    ");
    EXPECT_EQ(second.text(13, 1, 40), std::string(40, ' ')) << "no question left";
    EXPECT_EQ(second.text(14, 11, 15), "     ") << "no lap time left";
    EXPECT_EQ(second.text(15, 1, 17), std::string(17, ' ')) << "no lap mark left";
    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].games.get(), 2);
    EXPECT_EQ(records[0].last.get(), 0);
    // The first game had 12 hits and 1 miss, so 11 moves to previous. The second, left by Escape
    // without a key, puts 0 in last.
    EXPECT_EQ(records[0].previous.get(), 11);
}

TEST_F(GameFlowTest, SoundOffKeepsTheStartSignalsClockSeconds) {
    Snapshot lamps, ready, go;
    double firstPass = 0;
    captureWhenShown(pc, "O O O", lamps);
    captureWhenShown(pc, "READY !", ready);
    captureWhenShown(pc, "GO !!!!", go);
    pc.when(testing::freshLineShown, [&](sim::SimPc& p) {
        firstPass = p.elapsedSeconds();
        // Escape is timed from the first line of play and not from "GO !!!!", so that firstPass is
        // measured before the game ends.
        p.typeAt(firstPass + 0.5, "\x1b");
    });
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "-s bob"), 0);

    ASSERT_TRUE(lamps.taken && ready.taken && go.taken);
    // Started half a second into a second: the lamps at once, "READY !" at
    // the next second, the zeros one second apart, play one second after "GO !!!!".
    EXPECT_NEAR(ready.seconds - lamps.seconds, 0.5, 0.01);
    EXPECT_NEAR(go.seconds - ready.seconds, 3.0, 0.01);
    EXPECT_NEAR(firstPass - go.seconds, 1.0, 0.01);
    EXPECT_EQ(ready.attrs(9, 21, 27), std::string(7, 'B'));
    EXPECT_TRUE(pc.speakerEvents().empty());
    // Touches are recorded apart from the tones, so this checks that a silent game does not even
    // prepare the speaker.
    EXPECT_TRUE(pc.speakerTouches().empty());
}

TEST_F(GameFlowTest, SoundOnPlaysTheJingleAndTheGoSoundInTheStartSignal) {
    Snapshot lamps, ready, firstZero, go;
    captureWhenShown(pc, "O O O", lamps);
    captureWhenShown(pc, "READY !", ready);
    // Column 13 of row 9 is the place of the first of the three zeros, which appear one second
    // apart.
    pc.when([](const sim::SimPc& p) { return p.character(13, 9) == '0'; },
            [&](sim::SimPc& p) { firstZero = testing::snapshot(p); });
    captureWhenShown(pc, "GO !!!!", go);
    pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "bob"), 0);

    ASSERT_TRUE(lamps.taken && ready.taken && firstZero.taken && go.taken);
    // The jingle lasts more than 23 timer ticks of 65536 / 1193182 seconds, about 1.26 seconds.
    // Added to the half second that a silent start takes, this puts the bound near 1.76 seconds.
    EXPECT_GT(ready.seconds - lamps.seconds, 0.5 + 23 * 65536.0 / 1193182) << "the jingle plays before READY !";
    // From the first zero to the third, which comes with "GO !!!!", are two steps of one second. A
    // tick sound that overran its second would push this up.
    EXPECT_NEAR(go.seconds - firstZero.seconds, 2.0, 0.01) << "the count-down ticks fit in their seconds";
    ASSERT_FALSE(pc.speakerEvents().empty());
    const sim::SpeakerEvent& firstTone = *std::find_if(pc.speakerEvents().begin(), pc.speakerEvents().end(),
                                                       [](const sim::SpeakerEvent& e) { return e.on; });
    // The timer's 1193182 Hz divided by 4561 is about 261.6 Hz, the pitch of C4.
    EXPECT_EQ(firstTone.divisor, 4561) << "the jingle opens with C4";
    // The set-up tells the speaker that sound comes, before the lamps and the wait for the jingle.
    ASSERT_FALSE(pc.speakerTouches().empty());
    // Touches are stored in microseconds and snapshots in seconds, hence the division.
    EXPECT_LE(pc.speakerTouches().front() / 1e6, lamps.seconds);
    EXPECT_LT(pc.speakerTouches().front(), pc.speakerEvents().front().microseconds);
}

TEST_F(GameFlowTest, ANameOnTheCommandLineSkipsTitlePromptAndConfirmation) {
    bool prompted = false;
    Snapshot entry;
    // This watches during the whole run, since a prompt that came and went would leave no trace on
    // the final screen.
    pc.when([](const sim::SimPc& p) { return p.screenShows("Your Name?") || p.screenShows("OK? (Yes"); },
            [&](sim::SimPc&) { prompted = true; });
    captureWhenShown(pc, "New Entry", entry);
    pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "alice bob -s"), 0);

    EXPECT_FALSE(prompted);
    ASSERT_TRUE(entry.taken);
    EXPECT_EQ(entry.text(11, 10, 29), "BOB      : New Entry") << "the last name wins";
    EXPECT_EQ(entry.text(1, 1, 40), std::string(40, ' ')) << "on the cleared screen";
    EXPECT_EQ(members()[0].name.view(), "BOB     ");
}

TEST_F(GameFlowTest, TheExportNameTypedInSmallLettersDumpsTheMemberFile) {
    writeFile("klackk.mem", recordBytes({testing::taro}));
    pc.whenScreenShows("Your Name?", "dumptxt\r", 0.1);

    // The name leads straight to the export: no confirmation is answered and no game is played,
    // yet the run ends with status 0.
    EXPECT_EQ(runKlackk(pc, "-s"), 0);

    EXPECT_EQ(readFile("klackk.tmp"), "TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n");
    EXPECT_FALSE(pc.screenShows("OK?"));
}

TEST_F(GameFlowTest, AHangUpDuringAGameGivesTheMemberTheLastScoreBack) {
    writeFile("klackk.mem", recordBytes({memberRecord("BOB     ", "2026-11- 3", 4, 600, 20, 160, 150.0, 150, 140)}));
    // Three seconds after "GO !!!!" play has been under way for about two, so the signal arrives
    // in the middle of a game.
    pc.whenScreenShows("GO !!!!", [](sim::SimPc& p) { p.signalAt(p.elapsedSeconds() + 3.0, SIGHUP); });

    // The status follows the shell's convention of 128 plus the signal's number.
    EXPECT_EQ(runKlackk(pc, "bob -s"), 128 + SIGHUP);

    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].last.get(), 150);
    EXPECT_EQ(records[0].games.get(), 4) << "the unfinished game is not counted";
}

}  // namespace
}  // namespace klackk
