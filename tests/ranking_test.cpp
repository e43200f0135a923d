// The ranking: the sort, the rank numbers, the screen rows, the report
// klackk.rnk and the refusal above 64 members.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "members/member_file.h"
#include "members/ranking.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/build_abilities.h"
#include "tests/support/file_faults.h"
#include "tests/support/game_runner.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

using testing::memberRecord;
using testing::readFile;
using testing::recordBytes;
using testing::writeFile;

// A member with the given recent average and otherwise plain figures.
MemberRecord withRecent(std::string_view name, double recent) {
    // Only the name and the recent average differ between these members. Recent average is the
    // figure the ranking sorts by, so a test sets the order through it alone and the other columns
    // stay the same.
    return memberRecord(name, "2000- 1- 1", 2, 300, 20, 150, recent, 150, 130);
}

// Blank-filled to the 8 characters of a stored name, so that it equals columns 13 to 20 of a row:
// 5 gives "M5" and six blanks. The player's own name has to be filled in the same way to match its
// record.
std::string numbered(int n) {
    std::string name = "M" + std::to_string(n);
    name.resize(8, ' ');
    return name;
}

using testing::directoryEntries;
using testing::FileSizeLimit;

// Runs showRanking alone, without sign-in or a game: rank() sets up the file and the globals that
// those would have left, and the tests then read the screen from the snapshot and the report from
// the directory.
class RankingTest : public ::testing::Test {
protected:
    // A fixed clock with one-digit month, day, hour, minute and second, so that the date in both
    // headings can be compared exactly, blank-filled as " 9: 5: 7".
    void SetUp() override { pc.setClock(DosDate{1995, 3, 5}, 9, 5, 7); }

