// The real program in a pseudo-terminal: what a player's terminal gets, and
// that the terminal is handed back as it was on every way out.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_directory.h"
#include "tests/support/vterm_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// What xterm's terminal description gives for entering and leaving the alternate screen.
constexpr std::string_view enterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view leaveAlternateScreen = "\x1b[?1049l";

// A member file of one record and a stray byte: the lookup's second read comes up short.
std::string memberFileWithStrayByte() {
    std::string record(42, '\0');
    record.replace(0, 9, "\x08" "ALICE   ");
    return record + 'x';
}

class Usage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Usage, PrintsFiveLinesBeforeTouchingTheDisplayAndEndsWithOne) {
    TempDirectory directory;
    PtySession session(program, {.arguments = GetParam(), .workingDirectory = directory.path().string()});
    const std::optional<int> status = session.waitForExit(20);
    ASSERT_TRUE(status) << session.output();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
    const std::vector<std::string> lines = linesOf(session.output());
    ASSERT_EQ(lines.size(), 5u) << session.output();
    EXPECT_EQ(lines[0], "KLACKK ver 1.0 for HP95/100/200LX");
    EXPECT_EQ(lines[1].size(), 35u);
    EXPECT_EQ(lines[1].find_first_not_of(' '), 22u);
    EXPECT_EQ(lines[2], "Usage: klackk [yourname] [options]");
    EXPECT_EQ(lines[3], "options: -s for silence");
    EXPECT_EQ(lines[4], "         -? for this help");
}

INSTANTIATE_TEST_SUITE_P(Options, Usage,
                         ::testing::Values(std::vector<std::string>{"-?"}, std::vector<std::string>{"/x"},
                                           std::vector<std::string>{"-"}, std::vector<std::string>{"bob", "-x"}));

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

bool soundLibraryMapped(pid_t pid) {
    return readFile("/proc/" + std::to_string(pid) + "/maps").find("libSDL2") != std::string::npos;
}

