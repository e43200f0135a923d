// A class's race on the simulated PC, which holds races as a class's server
// does: a game confirmed in the join window waits under its notice, starts
// at the window's close and draws the race's lines; a game outside the
// window, and every game after the race, is as it always is.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "members/member_file.h"
#include "tests/support/game_runner.h"
#include "tests/support/member_fixtures.h"
#include "tests/support/scripted_player.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::captureWhenShown;
using testing::declineAndLeave;
using testing::freshLineShown;
using testing::linesShown;
using testing::readFile;
using testing::recordBytes;
using testing::runKlackk;
using testing::Snapshot;
using testing::snapshot;
using testing::trimmed;
using testing::writeFile;

constexpr DosDate playDay{2026, 12, 10};
constexpr double tickSeconds = 65536.0 / 1193182.0;

// The lines of the generator seeded with 0 (the word table's own example).
const std::string firstLineOfSeedZero = "AKKE IKIUTUSHI HOKUTANN KIRIBARI KOUGAI";
const std::string secondLineOfSeedZero = "GOKUMONN GASYOU SYUUTOKU SHINABUSOKU";

std::string padded(std::string row) {
    row.resize(40, ' ');
    return row;
}

// In the box of the lock's notice, across the game's area.
void expectNotice(const Snapshot& shot, const std::string& secondsText) {
    const std::vector<std::string> rows = {std::string(40, ' '), padded(" Waiting for the race, " + secondsText + " s"),
                                           padded(" Then all its players start at once."), std::string(40, ' ')};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shot.text(6 + i, 1, 40), rows[static_cast<std::size_t>(i)]) << "row " << 6 + i;
        EXPECT_EQ(shot.attrs(6 + i, 1, 40), std::string(40, 'R')) << "row " << 6 + i;
    }
}

class RaceTest : public ::testing::Test {
protected:
    // Half a second into a second, so that a window that closes a whole
    // number of seconds from the start closes in the middle of one.
    void SetUp() override { pc.setClock(playDay, 10, 0, 0, 50); }

    void signInAs(std::string_view name) {
        pc.whenScreenShows("Your Name?", [name = std::string(name)](sim::SimPc& p) {
            p.typeAt(p.elapsedSeconds() + 0.1, name + "\r", 0.02);
            p.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
        });
    }

    testing::TempDirectory directory;
    sim::SimPc pc;
};

