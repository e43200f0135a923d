// Sign-in on the simulated PC: the guest, the member looked up afresh on
// every attempt, and the answers to "OK? (Yes/No/Quit)".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "members/member_record.h"
#include "tests/support/game_runner.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::captureWhenShown;
using testing::declineAndLeave;
using testing::memberRecord;
using testing::parseRecords;
using testing::readFile;
using testing::recordBytes;
using testing::runKlackk;
using testing::Snapshot;
using testing::writeFile;

// The tests first register what to do when a text appears on the screen, then start the program
// with runKlackk, and look at snapshots and the member file only after it has returned.
class SignInTest : public ::testing::Test {
protected:
    // Gives every test the same date and time, set before the program runs.
    void SetUp() override { pc.setClock(DosDate{2026, 12, 11}, 10, 0, 0, 50); }

    // Once a game starts: Escape, no more games, any key at the ranking.
    void playOneGameAndLeave() {
        // Both handlers wait for the same text: this one only counts, the next types Escape 1.5
        // seconds later. If no game starts, neither fires, so a test may call this even where it
        // expects no game.
        pc.whenScreenShows("GO !!!!", [this](sim::SimPc&) { ++gamesStarted; });
        pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
        declineAndLeave(pc);
    }

    std::vector<MemberRecord> members() const { return parseRecords(readFile("klackk.mem")); }

    // Declared before pc, so it is made first and removed last, after the simulated PC is gone.
    testing::TempDirectory directory;
    sim::SimPc pc;
    // Googletest builds a new fixture for each test, so the count starts at 0 every time.
    int gamesStarted = 0;
};

TEST_F(SignInTest, EnterAlonePlaysAsTheGuest) {
    Snapshot title, confirm;
    // Takes the picture when the prompt appears, while the answer is typed a tenth of a second
    // later and so is not yet in it.
    captureWhenShown(pc, "Your Name?", title);
    pc.whenScreenShows("Your Name?", "\r", 0.1);
    captureWhenShown(pc, "OK? (Yes/No/Quit)", confirm);
    pc.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
    playOneGameAndLeave();

    EXPECT_EQ(runKlackk(pc, "-s"), 0);

    // Fatal, since a picture never taken would make the comparisons below meaningless.
    ASSERT_TRUE(title.taken && confirm.taken);
    EXPECT_EQ(title.text(15, 27, 40), "KLACKK ver 1.0");
    // attrs gives one letter for each cell, and both end columns count: 27 to 40 are 14 cells.
    EXPECT_EQ(title.attrs(15, 27, 40), std::string(14, 'R')) << "colour 15: reverse video, 70h";
    EXPECT_EQ(title.attrs(9, 10, 20), std::string(11, '.'));
    EXPECT_EQ(confirm.text(11, 10, 29), "GUEST    : New Entry");
    EXPECT_EQ(gamesStarted, 1);
    const auto records = members();
    ASSERT_EQ(records.size(), 1u);
    // The name is stored padded with blanks to eight characters.
    EXPECT_EQ(records[0].name.view(), "GUEST   ");
    // A game left by Escape still counts as played.
    EXPECT_EQ(records[0].games.get(), 1);
}