    // The ranking at the end of a program run by this player; a key ends it.
    int rank(std::string_view player, const std::vector<MemberRecord>& members) {
        // The file and both globals have to be in place before the run. A player who is not among
        // the members, such as "NOBODY", gives a ranking with no row highlighted.
        writeFile(memberFileName, recordBytes(members));
        currentMember.name = ShortString<8>(player);
        memberCount = static_cast<std::int16_t>(members.size());
        pc.typeAt(pc.elapsedSeconds() + 1.0, "x");  // after waitKey's flush
        testing::captureWhenShown(pc, "Miss%", shot);
        return pc.run([] {
            setVideoMode(monochromeTextMode);
            // The argument is the video mode to go back to when the ranking ends. It differs from
            // the mode set just before, so a test can tell that it was restored.
            showRanking(3);
        });
    }
    // A screen row, or its attributes, as the ranking waited for the key.
    std::string row(int r, int from = 1, int to = 80) const { return shot.text(r, from, to); }
    // One letter for each cell: 'B' for the player's own row, '.' for the other members' rows, 'R'
    // for the heading.
    std::string attributes(int r, int from = 1, int to = 80) const { return shot.attrs(r, from, to); }
    std::string report() { return readFile(rankingFileName); }
    // Four lines come before the first member: title, blank, column heads, blank. So position p is
    // at index p + 3, and n members give n + 4 lines.
    std::vector<std::string> reportLines() {
        std::vector<std::string> lines;
        const std::string text = report();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            // Text after the last line end is not counted, so a report whose last line lacks its
            // CR LF comes out one line short.
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    // Declared before the PC, so the directory exists before it and is removed after it.
    testing::TempDirectory dir;
    sim::SimPc pc;
    testing::Snapshot shot;
};

TEST_F(RankingTest, EqualAveragesShareTheirRankAndKeepTheirFileOrder) {
    // The other columns follow from these figures. ALPHA has 2100 hits, 100 misses and 10 games:
    // the average is (2100 - 100) / 10 = 200.00 and the miss rate 100 / 2200 = 4.55%.
    const std::vector<MemberRecord> members = {
        memberRecord("DELTA   ", "2000- 1- 1", 1, 150, 0, 150, 150.0, 150, 0),
        memberRecord("BRAVO   ", "2000- 1- 1", 4, 800, 80, 190, 180.0, 180, 170),
        memberRecord("ALPHA   ", "2000- 1- 1", 10, 2100, 100, 230, 200.0, 200, 200),
        memberRecord("CHARLIE ", "2000- 1- 1", 2, 400, 40, 185, 180.0, 185, 175),
    };
    ASSERT_EQ(rank("BRAVO   ", members), 0);

    // The ranking is 40 columns wide; column 41 is read as well to show that nothing runs past it.
    EXPECT_EQ(row(1, 1, 41), "** KLACK RANKING ** /1995- 3- 5  9: 5: 7 ");
    EXPECT_EQ(attributes(1, 1, 40), std::string(40, 'R'));
    EXPECT_EQ(row(2, 1, 40), "    Recent  Name    Average Best   Miss%");
    EXPECT_EQ(row(3, 1, 41), " 1  200.00  ALPHA    200.00  230   4.55% ");
    EXPECT_EQ(row(4, 1, 41), " 2  180.00  BRAVO    180.00  190   9.09% ");
    EXPECT_EQ(row(5, 1, 41), " 2  180.00  CHARLIE  180.00  185   9.09% ");
    // Two members share rank 2, so the next one takes its position, 4, and not 3.
    EXPECT_EQ(row(6, 1, 41), " 4  150.00  DELTA    150.00  150   0.00% ");
    EXPECT_EQ(row(7), std::string(80, ' '));
    EXPECT_EQ(attributes(3, 1, 40), std::string(40, '.'));
    EXPECT_EQ(attributes(4, 1, 40), std::string(40, 'B')) << "the player's row blinks";
    EXPECT_EQ(pc.videoMode(), 3) << "left through the saved mode";

    EXPECT_EQ(report(),
              "******* KLACKK ver 1.0  / RANKING: 1995- 3- 5  9: 5: 7 ********\r\n"
              "\r\n"
              "    Recent  Name      Rank              Average   Best    Miss%\r\n"
              "\r\n"
              " 1  200.00  ALPHA     Commodore          200.00    230    4.55%\r\n"
              " 2  180.00  BRAVO     Wing Commander     180.00    190    9.09%\r\n"
              " 2  180.00  CHARLIE   Wing Commander     180.00    185    9.09%\r\n"
              " 4  150.00  DELTA     Lieutenant         150.00    150    0.00%\r\n");
}

TEST_F(RankingTest, OneMemberIsOneRowAndOneReportLine) {
    ASSERT_EQ(rank("SOLO    ", {withRecent("SOLO    ", 50.0)}), 0);
    EXPECT_EQ(row(3, 1, 12), " 1   50.00  ");
    EXPECT_EQ(row(4), std::string(80, ' '));
    EXPECT_EQ(reportLines().size(), 5u);
}

// `cat klackk.rnk` must not run a name's escape sequences on the reader's terminal.
TEST_F(RankingTest, ControlBytesOfANameAreQuestionMarksInTheReportOnly) {
    // Eight bytes, four of them control bytes: 1B, 7F, 01 and 1F. The "[2J" after the escape is
    // printable and stays as it is in the report.
    const std::string name("E\x1b[2J\x7f\x01\x1f", 8);
    const MemberRecord odd = withRecent(name, 50.0);
    ASSERT_EQ(rank("SOLO    ", {odd}), 0);
    ASSERT_EQ(reportLines().size(), 5u);
    EXPECT_EQ(reportLines()[4].substr(12, 8), "E?[2J???");
    EXPECT_EQ(row(3, 13, 20), name) << "the screen shows the code page's glyphs";
    EXPECT_EQ(readFile(memberFileName), recordBytes({odd})) << "the member file keeps the bytes";
}

TEST_F(RankingTest, ThePlayerFarDownIsShownOnRowFifteen) {
    std::vector<MemberRecord> thirty;
    // Averages fall from 299 to 270, so member n stands at position n.
    for (int n = 1; n <= 30; ++n) thirty.push_back(withRecent(numbered(n), 300.0 - n));

    ASSERT_EQ(rank(numbered(5), thirty), 0);
    EXPECT_EQ(row(7, 1, 20), " 5  295.00  M5      ");
    EXPECT_EQ(attributes(7, 1, 40), std::string(40, 'B'));
    // Position 5 is among the first twelve, which fill rows 3 to 14, so row 15 is not needed and
    // stays blank.
    EXPECT_EQ(row(15), std::string(80, ' '));

    ASSERT_EQ(rank(numbered(20), thirty), 0);
    for (int p = 1; p <= 12; ++p) {
        EXPECT_EQ(row(p + 2, 13, 20), numbered(p)) << "row " << p + 2;
        EXPECT_EQ(attributes(p + 2, 1, 40), std::string(40, '.')) << "row " << p + 2;
    }
    EXPECT_EQ(row(15, 1, 20), "20  280.00  M20     ");
    EXPECT_EQ(attributes(15, 1, 40), std::string(40, 'B'));
    EXPECT_EQ(reportLines().size(), 34u) << "the report holds every member";
}

TEST_F(RankingTest, AveragesBelowOneAndBelowZeroSortBySign) {
    // HALF, QUARTER, ZERO and MINUSH would all be 0 as whole numbers; only a comparison of the
    // full values, sign included, puts them in order.
    const std::vector<MemberRecord> members = {withRecent("MINUS3  ", -3.0), withRecent("HALF    ", 0.5),
                                               withRecent("MINUSH  ", -0.5), withRecent("ZERO    ", 0.0),
                                               withRecent("TWO     ", 2.0),  withRecent("QUARTER ", 0.25)};
    ASSERT_EQ(rank("NOBODY  ", members), 0);
    const char* expected[] = {" 1    2.00  TWO     ", " 2    0.50  HALF    ", " 3    0.25  QUARTER ",
                              " 4    0.00  ZERO    ", " 5   -0.50  MINUSH  ", " 6   -3.00  MINUS3  "};
    const std::vector<std::string> lines = reportLines();
    ASSERT_EQ(lines.size(), 10u);
    for (int p = 1; p <= 6; ++p) {
        EXPECT_EQ(row(p + 2, 1, 20), expected[p - 1]) << "position " << p;
        EXPECT_EQ(lines[static_cast<std::size_t>(p + 3)].substr(0, 20), expected[p - 1]) << "position " << p;
    }
}

TEST_F(RankingTest, EveryCopyOfThePlayersNameIsHighlightedAndAShortNameNever) {
    // The player's name at positions 2, 13 and 14; "ME", a stored name of two
    // letters, at position 4: it is not the player's "ME      ".
    std::vector<MemberRecord> members;
    // The averages fall with p, so the file order is already the ranking's order and p is the
    // position.
    for (int p = 1; p <= 15; ++p) {
        const std::string name = p == 2 || p == 13 || p == 14 ? "ME      " : p == 4 ? "ME" : numbered(p);
        members.push_back(withRecent(name, 100.0 - p));
    }
    ASSERT_EQ(rank("ME      ", members), 0);
    for (int p = 1; p <= 12; ++p) {
        EXPECT_EQ(attributes(p + 2, 1, 40), std::string(40, p == 2 ? 'B' : '.')) << "position " << p;
    }
    EXPECT_EQ(row(4, 1, 20), " 2   98.00  ME      ");
    EXPECT_EQ(row(6, 1, 20), " 4   96.00  ME      ") << "the short name blank-filled on the screen";
    // Positions 13 and 14 both lie past the twelve rows, and there is one row for them: the later
    // copy, 14, is the one shown. The report still lists 13.
    EXPECT_EQ(row(15, 1, 20), "14   86.00  ME      ") << "the last copy past position 12";
    EXPECT_EQ(attributes(15, 1, 40), std::string(40, 'B'));
    EXPECT_EQ(row(16), std::string(80, ' '));
    const std::vector<std::string> lines = reportLines();
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[7].substr(0, 20), " 4   96.00  ME      ");
    EXPECT_EQ(lines[16].substr(0, 20), "13   87.00  ME      ");
}