// The sound library is loaded only by a game with sound; a silent game and
// the usage text never load it.
TEST(SoundLibrary, IsLoadedOnlyByAGameWithSound) {
    if (!KLACKK_WITH_SOUND) GTEST_SKIP() << "the game is built without sound (no SDL2 header)";
    struct DummyAudioDriver {
        DummyAudioDriver() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
        ~DummyAudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
    };
    for (const bool silent : {true, false}) {
        const DummyAudioDriver driver;
        TempDirectory directory;
        std::vector<std::string> arguments{"bob"};
        if (silent) arguments.push_back("-s");
        PtySession session(program, {.arguments = arguments, .workingDirectory = directory.path().string()});
        ASSERT_TRUE(session.waitForText("GO !!!!", 20)) << session.plainOutput();
        EXPECT_EQ(soundLibraryMapped(session.pid()), !silent) << (silent ? "with -s" : "with sound");
    }
    const std::string loaded = commandOutput("LD_DEBUG=libs '" + program + "' -? </dev/null 2>&1");
    EXPECT_NE(loaded.find("libc.so.6"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("SDL"), std::string::npos) << loaded;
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

// A window too small for the game's 40 x 15 shows the notice wrapped over
// the lines it has, as much of it as fits; the game waits behind it.
struct SmallWindow {
    int rows;
    int columns;
    std::vector<std::string> lines;
};

class TooSmallWindow : public ::testing::TestWithParam<SmallWindow> {};

TEST_P(TooSmallWindow, ShowsTheNoticeWrapped) {
    const SmallWindow& window = GetParam();
    TempDirectory directory;
    PtySession session(program, {.arguments = {"-s"}, .rows = window.rows, .columns = window.columns,
                                 .workingDirectory = directory.path().string()});
    VtermScreen screen(window.rows, window.columns);
    std::size_t fed = 0;
    const auto shown = [&] {
        screen.feed(std::string_view(session.output()).substr(fed));
        fed = session.output().size();
        for (int row = 0; row < window.rows; ++row) {
            std::string wanted = row < static_cast<int>(window.lines.size()) ? window.lines[static_cast<std::size_t>(row)] : "";
            wanted.resize(static_cast<std::size_t>(window.columns), ' ');
            if (screen.text(row) != wanted) return false;
        }
        return !screen.cursorVisible();
    };
    session.waitUntil(shown, 5);
    std::string picture;
    for (int row = 0; row < window.rows; ++row) picture += screen.text(row) + "\n";
    EXPECT_TRUE(shown()) << picture;
    kill(session.pid(), SIGTERM);
    EXPECT_TRUE(session.waitForExit(20));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallWindow,
                         ::testing::Values(SmallWindow{10, 30, {"Enlarge the window to at least", "40 x 15 to play."}},
                                           SmallWindow{2, 5, {"Enlar", "ge"}},
                                           SmallWindow{24, 39, {"Enlarge the window to at least 40 x 15", "to play."}}));
// The program's screen as a terminal emulator of the window's size shows it,
// fed what the program wrote so far.
class WatchedScreen {
public:
    WatchedScreen(PtySession& session, int rows, int columns) : session_(session), screen_(rows, columns) {}

    const VtermScreen& now() {
        screen_.feed(std::string_view(session_.output()).substr(fed_));
        fed_ = session_.output().size();
        return screen_;
    }
    // The window resized, the program told so; what it drew before is shown at the old size.
    void resize(int rows, int columns) {
        now();
        screen_.resize(rows, columns);
        session_.resize(rows, columns);
    }
    template <typename Condition>
    bool waitFor(Condition shown, double seconds = 20) {
        return session_.waitUntil([&] { return shown(now()); }, seconds);
    }
    std::string picture() {
        std::string rows;
        for (int row = 0; row < now().rows(); ++row) rows += now().text(row) + "\n";
        return rows;
    }

private:
    PtySession& session_;
    VtermScreen screen_;
    std::size_t fed_ = 0;
};

// The title asks for a name again: its prompt, and no confirmation left.
bool asksForAName(const VtermScreen& screen) {
    return screen.text(8).find("Your Name? ") != std::string::npos &&
           screen.text(12).find("OK? (Yes/No/Quit)") == std::string::npos;
}

// Whether the screen shows the cells of `before` in its top left corner and
// blanks elsewhere.
bool showsCornerOf(const VtermScreen& screen, const VtermScreen& before) {
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const bool inside = row < before.rows() && column < before.columns();
            if (screen.cell(row, column) != (inside ? before.cell(row, column) : ShownCell{})) return false;
        }
    }
    return true;
}

// Each resize is drawn at the size the terminal has now: a window too small
// shows the notice wrapped at its new width, a larger one the game's screen
// again, clipped to the window, and the old size again shows what it showed.
TEST(Resize, TheScreenIsDrawnAtTheSizeTheTerminalHasNow) {
    TempDirectory directory;
    PtySession session(program, {.arguments = {}, .workingDirectory = directory.path().string()});
    WatchedScreen watched(session, 25, 80);
    ASSERT_TRUE(watched.waitFor([](const VtermScreen& screen) {
        for (int row = 0; row < screen.rows(); ++row) {
            if (screen.text(row).find("Your Name?") != std::string::npos) return true;
        }
        return false;
    })) << watched.picture();
    VtermScreen title(25, 80);
    title.feed(session.output());

    watched.resize(12, 35);
    const std::vector<std::string> notice = {"Enlarge the window to at least 40 x", "15 to play."};
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) {
        for (int row = 0; row < screen.rows(); ++row) {
            std::string wanted = row < 2 ? notice[static_cast<std::size_t>(row)] : "";
            wanted.resize(35, ' ');
            if (screen.text(row) != wanted) return false;
        }
        return true;
    })) << watched.picture();

    watched.resize(20, 60);
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) { return showsCornerOf(screen, title); }))
        << watched.picture();
    watched.resize(25, 80);
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) { return showsCornerOf(screen, title); }))
        << watched.picture();
}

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
        // The line to type, whole, where "GO !!!!" stood: the game reads keys now.
        line = screen.text(8).substr(0, 40);
        return line.find("GO") == std::string::npos && line.find_first_not_of(' ') == 0 && line.find(' ', 30) != std::string::npos;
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