TEST_F(RaceTest, AGameConfirmedInTheWindowWaitsUnderTheNoticeAndStartsAtTheCloseOnTheRacesLines) {
    pc.openRace(7, 0, 12.0);
    signInAs("bob");
    Snapshot first, last, lamps, ready, firstLine, secondLine;
    captureWhenShown(pc, "Waiting for the race, 12 s", first);
    // An Escape in the wait cuts nothing short: the keys of the wait are dropped.
    pc.whenScreenShows("Waiting for the race, 12 s", "\x1b", 0.5);
    captureWhenShown(pc, "READY !", ready);
    captureWhenShown(pc, "Waiting for the race, 1 s", last);
    captureWhenShown(pc, "O O O", lamps);
    pc.when([](const sim::SimPc& p) { return freshLineShown(p) && linesShown(p) == 1; }, [&](sim::SimPc& p) {
        firstLine = snapshot(p);
        p.typeAt(p.elapsedSeconds() + 0.1, trimmed(p.rowText(9, 1, 40)), 0.1);
    });
    pc.when([](const sim::SimPc& p) { return freshLineShown(p) && linesShown(p) == 2; }, [&](sim::SimPc& p) {
        secondLine = snapshot(p);
        p.typeAt(p.elapsedSeconds() + 0.1, "\x1b");
    });
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, ""), 0) << pc.transcript();

    ASSERT_EQ(pc.racesJoined().size(), 1u);
    EXPECT_EQ(pc.racesJoined()[0].number, 7u);
    ASSERT_TRUE(first.taken && last.taken && lamps.taken && firstLine.taken && secondLine.taken);
    EXPECT_LT(pc.racesJoined()[0].seconds, first.seconds) << "joined at the confirmation, before the wait";
    expectNotice(first, "12");
    expectNotice(last, "1");
    EXPECT_NEAR(last.seconds, 11.0, 0.01) << "the count goes down a second at a time, to 1 s";
    EXPECT_EQ(first.text(1, 1, 40), "KLACKK ver 1.0 S: 1 H:  0 M: 0  BOB     ") << "in the game's screen";

    // The close comes in the middle of a second: the lamps come with the
    // next tick, the jingle with the next whole second.
    EXPECT_GE(lamps.seconds, 12.0);
    EXPECT_LT(lamps.seconds, 12.0 + tickSeconds);
    EXPECT_EQ(lamps.text(3, 1, 40), " TIME:### ### ###  SCORE:### ### ###    ") << "the notice's cells back";
    EXPECT_EQ(lamps.text(6, 1, 40), "      # # # # # #        # # # # # #    ");
    EXPECT_EQ(lamps.attrs(6, 1, 40), std::string(40, '.'));
    EXPECT_EQ(lamps.text(9, 1, 40), "            O O O                       ");
    ASSERT_FALSE(pc.speakerEvents().empty());
    EXPECT_NEAR(pc.speakerEvents().front().microseconds / 1e6, 12.5, 0.002) << "the jingle begins at 10:00:13";
    ASSERT_TRUE(ready.taken);
    EXPECT_EQ(std::count_if(pc.speakerEvents().begin(), pc.speakerEvents().end(),
                            [&](const sim::SpeakerEvent& e) { return e.on && e.microseconds / 1e6 < ready.seconds; }),
              8)
        << "the jingle's eight notes, in full";

    EXPECT_EQ(trimmed(firstLine.text(9, 1, 40)), firstLineOfSeedZero);
    EXPECT_EQ(trimmed(secondLine.text(9, 1, 40)), secondLineOfSeedZero);

    ASSERT_EQ(pc.raceGamesTold().size(), 1u) << "the race is told of the game once it is stored";
    EXPECT_EQ(pc.raceGamesTold()[0].number, 7u);
    EXPECT_EQ(pc.raceGamesTold()[0].name, "BOB     ");
    EXPECT_EQ(pc.raceGamesTold()[0].score, 39);
    EXPECT_EQ(pc.raceGamesTold()[0].hits, 39);
    EXPECT_EQ(pc.raceGamesTold()[0].misses, 0);
    EXPECT_EQ(pc.raceGamesTold()[0].missRate, "0.0");

    // Stored and counted as any other game.
    const std::vector<MemberRecord> records = testing::parseRecords(readFile("klackk.mem"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].games.get(), 1);
    EXPECT_EQ(records[0].totalHits.get(), 39);
    EXPECT_EQ(records[0].last.get(), 39);

    // The host heard of the wait between the game's set-up and its start.
    std::vector<host::Doing> doings;
    for (const host::PlayerStatus& status : pc.playerStatuses()) {
        if (doings.empty() || doings.back() != status.doing) doings.push_back(status.doing);
    }
    EXPECT_EQ(doings, (std::vector<host::Doing>{host::Doing::name, host::Doing::confirm, host::Doing::game, host::Doing::wait,
                                                host::Doing::game, host::Doing::result, host::Doing::ranking}));
}

// The teacher closes the window at once: the race's server says so with an
// earlier close, and the waiting game starts then.
TEST_F(RaceTest, AWindowClosedSoonerStartsTheWaitingGameThen) {
    pc.openRace(3, 5, 60.0);
    signInAs("bob");
    Snapshot notice, lamps;
    captureWhenShown(pc, "Waiting for the race, 60 s", notice);
    pc.when([](const sim::SimPc& p) { return p.elapsedSeconds() >= 4.0; },
            [](sim::SimPc& p) { p.openRace(3, 5, 4.0); });
    captureWhenShown(pc, "O O O", lamps);
    pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
    declineAndLeave(pc);

    EXPECT_EQ(runKlackk(pc, "-s"), 0) << pc.transcript();

    ASSERT_TRUE(notice.taken && lamps.taken);
    EXPECT_GE(lamps.seconds, 4.0);
    EXPECT_LT(lamps.seconds, 4.0 + tickSeconds);
}

// A game's first line and when its lamps came, for a run with a race whose
// window closes at this time (none: no race).
struct Start {
    std::string firstLine;
    double lampsSeconds = 0;
    bool noticeShown = false;
    std::size_t racesJoined = 0;
};