// A returning member answered N, then a newcomer: the newcomer is not taken
// for the member of the attempt before.
TEST_F(SignInTest, EachAttemptLooksTheNameUpAfresh) {
    // The third argument is the number of games and the sixth the best result; the checks at the
    // end expect ALICE's 5 and 170 unchanged.
    writeFile("klackk.mem", recordBytes({memberRecord("ALICE   ", "2026- 1- 2", 5, 900, 10, 170, 165.0, 160, 170),
                                         memberRecord("BOB     ", "2026-11- 3", 2, 300, 10, 150, 145.0, 150, 140)}));
    Snapshot returning, newcomer;
    pc.whenScreenShows("Your Name?", "alice\r", 0.1);
    // The steps are nested because the same question appears twice: what is to happen at the
    // second is registered only once the first has gone. The lambdas hold references to local
    // variables, which live on past runKlackk below.
    pc.whenScreenShows("OK? (Yes/No/Quit)", [&](sim::SimPc& p) {
        returning = testing::snapshot(p);
        p.typeAt(p.elapsedSeconds() + 0.1, "n");
        // Waits until the question has left the screen as well, so that the new name is not typed
        // while the old attempt is still showing.
        p.when([](const sim::SimPc& q) { return !q.screenShows("OK?") && q.screenShows("Your Name?"); },
               [&](sim::SimPc& q) {
                   q.typeAt(q.elapsedSeconds() + 0.1, "carol\r", 0.05);
                   captureWhenShown(q, "OK? (Yes/No/Quit)", newcomer);
                   q.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
               });
    });
    playOneGameAndLeave();

    EXPECT_EQ(runKlackk(pc, "-s"), 0);

    ASSERT_TRUE(returning.taken && newcomer.taken);
    EXPECT_EQ(returning.text(11, 10, 35), "ALICE    : Squadron Leader");
    // The six blanks at the end are part of the check: they cover the place where "Squadron
    // Leader" reached further than "New Entry", so nothing of the first answer may remain.
    EXPECT_EQ(newcomer.text(11, 10, 35), "CAROL    : New Entry      ");
    const auto records = members();
    // The newcomer is added behind the two existing records, which keep their places.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name.view(), "ALICE   ");
    EXPECT_EQ(records[0].games.get(), 5) << "the returning member of the first attempt is untouched";
    EXPECT_EQ(records[0].best.get(), 170);
    EXPECT_EQ(records[2].name.view(), "CAROL   ");
    EXPECT_EQ(records[2].games.get(), 1);
    EXPECT_EQ(records[2].best.get(), 0);
}

// ---- the maintenance names where the host keeps them from its players

// A notice over the title, a key, and the sign-in again; nothing made.
TEST_F(SignInTest, WhereTheHostRefusesTheMaintenanceNamesTheyAreRefusedInANotice) {
    pc.setMaintenanceNamesAllowed(false);
    Snapshot refused;
    pc.whenScreenShows("Your Name?", "loadtxt\r", 0.1);
    pc.whenScreenShows("is for the teacher", [&](sim::SimPc& p) {
        refused = testing::snapshot(p);
        p.typeAt(p.elapsedSeconds() + 0.1, "x");
        // The notice has to be gone before the prompt counts as the new sign-in; Ctrl-C then ends
        // the program there.
        p.when([](const sim::SimPc& q) { return !q.screenShows("teacher") && q.screenShows("Your Name?"); },
               [](sim::SimPc& q) { q.typeAt(q.elapsedSeconds() + 0.1, "\x03"); });
    });

    EXPECT_EQ(runKlackk(pc, "-s"), 255) << "Ctrl-C at the name prompt";

    ASSERT_TRUE(refused.taken);
    // Each row is filled with blanks to 40 columns, so the check covers the whole width of the
    // notice.
    const std::vector<std::string> notice = {std::string(40, ' '), " LOADTXT is for the teacher, m(..)m     ",
                                             " Press a key and sign in as yourself.   ", std::string(40, ' ')};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(refused.text(6 + i, 1, 40), notice[static_cast<std::size_t>(i)]) << "row " << 6 + i;
        EXPECT_EQ(refused.attrs(6 + i, 1, 40), std::string(40, 'R')) << "row " << 6 + i;
    }
    // Row 1 still shows the title, as the notice takes up rows 6 to 9 only.
    EXPECT_EQ(refused.text(1, 1, 40), " Hey! Welcome to the KLACK-OLYMPIC !!   ") << "over the title screen";
    EXPECT_FALSE(std::filesystem::exists("klackk.mem"));
}

