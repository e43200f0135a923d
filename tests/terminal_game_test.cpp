// A whole game of the real program in a real terminal (tmux): sign in at the
// prompt, confirm, type a few keys, Escape, no more games, the ranking, a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "members/member_record.h"
#include "tests/support/eventually.h"
#include "tests/support/game_runner.h"
#include "tests/support/temp_directory.h"
#include "tests/support/tmux_window.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// Asks for content as well as existence, because a shell redirection creates its file empty before
// the command writes to it.
bool waitForFile(const std::filesystem::path& file, double seconds = 20) {
    return eventually([&] { return std::filesystem::exists(file) && !readFile(file).empty(); }, seconds);
}

TEST(TerminalGame, APlayerSignsInPlaysAndSeesTheRanking) {
    if (!TmuxWindow::installed()) GTEST_SKIP() << "tmux is not installed";
    TempDirectory directory;
    const std::string dir = directory.path().string();
    // The shell records the terminal modes before and after the program, and its exit status in
    // between. modes.after is written last, so once it has content the status file is complete
    // too. The sleep keeps the shell, and with it the window, from ending straight after the
    // program.
    TmuxWindow tmux("cd " + dir + " && stty -g > modes.before && " + program +
                    "; echo $? > status; stty -g > modes.after; sleep 30");

    ASSERT_TRUE(tmux.waitFor("Your Name?"));
    tmux.type("bob");
    tmux.press("Enter");
    ASSERT_TRUE(tmux.waitFor("OK? (Yes/No/Quit)"));
    EXPECT_TRUE(tmux.shows("BOB      : New Entry"));
    tmux.type("y");
    ASSERT_TRUE(tmux.waitFor("GO !!!!"));
    ASSERT_TRUE(tmux.waitFor("\u2584")) << "the marker under the first character";
    // The text to type is read off the screen, from the ninth row, so the test needs no knowledge
    // of which line the game chose.
    const std::string line = tmux.rows()[8];
    ASSERT_GE(line.size(), 24u);
    tmux.type(line.substr(0, 3));
    ASSERT_TRUE(tmux.waitFor("H:  3 M: 0"));
    // One wrong key after three right ones: 1 miss in 4 keys gives the 25.0% expected below, and
    // the score of 2 goes with H 3 and M 1.
    tmux.type("#");
    ASSERT_TRUE(tmux.waitFor("H:  3 M: 1"));
    tmux.press("Escape");
    ASSERT_TRUE(tmux.waitFor("GAME OVER !  SCORE:  2 MISS-RATE:25.0%"));
    ASSERT_TRUE(tmux.waitFor("Try again? (Y/N)"));
    tmux.type("n");
    ASSERT_TRUE(tmux.waitFor("** KLACK RANKING **"));
    EXPECT_TRUE(tmux.shows(" 1    2.00  BOB        2.00    2  25.00%"));
    tmux.type(" ");
    ASSERT_TRUE(waitForFile(directory.path() / "modes.after"));

    EXPECT_EQ(readFile(directory.path() / "status"), "0\n");
    EXPECT_EQ(readFile(directory.path() / "modes.after"), readFile(directory.path() / "modes.before"));
    const std::vector<MemberRecord> records = parseRecords(readFile(directory.path() / "klackk.mem"));
    ASSERT_EQ(records.size(), 1u);
    // The stored name is in capitals and filled up with blanks to eight characters.
    EXPECT_EQ(records[0].name.view(), "BOB     ");
    EXPECT_EQ(records[0].games.get(), 1);
    EXPECT_EQ(records[0].totalHits.get(), 3);
    EXPECT_EQ(records[0].totalMisses.get(), 1);
    const std::string report = readFile(directory.path() / "klackk.rnk");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // report begins.
    EXPECT_EQ(report.rfind("******* KLACKK ver 1.0  / RANKING: ", 0), 0u) << report;
    EXPECT_NE(report.find("\r\n 1    2.00  BOB       Cadet                2.00      2   25.00%\r\n"), std::string::npos)
        << report;
}

}  // namespace
}  // namespace klackk::testing