TEST_F(RankingTest, SixtyFourAreRankedAndSixtyFiveRefusedWithTheOldReportKept) {
    std::vector<MemberRecord> members;
    // The averages rise with n, so the file is in exactly the reverse of the ranking's order.
    for (int n = 1; n <= 64; ++n) members.push_back(withRecent(numbered(n), n));
    ASSERT_EQ(rank("NOBODY  ", members), 0);
    const std::vector<std::string> lines = reportLines();
    ASSERT_EQ(lines.size(), 68u);
    EXPECT_EQ(lines[4].substr(0, 20), " 1   64.00  M64     ");
    EXPECT_EQ(lines[67].substr(0, 20), "64    1.00  M1      ");

    const std::string oldReport = report();
    members.push_back(withRecent(numbered(65), 65));
    // Set up by hand instead of through rank(), because this run needs text on the screen before
    // the ranking starts.
    writeFile(memberFileName, recordBytes(members));
    pc.typeAt(pc.elapsedSeconds() + 1.0, "x");
    const int status = pc.run([] {
        setVideoMode(monochromeTextMode);
        setColour(15);
        gotoXY(1, 10);
        putText("the last result screen");
        showRanking(3);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(report(), oldReport);
    EXPECT_NE(pc.transcript().find("Too many members to make ranking, m(..)m\r\n"), std::string::npos);
    // The exact set of names also shows that the refusal leaves no temporary file behind.
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName, rankingFileName}));
}