// A name from the command line would only be refused again: a key ends the program.
TEST_F(SignInTest, AMaintenanceNameFromTheCommandLineRefusedEndsTheProgramWithStatus1) {
    pc.setMaintenanceNamesAllowed(false);
    // Without this key the program would go on waiting at the notice. The name given in small
    // letters is shown there in capitals.
    pc.whenScreenShows("DUMPTXT is for the teacher", "x", 0.1);
    EXPECT_EQ(runKlackk(pc, "-s dumptxt"), 1);
    // Neither a member file nor an export may be left behind by the refused command.
    EXPECT_FALSE(std::filesystem::exists("klackk.mem"));
    EXPECT_FALSE(std::filesystem::exists("klackk.tmp"));
}

// ---- the answers at "OK? (Yes/No/Quit)"

enum class Outcome { plays, titleAgain, quits };

// A row types keys, an extended key, or both; empty keys with a second code tests the extended key
// alone.
struct AnswerCase {
    const char* name;
    const char* keys;        // typed a moment after the question shows
    std::uint8_t extended;   // then an extended key with this second code (0: none)
    Outcome outcome;
};

// SignInTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConfirmationTest : public SignInTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfirmationTest, TheAnswerDecides) {
    const AnswerCase& c = GetParam();
    bool titleAgain = false;
    // "y" typed together with the name comes before the question and is lost.
    pc.whenScreenShows("Your Name?", "bob\ry", 0.1);
    pc.whenScreenShows("OK? (Yes/No/Quit)", [&](sim::SimPc& p) {
        const double at = p.elapsedSeconds() + 0.2;
        p.typeAt(at, c.keys, 0.05);
        // Follows 0.3 seconds after the start of the ordinary keys, so those are read first.
        if (c.extended != 0) p.typeExtendedAt(at + 0.3, c.extended);
        // Where the answer leads back to the title, the test notes it, signs in with Enter alone
        // and quits with q. Otherwise the program would wait at the prompt for ever.
        p.when([](const sim::SimPc& q) { return !q.screenShows("OK?") && q.screenShows("Your Name?"); },
               [&](sim::SimPc& q) {
                   titleAgain = true;
                   q.typeAt(q.elapsedSeconds() + 0.1, "\r");
                   q.whenScreenShows("OK? (Yes/No/Quit)", "q", 0.1);
               });
    });
    playOneGameAndLeave();

    // Quitting at the question ends with status 0, just as playing does.
    EXPECT_EQ(runKlackk(pc, "-s"), 0);

    EXPECT_EQ(gamesStarted, c.outcome == Outcome::plays ? 1 : 0);
    EXPECT_EQ(titleAgain, c.outcome == Outcome::titleAgain);
    // A record is made only by playing: after N or Q there is none, even though a name had been
    // entered.
    EXPECT_EQ(members().size(), c.outcome == Outcome::plays ? 1u : 0u);
    EXPECT_FALSE(pc.displayTaken());
}

// An extended key is judged by its second code as if it were a character: 'y' plays and 'Q' quits.
// In "\ry" Enter decides nothing and the y after it does, whereas any other character, such as x,
// counts as a No.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmationTest,
    ::testing::Values(AnswerCase{"SmallY", "y", 0, Outcome::plays}, AnswerCase{"CapitalY", "Y", 0, Outcome::plays},
                      AnswerCase{"EnterIsPassedOver", "\ry", 0, Outcome::plays},
                      AnswerCase{"ExtendedKeyBySecondCode", "", 'y', Outcome::plays},
                      AnswerCase{"SmallN", "n", 0, Outcome::titleAgain}, AnswerCase{"CapitalN", "N", 0, Outcome::titleAgain},
                      AnswerCase{"AnyOtherKey", "x", 0, Outcome::titleAgain},
                      // The code page's e acute, 82h: a character above 127 is no Y.
                      AnswerCase{"CharacterAbove127", "\x82", 0, Outcome::titleAgain},
                      AnswerCase{"ExtendedOtherKey", "", 'n', Outcome::titleAgain},
                      AnswerCase{"SmallQ", "q", 0, Outcome::quits}, AnswerCase{"CapitalQ", "Q", 0, Outcome::quits},
                      AnswerCase{"Escape", "\x1b", 0, Outcome::quits},
                      AnswerCase{"ExtendedQ", "", 'Q', Outcome::quits}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace klackk
