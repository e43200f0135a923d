// A whole game of the real program in a real terminal (tmux): sign in at the
// prompt, confirm, type a few keys, Escape, no more games, the ranking, a key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "members/member_record.h"
#include "tests/support/eventually.h"
#include "tests/support/game_runner.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// A tmux server of the test's own, with one 80 x 25 window.
class Tmux {
public:
    explicit Tmux(const std::string& command) : socket_("klackk-test-" + std::to_string(getpid())) {
        commandOutput(tmux() + " new-session -d -x 80 -y 25 " + quoted(command));
    }
    ~Tmux() { commandOutput(tmux() + " kill-server 2>/dev/null"); }

    std::vector<std::string> screen() const { return linesOf(commandOutput(tmux() + " capture-pane -p")); }
    bool shows(const std::string& text) const {
        for (const std::string& row : screen()) {
            if (row.find(text) != std::string::npos) return true;
        }
        return false;
    }
    bool waitFor(const std::string& text, double seconds = 20) const {
        // Each look runs tmux.
        return eventually([&] { return shows(text); }, seconds, sleeping(std::chrono::milliseconds(50)));
    }
    void keys(const std::string& literal) const { commandOutput(tmux() + " send-keys -l " + quoted(literal)); }
    void key(const std::string& name) const { commandOutput(tmux() + " send-keys " + name); }

private:
    // tmux and the game in a UTF-8 locale, whatever the test runs in, and never
    // inside a tmux the test itself may run in.
    std::string tmux() const { return "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f /dev/null"; }
    static std::string quoted(const std::string& text) {
        std::string q = "'";
        for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    std::string socket_;
};

bool waitForFile(const std::filesystem::path& file, double seconds = 20) {
    return eventually([&] { return std::filesystem::exists(file) && !readFile(file).empty(); }, seconds);
}

TEST(TerminalGame, APlayerSignsInPlaysAndSeesTheRanking) {
    if (commandOutput("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    TempDirectory directory;
    const std::string dir = directory.path().string();
    Tmux tmux("cd " + dir + " && stty -g > modes.before && " + program +
              "; echo $? > status; stty -g > modes.after; sleep 30");

    ASSERT_TRUE(tmux.waitFor("Your Name?"));
    tmux.keys("bob");
    tmux.key("Enter");
    ASSERT_TRUE(tmux.waitFor("OK? (Yes/No/Quit)"));
    EXPECT_TRUE(tmux.shows("BOB      : New Entry"));
    tmux.keys("y");
    ASSERT_TRUE(tmux.waitFor("GO !!!!"));
    ASSERT_TRUE(tmux.waitFor("\u2584")) << "the marker under the first character";
    const std::string line = tmux.screen()[8];
    ASSERT_GE(line.size(), 24u);
    tmux.keys(line.substr(0, 3));
    ASSERT_TRUE(tmux.waitFor("H:  3 M: 0"));
    tmux.keys("#");
    ASSERT_TRUE(tmux.waitFor("H:  3 M: 1"));
    tmux.key("Escape");
    ASSERT_TRUE(tmux.waitFor("GAME OVER !  SCORE:  2 MISS-RATE:25.0%"));
    ASSERT_TRUE(tmux.waitFor("Try again? (Y/N)"));
    tmux.keys("n");
    ASSERT_TRUE(tmux.waitFor("** KLACK RANKING **"));
    EXPECT_TRUE(tmux.shows(" 1    2.00  BOB        2.00    2  25.00%"));
    tmux.keys(" ");
    ASSERT_TRUE(waitForFile(directory.path() / "modes.after"));

    EXPECT_EQ(readFile(directory.path() / "status"), "0\n");
    EXPECT_EQ(readFile(directory.path() / "modes.after"), readFile(directory.path() / "modes.before"));
    const std::vector<MemberRecord> records = parseRecords(readFile(directory.path() / "klackk.mem"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name.view(), "BOB     ");
    EXPECT_EQ(records[0].games.get(), 1);
    EXPECT_EQ(records[0].totalHits.get(), 3);
    EXPECT_EQ(records[0].totalMisses.get(), 1);
    const std::string report = readFile(directory.path() / "klackk.rnk");
    EXPECT_EQ(report.rfind("******* KLACKK ver 1.0  / RANKING: ", 0), 0u) << report;
    EXPECT_NE(report.find("\r\n 1    2.00  BOB       Cadet                2.00      2   25.00%\r\n"), std::string::npos)
        << report;
}

}  // namespace
}  // namespace klackk::testing
