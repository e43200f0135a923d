// The real program in a pseudo-terminal that reads slowly, its output left
// non-blocking by another program: no refresh is lost.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/watched_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// Standard output left non-blocking by another program, and a terminal that
// reads slowly: each refresh arrives whole. While the terminal reads nothing
// the window changes its size back and forth, far more redraws than the
// terminal holds, and a name is typed; once the terminal reads again, the
// screen shows the title and the name typed.
TEST(SlowTerminal, ANonBlockingOutputLosesNoRefresh) {
    TempDirectory directory;
    PtySession session(program,
                       {.arguments = {}, .workingDirectory = directory.path().string(), .nonBlockingOutput = true});
    ASSERT_TRUE(session.waitForText("Your Name?", 20)) << session.plainOutput();
    VtermScreen title(25, 80);
    title.feed(session.output());
    int promptRow = 0;
    while (promptRow < 25 && title.text(promptRow).find("Your Name?") == std::string::npos) ++promptRow;
    ASSERT_LT(promptRow, 25);
    WatchedScreen watched(session, 25, 80);
    watched.now();
    for (int n = 0; n < 400; ++n) {
        session.resize(n % 2 == 0 ? 24 : 25, 80);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session.resize(25, 80);
    session.send("bob");
    // Time for the program to draw the name, were it dropping what the terminal cannot take.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) {
        for (int row = 0; row < 25; ++row) {
            if (row == promptRow) {
                if (screen.text(row).find("Your Name? bob ") == std::string::npos) return false;
                continue;
            }
            for (int column = 0; column < 80; ++column) {
                if (screen.cell(row, column) != title.cell(row, column)) return false;
            }
        }
        return true;
    })) << watched.picture();
    kill(session.pid(), SIGTERM);
    const std::optional<int> status = session.waitForExit(20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(session.terminalModes(), session.modesAtStart());
}

}  // namespace
}  // namespace klackk::testing