TEST_F(RankingTest, TheRefusalIsWrittenOverTheLastScreenKeepingItsAttributes) {
    std::vector<MemberRecord> members;
    for (int n = 1; n <= 65; ++n) members.push_back(withRecent(numbered(n), n));
    writeFile(memberFileName, recordBytes(members));
    pc.typeAt(1.0, "x");
    std::string row10;
    std::string attributes10;
    // Read while the message is on the screen, before the run ends.
    pc.whenScreenShows("m(..)m", [&](sim::SimPc& p) {
        row10 = p.rowText(10, 1, 42);
        attributes10 = p.rowAttributes(10, 1, 42);
    });
    ASSERT_EQ(pc.run([] {
        setVideoMode(monochromeTextMode);
        setColour(15);
        gotoXY(1, 10);
        putText("the last result screen");
        showRanking(3);
    }), 1);
    EXPECT_EQ(row10, "Too many members to make ranking, m(..)m  ");
    // The old text is 22 characters long and the message 40. The message's cells from column 23 on
    // keep the plain attribute they had, so only characters were written.
    EXPECT_EQ(attributes10, std::string(22, 'R') + std::string(20, '.'));
    EXPECT_FALSE(std::filesystem::exists(rankingFileName));
}

TEST_F(RankingTest, TheMembersAreCountedWhenTheRankingStarts) {
    const std::vector<MemberRecord> five = {withRecent("A       ", 1), withRecent("B       ", 2), withRecent("C       ", 3),
                                            withRecent("D       ", 4), withRecent("E       ", 5)};
    writeFile(memberFileName, recordBytes(five));
    currentMember.name = ShortString<8>("A       ");
    memberCount = 2;  // as sign-in counted before three others joined
    pc.typeAt(1.0, "x");
    ASSERT_EQ(pc.run([] { showRanking(3); }), 0);
    // Five members and the four heading lines: the stale count of 2 did not limit the table.
    EXPECT_EQ(reportLines().size(), 9u);
    EXPECT_EQ(memberCount, 5);
}

TEST_F(RankingTest, NoMemoryForTheTableIsRuntimeError203) {
    // One byte less than 64 records of 42 bytes, 2688. A single member is enough to fail, so the
    // table is taken at full size whatever the number of members.
    pc.setHeapLimit(2687);
    EXPECT_EQ(rank("A       ", {withRecent("A       ", 1)}), 203);
    EXPECT_EQ(pc.transcript().rfind("Runtime error 203 at ", 0), 0u);
    // The table is taken before the report is made, so the failure leaves none.
    EXPECT_FALSE(std::filesystem::exists(rankingFileName));

    pc.setHeapLimit(2688);
    EXPECT_EQ(rank("A       ", {withRecent("A       ", 1)}), 0);
}

TEST_F(RankingTest, WideValuesPushTheRestOfTheRowAndTitlesFillSixteen) {
    ASSERT_EQ(rank("NOBODY  ", {memberRecord("BIG     ", "2000- 1- 1", 1, 1500, 0, 1500, 1000.0, 1500, 0),
                                memberRecord("SMALL   ", "2000- 1- 1", 1, 50, 0, 50, 50.0, 50, 0)}),
              0);
    // Both averages are one character wider than their six columns, so the row ends at column 42
    // instead of 40.
    EXPECT_EQ(row(3, 1, 42), " 1  1000.00  BIG      1500.00 1500   0.00%");
    const std::vector<std::string> lines = reportLines();
    // "Marshal of KLACK" is exactly 16 characters and leaves only the gap before the average.
    EXPECT_EQ(lines[4], " 1  1000.00  BIG       Marshal of KLACK  1500.00   1500    0.00%");
    EXPECT_EQ(lines[5], " 2   50.00  SMALL     Cadet               50.00     50    0.00%");
}

TEST_F(RankingTest, TheReportIsWholeOrAbsent) {
    const std::vector<MemberRecord> members = {withRecent("A       ", 1), withRecent("B       ", 2)};
    writeFile("victim", "not to be touched");
    std::filesystem::create_symlink("victim", rankingFileName);
    ASSERT_EQ(rank("A       ", members), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(rankingFileName)) << "a planted link is replaced, not followed";
    EXPECT_EQ(reportLines().size(), 6u);
    EXPECT_EQ(readFile("victim"), "not to be touched");

    // Placed after the link's checks, so those run on every build and only the rest is skipped.
    KLACKK_SKIP_WITHOUT(testing::fileSizeLimits);
    const std::string whole = report();
    int status = 0;
    {
        // The two-member file that rank() writes under this limit is 84 bytes and fits. The
        // report's heading lines alone take more than 100, so it is the report that fails. The
        // block ends the limit before the checks.
        const FileSizeLimit limit(100);
        status = rank("A       ", members);
    }
    EXPECT_EQ(status, 101);
    EXPECT_EQ(report(), whole);
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName, rankingFileName, "victim"}))
        << "no half-written report beside it";
}

}  // namespace
}  // namespace klackk
