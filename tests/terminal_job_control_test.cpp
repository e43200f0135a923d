// The real program started by a shell with job control: stopped and
// continued, in the foreground and in the background.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/watched_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// Started as a shell with job control starts a command: stopped and
// continued from outside, or started in the background and brought to the
// foreground. Whenever the program is stopped the terminal is the shell's;
// when it goes on it takes the terminal over again and draws it whole.
class JobControl : public ::testing::Test {
protected:
    PtySession& start(PtyStart how, std::vector<int> blockedSignals = {}) {
        session_.emplace(program, PtyOptions{.arguments = {},
                                             .workingDirectory = directory_.path().string(),
                                             .start = how,
                                             .blockedSignals = std::move(blockedSignals)});
        return *session_;
    }

    // Signs bob in at the prompt, up to the confirmation.
    void signInUpToTheConfirmation() {
        ASSERT_TRUE(session_->waitForText("Your Name?", 20)) << session_->plainOutput();
        session_->send("bob\r");
        ASSERT_TRUE(session_->waitForText("OK? (Yes/No/Quit)", 20)) << session_->plainOutput();
    }

    bool terminalHas(std::string_view setting) const {
        const std::string settings = session_->terminalSettings();
        std::istringstream words(settings);
        for (std::string word; words >> word;) {
            if (word == setting || word == std::string(setting) + ';') return true;
        }
        return false;
    }

    // After a continue: the screen drawn whole on the alternate screen
    // again, the terminal raw, and a key reaching the game at once: q quits
    // at the confirmation.
    void expectTakenAgainAndQuit(std::size_t since) {
        EXPECT_TRUE(session_->waitForText("OK? (Yes/No/Quit)", 20, since)) << session_->plainOutput();
        EXPECT_TRUE(session_->waitForText("Hey! Welcome to the KLACK-OLYMPIC !!", 1, since));
        EXPECT_TRUE(session_->waitForText(": New Entry", 1, since));
        EXPECT_TRUE(terminalHas("-icanon"));
        EXPECT_TRUE(terminalHas("-echo"));
        EXPECT_TRUE(terminalHas("-isig"));
        session_->send("q");
        const std::optional<int> status = session_->waitForExit(20);
        ASSERT_TRUE(status) << session_->plainOutput();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_EQ(session_->terminalModes(), session_->modesAtStart());
        // Taken over once only.
        EXPECT_EQ(occurrences(session_->output().substr(since), enterAlternateScreen), 1);
    }

    // A stop the program cannot catch (SIGSTOP), the shell's own modes put
    // back for its prompt, then fg: the program makes the terminal right again.
    void stopUncaughtAndBringForward() {
        kill(session_->pid(), SIGSTOP);
        ASSERT_TRUE(session_->waitUntilStopped(20));
        session_->setTerminalModes(session_->modesAtStart());
        const std::size_t beforeContinue = session_->output().size();
        session_->bringToForeground();
        expectTakenAgainAndQuit(beforeContinue);
    }