Start startOf(std::optional<double> raceClosesAt) {
    testing::TempDirectory directory;
    sim::SimPc pc;
    pc.setClock(playDay, 10, 0, 0, 50);
    if (raceClosesAt) pc.openRace(1, 0, *raceClosesAt);
    Start start;
    pc.whenScreenShows("Your Name?", "bob\r", 0.1);
    pc.whenScreenShows("OK? (Yes/No/Quit)", "y", 0.1);
    pc.whenScreenShows("Waiting for the race", [&](sim::SimPc&) { start.noticeShown = true; });
    pc.whenScreenShows("O O O", [&](sim::SimPc& p) { start.lampsSeconds = p.elapsedSeconds(); });
    pc.when(freshLineShown, [&](sim::SimPc& p) {
        start.firstLine = trimmed(p.rowText(9, 1, 40));
        p.typeAt(p.elapsedSeconds() + 0.1, "\x1b");
    });
    declineAndLeave(pc);
    EXPECT_EQ(runKlackk(pc, "-s"), 0) << pc.transcript();
    start.racesJoined = pc.racesJoined().size();
    return start;
}

TEST(RaceWindowTest, AGameConfirmedAfterTheWindowClosedPlaysAloneOnItsOwnLines) {
    const Start alone = startOf(std::nullopt);
    const Start late = startOf(0.2);
    EXPECT_EQ(late.racesJoined, 0u);
    EXPECT_FALSE(late.noticeShown);
    EXPECT_EQ(late.firstLine, alone.firstLine);
    EXPECT_NE(late.firstLine, firstLineOfSeedZero);
    EXPECT_DOUBLE_EQ(late.lampsSeconds, alone.lampsSeconds);
}

// The first lines of three games in a row; with a race, the second game is
// the race's, joined at "Try again? (Y/N)".
std::vector<std::string> firstLinesOfThreeGames(bool raceForTheSecond) {
    testing::TempDirectory directory;
    sim::SimPc pc;
    pc.setClock(playDay, 10, 0, 0, 50);
    std::vector<std::string> lines;
    int results = 0;
    std::function<void(sim::SimPc&)> onLine = [&](sim::SimPc& p) {
        lines.push_back(trimmed(p.rowText(9, 1, 40)));
        p.typeAt(p.elapsedSeconds() + 0.1, "\x1b");
        p.when([&](const sim::SimPc& q) { return !freshLineShown(q); },
               [&](sim::SimPc& q) { q.when(freshLineShown, onLine); });
    };
    pc.when(freshLineShown, onLine);
    std::function<void(sim::SimPc&)> onResult = [&](sim::SimPc& p) {
        ++results;
        if (results == 1 && raceForTheSecond) p.openRace(4, 0, p.elapsedSeconds() + 3.0);
        p.typeAt(p.elapsedSeconds() + 0.2, results < 3 ? "y" : "n");
        p.when([](const sim::SimPc& q) { return !q.screenShows("Try again? (Y/N)"); },
               [&](sim::SimPc& q) { q.whenScreenShows("Try again? (Y/N)", onResult); });
    };
    pc.whenScreenShows("Try again? (Y/N)", onResult);
    pc.whenScreenShows("** KLACK RANKING **", " ", 0.5);
    EXPECT_EQ(runKlackk(pc, "-s bob"), 0) << pc.transcript();
    EXPECT_EQ(pc.racesJoined().size(), raceForTheSecond ? 1u : 0u);
    // The race's game alone is told to the race.
    EXPECT_EQ(pc.raceGamesTold().size(), raceForTheSecond ? 1u : 0u);
    return lines;
}

TEST(RaceWindowTest, TryAgainInAWindowJoinsAndTheNextGameDrawsOnFromTheProgramsOwnLines) {
    const std::vector<std::string> alone = firstLinesOfThreeGames(false);
    const std::vector<std::string> raced = firstLinesOfThreeGames(true);
    ASSERT_EQ(alone.size(), 3u);
    ASSERT_EQ(raced.size(), 3u);
    EXPECT_EQ(raced[0], alone[0]);
    EXPECT_EQ(raced[1], firstLineOfSeedZero) << "the race's lines";
    EXPECT_EQ(raced[2], alone[1]) << "after the race, the program's own lines go on where they were";
}

// A hang-up while the game waits for the race gives its member the last
// score back, as one in a game does.
TEST_F(RaceTest, AHangUpDuringTheWaitPutsTheLastScoreBack) {
    writeFile(memberFileName, recordBytes({testing::taro}));
    pc.openRace(9, 1, 20.0);
    signInAs("taro");
    pc.whenScreenShows("Waiting for the race", [](sim::SimPc& p) { p.signalAt(p.elapsedSeconds() + 1.0, SIGHUP); });

    EXPECT_EQ(runKlackk(pc, "-s"), 128 + SIGHUP) << pc.transcript();

    EXPECT_EQ(pc.racesJoined().size(), 1u);
    EXPECT_EQ(readFile(memberFileName), recordBytes({testing::taro}));
}

}  // namespace
}  // namespace klackk
