// The real program in a pseudo-terminal hands the terminal back as it was on
// every way out: a quit, a termination, a runtime error whose message
// follows the restore.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/watched_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// A member file of one record and a stray byte: the lookup's second read comes up short.
std::string memberFileWithStrayByte() {
    std::string record(42, '\0');
    record.replace(0, 9, "\x08" "ALICE   ");
    return record + 'x';
}

class TerminalGivenBack : public ::testing::Test {
protected:
    // Starts the program and waits until it has taken the display over.
    PtySession& start(std::vector<std::string> arguments) {
        session_.emplace(program, PtyOptions{.arguments = std::move(arguments),
                                             .workingDirectory = directory_.path().string()});
        EXPECT_FALSE(session_->modesAtStart().empty());
        return *session_;
    }

    int finish() {
        const std::optional<int> status = session_->waitForExit(20);
        EXPECT_TRUE(status) << session_->plainOutput();
        EXPECT_EQ(session_->terminalModes(), session_->modesAtStart());
        const std::string& output = session_->output();
        const std::size_t entered = output.rfind(enterAlternateScreen);
        EXPECT_NE(entered, std::string::npos);
        EXPECT_NE(output.find(leaveAlternateScreen, entered), std::string::npos);
        // As the player's terminal shows it: the cursor shown, the shell's screen back.
        VtermScreen screen(25, 80);
        screen.feed(asXtermShowsIt(output));
        EXPECT_TRUE(screen.cursorVisible());
        EXPECT_FALSE(screen.alternateScreen());
        return status.value_or(-1);
    }

    // Whether the text comes after the program left the alternate screen and
    // after the last escape sequence of the restore, so the user sees it.
    bool followsTheRestore(std::string_view text) const {
        const std::string& output = session_->output();
        const std::size_t at = output.rfind(text);
        const std::size_t left = output.rfind(leaveAlternateScreen);
        return at != std::string::npos && left != std::string::npos && at > left && output.rfind('\x1b') < at;
    }

    TempDirectory directory_;
    std::optional<PtySession> session_;
};

TEST_F(TerminalGivenBack, AfterQuittingAtTheConfirmation) {
    PtySession& session = start({});
    ASSERT_TRUE(session.waitForText("Your Name?", 20)) << session.plainOutput();
    session.send("bob\r");
    ASSERT_TRUE(session.waitForText("OK? (Yes/No/Quit)", 20)) << session.plainOutput();
    session.send("q");
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TerminalGivenBack, AfterTermination) {
    PtySession& session = start({"-s", "bob"});
    ASSERT_TRUE(session.waitForText("BOB", 20)) << session.plainOutput();
    kill(session.pid(), SIGTERM);
    const int status = finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(TerminalGivenBack, AfterARuntimeErrorWhoseMessageFollowsTheRestore) {
    writeFile(directory_.path() / "klackk.mem", memberFileWithStrayByte());
    start({"-s", "bob"});
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 100);
    EXPECT_TRUE(followsTheRestore("Runtime error 100 at ")) << session_->plainOutput();
}

TEST_F(TerminalGivenBack, AfterDeniedAccessToTheMemberFile) {
    // Refused even for the superuser: a file without write permission is read-only, as DOS has it.
    writeFile(directory_.path() / "klackk.mem", "");
    chmod((directory_.path() / "klackk.mem").c_str(), 0444);
    start({"-s", "bob"});
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_TRUE(followsTheRestore("Runtime error 005 at ")) << session_->plainOutput();
}

// The real program ends without unwinding: the half-written text must go all the same.
TEST_F(TerminalGivenBack, AfterAnExportStoppedByAPartialRecordWithTheOldTextKept) {
    const std::string oldText = "OLD     2000- 1- 1 1 2 3 4  5.0000000000E+00 6 7\r\n";
    writeFile(directory_.path() / "klackk.mem", memberFileWithStrayByte());
    writeFile(directory_.path() / "klackk.tmp", oldText);
    start({"-s", "dumptxt"});
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 100);
    EXPECT_TRUE(followsTheRestore("Runtime error 100 at ")) << session_->plainOutput();
    EXPECT_EQ(readFile(directory_.path() / "klackk.tmp"), oldText);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"klackk.mem", "klackk.tmp"}));
}

}  // namespace
}  // namespace klackk::testing