    static int occurrences(std::string_view text, std::string_view part) {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    TempDirectory directory_;
    std::optional<PtySession> session_;
};

TEST_F(JobControl, AStopFromOutsideGivesTheTerminalBackTillTheContinue) {
    PtySession& session = start(PtyStart::foregroundJob);
    signInUpToTheConfirmation();
    // Ctrl-Z typed in the game is a key, ignored at the confirmation: the
    // key behind it is read on (n goes back to the prompt for a name).
    WatchedScreen watched(session, 25, 80);
    session.send("\x1a" "n");
    ASSERT_TRUE(watched.waitFor(asksForAName)) << watched.picture();
    EXPECT_FALSE(session.waitUntilStopped(0));
    const std::size_t beforeName = session.output().size();
    session.send("bob\r");
    ASSERT_TRUE(session.waitForText("OK? (Yes/No/Quit)", 20, beforeName)) << session.plainOutput();
    for (const int stopSignal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        const std::size_t beforeStop = session.output().size();
        kill(session.pid(), stopSignal);
        ASSERT_TRUE(session.waitUntilStopped(20)) << stopSignal;
        EXPECT_EQ(session.terminalModes(), session.modesAtStart()) << stopSignal;
        EXPECT_TRUE(session.waitForBytes(leaveAlternateScreen, 20, beforeStop)) << stopSignal;
        const std::size_t beforeContinue = session.output().size();
        session.bringToForeground();
        ASSERT_TRUE(session.waitForText("OK? (Yes/No/Quit)", 20, beforeContinue)) << stopSignal;
    }
    const std::size_t beforeStop = session.output().size();
    kill(session.pid(), SIGTSTP);
    ASSERT_TRUE(session.waitUntilStopped(20));
    ASSERT_TRUE(session.waitForBytes(leaveAlternateScreen, 20, beforeStop));
    const std::size_t beforeContinue = session.output().size();
    // No shell needed: a continue alone also gives the terminal back to the program.
    kill(session.pid(), SIGCONT);
    expectTakenAgainAndQuit(beforeContinue);
}

TEST_F(JobControl, StopAndContinueAreSeenEvenWhenStartedWithThemBlocked) {
    PtySession& session = start(PtyStart::foregroundJob, {SIGTSTP, SIGCONT});
    signInUpToTheConfirmation();
    const std::size_t beforeStop = session.output().size();
    kill(session.pid(), SIGTSTP);
    ASSERT_TRUE(session.waitUntilStopped(20));
    ASSERT_TRUE(session.waitForBytes(leaveAlternateScreen, 20, beforeStop));
    EXPECT_EQ(session.terminalModes(), session.modesAtStart());
    kill(session.pid(), SIGCONT);
    ASSERT_TRUE(session.waitForBytes(enterAlternateScreen, 20, beforeStop));
    stopUncaughtAndBringForward();
}

TEST_F(JobControl, AStopThatCannotBeCaughtIsMadeGoodOnTheContinue) {
    start(PtyStart::foregroundJob);
    signInUpToTheConfirmation();
    stopUncaughtAndBringForward();
}

// A stop the program cannot catch, the shell's prompt, then a continue while
// the program is in the background (kill -CONT in an interactive shell): the
// terminal stays the shell's, its modes and its screen untouched, and the
// program stops again as a background job that would use the terminal
// does, till fg brings it forward.
// A shell killing the job then (kill sends a stopped job SIGTERM and
// SIGCONT) ends it there, the terminal still left alone.
TEST_F(JobControl, AContinueInTheBackgroundLeavesTheShellsTerminalAlone) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "then killed" : "then brought forward");
        PtySession& session = start(PtyStart::foregroundJob);
        signInUpToTheConfirmation();
        kill(session.pid(), SIGSTOP);
        ASSERT_TRUE(session.waitUntilStopped(20));
        session.takeForegroundForTheShell();
        // A line editor's modes for the prompt.
        session.setTerminalModes(session.modesAtStart());
        session.setTerminalModes("-echo -icanon min 1 time 0");
        const std::string shellModes = session.terminalModes();
        ASSERT_NE(shellModes, session.modesAtStart());
        session.waitForText("", 0);  // what the program wrote before the stop
        const std::size_t beforeContinue = session.output().size();
        kill(session.pid(), SIGCONT);
        ASSERT_TRUE(session.waitUntilStopped(20));
        session.waitForText("", 0);
        EXPECT_EQ(session.output().substr(beforeContinue), "");
        EXPECT_EQ(session.terminalModes(), shellModes);
        if (!killed) {
            session.bringToForeground();
            expectTakenAgainAndQuit(beforeContinue);
            continue;
        }
        kill(session.pid(), SIGTERM);
        kill(session.pid(), SIGCONT);
        const std::optional<int> status = session.waitForExit(20);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
        EXPECT_EQ(session.output().substr(beforeContinue), "");
        EXPECT_EQ(session.terminalModes(), shellModes);
    }
}

TEST_F(JobControl, ATerminationWhileStoppedEndsItWithoutTakingTheTerminalAgain) {
    PtySession& session = start(PtyStart::foregroundJob);
    signInUpToTheConfirmation();
    kill(session.pid(), SIGTSTP);
    ASSERT_TRUE(session.waitUntilStopped(20));
    ASSERT_TRUE(session.waitForBytes(leaveAlternateScreen, 20));
    const std::size_t beforeContinue = session.output().size();
    kill(session.pid(), SIGTERM);
    session.bringToForeground();
    const std::optional<int> status = session.waitForExit(20);
    ASSERT_TRUE(status) << session.plainOutput();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(session.output().find(enterAlternateScreen, beforeContinue), std::string::npos);
    EXPECT_EQ(session.terminalModes(), session.modesAtStart());
}

TEST_F(JobControl, StartedInTheBackgroundLeavesTheTerminalAloneTillInTheForeground) {
    PtySession& session = start(PtyStart::backgroundJob);
    // It stops at its look for the foreground, before its first write.
    ASSERT_TRUE(session.waitUntilStopped(20));
    EXPECT_EQ(session.terminalModes(), session.modesAtStart());
    session.bringToForeground();
    signInUpToTheConfirmation();
    // Its first bytes take the terminal over: nothing came before, while it was in the background.
    EXPECT_EQ(session.output().find(enterAlternateScreen), 0u) << session.output().substr(0, 200);
    expectTakenAgainAndQuit(0);
}

TEST_F(JobControl, InTheBackgroundWithNoShellToBringItForwardEndsWithoutTouchingTheTerminal) {
    PtySession& session = start(PtyStart::orphanedBackgroundJob);
    const std::optional<int> status = session.waitForExit(20);
    ASSERT_TRUE(status) << session.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(session.output(), "klackk: no terminal to play on\r\n");
    EXPECT_EQ(session.terminalModes(), session.modesAtStart());
}

}  // namespace
}  // namespace klackk::testing
