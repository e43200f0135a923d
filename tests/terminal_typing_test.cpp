// Keys as a player's terminal sends them to the real program: a key held
// with Alt, and a burst faster than the game reads.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/watched_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// A key held with Alt comes as Escape and the key in one write; it is not Escape.
TEST(AltKeys, AltNAtTheConfirmationIsJudgedByItsSecondCodeAndAsksAgain) {
    TempDirectory directory;
    PtySession session(program, {.arguments = {}, .workingDirectory = directory.path().string()});
    ASSERT_TRUE(session.waitForText("Your Name?", 20)) << session.plainOutput();
    session.send("bob\r");
    ASSERT_TRUE(session.waitForText("OK? (Yes/No/Quit)", 20)) << session.plainOutput();
    const std::size_t beforeAlt = session.output().size();
    WatchedScreen watched(session, 25, 80);
    session.send("\x1bn");  // 0 and 49, which is 1: not yes, so back to the title and its prompt
    ASSERT_TRUE(watched.waitFor(asksForAName)) << watched.picture();
    session.send("alice\r");
    ASSERT_TRUE(session.waitForText("ALICE", 20, beforeAlt)) << session.plainOutput();
    ASSERT_TRUE(session.waitForText("OK? (Yes/No/Quit)", 20, beforeAlt)) << session.plainOutput();
    EXPECT_FALSE(session.waitForExit(0)) << "Alt with n is no Escape";
    session.send("\x1b");  // Escape alone still quits
    const std::optional<int> status = session.waitForExit(20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(AltKeys, AltLetterInAGameIsAWrongKeyNotTheEnd) {
    TempDirectory directory;
    PtySession session(program, {.arguments = {"-s", "bob"}, .workingDirectory = directory.path().string()});
    ASSERT_TRUE(session.waitForText("GO !!!!", 30)) << session.plainOutput();
    // The marker under the first character: the game has begun.
    ASSERT_TRUE(session.waitForText("\u2584", 20, session.output().size())) << session.plainOutput();
    WatchedScreen watched(session, 25, 80);
    session.send("\x1bn");
    // Counted a miss in the header before the Escape that ends the game.
    ASSERT_TRUE(watched.waitFor([](const VtermScreen& screen) { return screen.text(0).find("M: 1") != std::string::npos; }))
        << watched.picture();
    session.send("\x1b");
    ASSERT_TRUE(session.waitForText("GAME OVER !  SCORE:", 20)) << session.plainOutput();
    EXPECT_TRUE(session.waitForText("MISS-RATE:100.0%", 1)) << session.plainOutput();
}

// Keys typed faster than the game reads them wait in the PC's type-ahead
// buffer of 15 keys: the first 34 keys of the line in one burst score 15,
// and the rest are dropped.
TEST(TypeAhead, ABurstOfKeysKeepsTheFifteenTheBufferHolds) {
    TempDirectory directory;
    PtySession session(program, {.arguments = {"-s", "bob"}, .workingDirectory = directory.path().string()});
    WatchedScreen watched(session, 25, 80);
    std::string line;
    ASSERT_TRUE(watched.waitFor([&](const VtermScreen& screen) {
        // The marker under the line's first character, which the game draws
        // after the whole line and once the start signal's keys are thrown
        // away: the game reads keys now. (A word of the line may hold "GO".)
        if (screen.text(9).rfind("\u2584", 0) != 0) return false;
        line = screen.text(8).substr(0, 40);
        return true;
    })) << watched.picture();
    session.send(line.substr(0, 34));
    const auto header = [](const std::string& counts) {
        return [counts](const VtermScreen& screen) { return screen.text(0).find(counts) != std::string::npos; };
    };
    ASSERT_TRUE(watched.waitFor(header("H: 15 M: 0"))) << watched.picture();
    session.send("\x1b");
    ASSERT_TRUE(watched.waitFor([](const VtermScreen& screen) {
        for (int row = 0; row < screen.rows(); ++row) {
            if (screen.text(row).find("Try again? (Y/N)") != std::string::npos) return true;
        }
        return false;
    })) << watched.picture();
    EXPECT_TRUE(header("H: 15 M: 0")(watched.now())) << watched.picture();
    kill(session.pid(), SIGTERM);
    EXPECT_TRUE(session.waitForExit(20));
}

}  // namespace
}  // namespace klackk::testing
