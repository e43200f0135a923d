// The real program and klackk.mem in a pseudo-terminal: a file-size limit,
// a name given on the command line, and signals while another player holds
// the file's lock. Every way out gives the terminal back as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/code_page_437.h"
#include "tests/support/eventually.h"
#include "tests/support/lock_holder.h"
#include "tests/support/pty_session.h"
#include "tests/support/stepped_wall_clock.h"
#include "tests/support/temp_directory.h"
#include "tests/support/vterm_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

std::string record(std::string_view name, std::int16_t last) {
    std::string bytes(42, '\0');
    bytes[0] = 8;
    bytes.replace(1, 8, std::string(name).append(8, ' ').substr(0, 8));
    bytes[9] = 10;
    bytes.replace(10, 10, "2000- 1- 1");
    bytes[20] = 4;  // games
    bytes[38] = static_cast<char>(last & 0xFF);
    bytes[39] = static_cast<char>(last >> 8);
    return bytes;
}

std::int16_t lastOf(const std::string& bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[38]) | static_cast<std::uint8_t>(bytes[39]) << 8);
}

class MemberFileInATerminal : public ::testing::Test {
protected:
    std::filesystem::path memberFile() const { return directory_.path() / "klackk.mem"; }

    PtySession& start(const std::string& path, std::vector<std::string> arguments, std::string locale = "C.UTF-8",
                      PtyStart how = PtyStart::sessionLeader) {
        session_.emplace(path, PtyOptions{.arguments = std::move(arguments),
                                          .locale = std::move(locale),
                                          .workingDirectory = directory_.path().string(),
                                          .start = how});
        return *session_;
    }

    // The program with its wall clock the test's (in UTC): set to the clock's
    // moment now and stepped by the test while it runs.
    PtySession& startWithSteppedClock(const SteppedWallClock& wall, const std::vector<std::string>& arguments,
                                      PtyStart how = PtyStart::sessionLeader) {
        std::vector<std::string> shell = {
            "-c",
            "export LD_PRELOAD=\"$1\" " + std::string(wallClockStepVariable) + "=\"$2\" TZ=UTC "
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"; shift 2; exec \"$0\" \"$@\"",
            program, KLACKK_STEPPED_WALL_CLOCK, wall.path()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        return start("/bin/sh", std::move(shell), "C.UTF-8", how);
    }

    // The terminal's screen as a terminal emulator of the window's size shows
    // what the program wrote, till it shows what is asked for.
    template <typename Condition>
    bool screenShows(VtermScreen& screen, std::size_t& fed, Condition shown, double seconds = 20) {
        return session_->waitUntil([&] {
            screen.feed(asXtermShowsIt(std::string_view(session_->output()).substr(fed)));
            fed = session_->output().size();
            return shown(screen);
        }, seconds);
    }

    // The wait status; the terminal's modes must be as they were.
    int finish(double seconds = 10) {
        const std::optional<int> status = session_->waitForExit(seconds);
        EXPECT_TRUE(status) << "still running: " << session_->plainOutput();
        EXPECT_EQ(session_->terminalModes(), session_->modesAtStart());
        return status.value_or(-1);
    }

    // Whether the program has the member file open: one of its descriptors refers to it.
    bool programHasTheFileOpen() const {
        const std::filesystem::path file = std::filesystem::canonical(memberFile());
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(session_->pid()) + "/fd", ignored)) {
            if (std::filesystem::read_symlink(entry.path(), ignored) == file) return true;
        }
        return false;
    }

    TempDirectory directory_;
    std::optional<PtySession> session_;
};

// A limit on the size of files makes a write fail (EFBIG) instead of killing the program.
TEST_F(MemberFileInATerminal, AFileSizeLimitIsRuntimeError101WithTheFileWhole) {
    std::string members;
    for (int i = 0; i < 97; ++i) members += record("M" + std::to_string(i), 0);  // 4074 bytes, 22 short of 4096
    writeFile(memberFile(), members);
    start("/bin/sh", {"-c", "ulimit -f 8 && exec \"$0\" -s NEWBIE", program});
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_NE(session_->plainOutput().find("Runtime error 101 at "), std::string::npos) << session_->plainOutput();
    EXPECT_TRUE(readFile(memberFile()) == members) << "the file as it was";
}

// ö is 94h in code page 437, whether the shell passes it in UTF-8 or in Latin-1.
TEST_F(MemberFileInATerminal, ANameOnTheCommandLineIsStoredInTheCodePageAsTypedKeysAre) {
    const struct {
        const char* locale;
        const char* argument;
    } cases[] = {{"C.UTF-8", "j\xC3\xB6rg"}, {"C", "j\xF6rg"}};
    for (const auto& c : cases) {
        std::filesystem::remove(memberFile());
        start(program, {"-s", c.argument}, c.locale);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(memberFile()) && std::filesystem::file_size(memberFile()) == 42; }))
            << c.locale;
        ASSERT_EQ(kill(session_->pid(), SIGTERM), 0);
        finish();
        EXPECT_EQ(readFile(memberFile()).substr(0, 9), std::string("\x08J\x94RG    ", 9)) << c.locale;
    }
}

TEST(CommandLineText, BecomesTheCodePagesCodesAsTypedCharactersDo) {
    const struct {
        std::string_view text;
        bool utf8;
        std::string_view codes;
    } cases[] = {
        {"bob -s", true, "bob -s"},
        {"j\xC3\xB6rg", true, "j\x94rg"},
        {"\xC3\x84\xC3\xA9\xE2\x96\x91\xCE\xBC", true, "\x8E\x82\xB0\xE6"},  // Ä é ░ and μ typed for µ
        {"a\xE2\x82\xAC" "b", true, "ab"},                                    // no euro sign in the code page
        {"a\xC3" "b\x80" "c\xF0\x9F\x98", true, "abc"},                          // broken sequences left out
        {"\xC0\xAF" "x\xE0\x80\xAF", true, "x"},                               // overlong slashes
        {"j\xF6rg \xC4", false, "j\x94rg \x8E"},                                // Latin-1
        {"\xA4", false, ""},                                                    // no currency sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::cp437FromLocaleText(c.text, c.utf8), c.codes) << c.text;
    }
}

class SignalAtTheLock : public MemberFileInATerminal, public ::testing::WithParamInterface<int> {};

TEST_P(SignalAtTheLock, EndsTheWaitForTheLockAsTheSignalDoes) {
    writeFile(memberFile(), record("BOB", 150));
    const LockHolder holder(memberFile());
    ASSERT_TRUE(holder.held());
    start(program, {"-s", "bob"});
    // The notice of a wait that lasts says the program is in it.
    ASSERT_TRUE(session_->waitForText("BOB waits for klackk.mem", 20)) << session_->plainOutput();
    ASSERT_EQ(kill(session_->pid(), GetParam()), 0);
    const int status = finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(readFile(memberFile()), record("BOB", 150));
}

// The game has begun (its last score held back in the file) when another
// player takes the lock: on its way out the program waits its turn, and puts
// the last score back once the lock is free.
TEST_P(SignalAtTheLock, DuringAGameWaitsItsTurnToPutTheLastScoreBack) {
    writeFile(memberFile(), record("BOB", 150));
    start(program, {"-s", "bob"});
    ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << session_->plainOutput();
    std::optional<LockHolder> holder;
    ASSERT_TRUE(eventually([&] { return holder.emplace(memberFile()).held(); }));
    ASSERT_EQ(kill(session_->pid(), GetParam()), 0);
    ASSERT_FALSE(session_->waitForExit(1)) << "ended while the lock was held";
    holder.reset();
    const int status = finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(readFile(memberFile()), record("BOB", 150));
}

// Not for ever: after a few seconds the program ends as the signal does, the
// terminal given back as it was, and says that the score was not put back.
TEST_F(MemberFileInATerminal, AHangUpDuringAGameWaitsAFewSecondsAtMostForTheLock) {
    writeFile(memberFile(), record("BOB", 150));
    start(program, {"-s", "bob"});
    ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << session_->plainOutput();
    std::optional<LockHolder> holder;
    ASSERT_TRUE(eventually([&] { return holder.emplace(memberFile()).held(); }));
    const auto hungUp = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(session_->pid(), SIGHUP), 0);
    const int status = finish(20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    EXPECT_GE(seconds, 5.0);
    EXPECT_LT(seconds, 6.5);
    holder.reset();
    EXPECT_EQ(readFile(memberFile()), record("BOB", 0));
    EXPECT_EQ(session_->terminalSettings(), session_->settingsAtStart());
    VtermScreen screen(25, 80);
    screen.feed(asXtermShowsIt(session_->output()));
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_FALSE(screen.alternateScreen());
    const std::string said = "klackk: klackk.mem: another player held it for 5 seconds; the last score was not put back";
    const std::size_t restored = session_->output().rfind("\x1b[?1049l");
    ASSERT_NE(restored, std::string::npos);
    EXPECT_NE(session_->output().find(said, restored), std::string::npos) << "said after the restore: " << session_->plainOutput();
}

TEST_P(SignalAtTheLock, DuringAGamePutsTheLastScoreBackWhenTheLockIsFree) {
    writeFile(memberFile(), record("BOB", 150));
    start(program, {"-s", "bob"});
    ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << session_->plainOutput();
    ASSERT_EQ(kill(session_->pid(), GetParam()), 0);
    const int status = finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(readFile(memberFile()), record("BOB", 150));
}

// A stop while another player holds the lock (the program started by a
// shell with job control): the terminal is given back and the program stops;
// on the continue it takes the terminal again and goes on waiting, and plays
// once the lock is free.
TEST_F(MemberFileInATerminal, AStopDuringTheWaitForTheLockGivesTheTerminalBackTillTheContinue) {
    writeFile(memberFile(), record("BOB", 150));
    std::optional<LockHolder> holder(std::in_place, memberFile());
    ASSERT_TRUE(holder->held());
    start(program, {"-s", "bob"}, "C.UTF-8", PtyStart::foregroundJob);
    ASSERT_TRUE(eventually([&] { return programHasTheFileOpen(); })) << session_->plainOutput();
    ASSERT_TRUE(session_->waitForBytes("\x1b[?1049h", 20));
    const std::size_t beforeStop = session_->output().size();
    ASSERT_EQ(kill(session_->pid(), SIGTSTP), 0);
    ASSERT_TRUE(session_->waitUntilStopped(10)) << "the stop was not taken during the wait";
    // The restore was written before the stop, but the pseudo-terminal may hand it over later.
    ASSERT_TRUE(session_->waitForBytes("\x1b[?1049l", 20, beforeStop)) << "the screen given back";
    EXPECT_EQ(session_->terminalModes(), session_->modesAtStart());
    VtermScreen screen(25, 80);
    screen.feed(asXtermShowsIt(session_->output()));
    EXPECT_FALSE(screen.alternateScreen());
    EXPECT_TRUE(screen.cursorVisible());
    session_->bringToForeground();
    ASSERT_TRUE(session_->waitForBytes("\x1b[?1049h", 20, beforeStop));
    EXPECT_NE(session_->terminalModes(), session_->modesAtStart()) << "raw again";
    EXPECT_EQ(lastOf(readFile(memberFile())), 150) << "still waiting";
    holder.reset();
    ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << "the game once the lock is free";
    ASSERT_EQ(kill(session_->pid(), SIGTERM), 0);
    const int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(readFile(memberFile()), record("BOB", 150));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheLock, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// 5 March 2031, 10:00:00 UTC, in seconds since the epoch: 22343 days after 1 January 1970.
constexpr std::time_t march5At10 = 22'343 * 86'400 + 10 * 3600;

std::string joinedOf(const std::string& bytes) { return bytes.substr(10, 10); }

// The machine's clock set on by three days and almost fourteen hours while
// the program waits at the name prompt (NTP, date -s, a laptop's resume): a
// newcomer is joined on the new date, and at 23:58:30 the game is refused.
TEST_F(MemberFileInATerminal, ADateAndTimeSetWhileTheProgramRunsAreTheOnesItGoesBy) {
    SteppedWallClock wall((directory_.path() / "wall-clock").string());
    ASSERT_TRUE(wall.ready());
    wall.setTo(march5At10);
    startWithSteppedClock(wall, {"-s"});
    ASSERT_TRUE(session_->waitForText("Your Name?", 20)) << session_->plainOutput();
    wall.stepBy(3 * 86'400 + 13 * 3600 + 58 * 60 + 30);
    session_->send("newbie\r");
    ASSERT_TRUE(session_->waitForText("OK? (Yes/No/Quit)", 20)) << session_->plainOutput();
    // The program looks at the wall clock at every tick or so: once it has
    // since the step (a sign-in typed this fast may come within the tick).
    const std::uint64_t readBefore = wall.readings();
    ASSERT_TRUE(eventually([&] { return wall.readings() >= readBefore + 2; })) << "the program reads its clock on";
    session_->send("y");
    ASSERT_TRUE(session_->waitForText("Today meets tomorrow...", 20)) << session_->plainOutput();
    session_->send("x");
    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(joinedOf(readFile(memberFile())), "2031- 3- 8");
}

// Another player holds klackk.mem: the notice that says so is on the
// terminal's screen; a window resized meanwhile shows its new size at once;
// a clock set on by two hours during the wait does not cut the minute short,
// and once the lock is free the game plays.
TEST_F(MemberFileInATerminal, TheWaitForTheLockIsShownOnTheTerminalAndLastsItsMinuteOnItsOwnClock) {
    writeFile(memberFile(), record("TARO", 150));
    std::optional<LockHolder> holder(std::in_place, memberFile());
    ASSERT_TRUE(holder->held());
    SteppedWallClock wall((directory_.path() / "wall-clock").string());
    ASSERT_TRUE(wall.ready());
    wall.setTo(march5At10);
    startWithSteppedClock(wall, {"-s", "taro"});
    VtermScreen screen(25, 80);
    std::size_t fed = 0;
    const auto showsNotice = [](const VtermScreen& shown) {
        const std::string rows[] = {std::string(40, ' '), " TARO waits for klackk.mem, m(..)m      ",
                                    " Another player is using it just now.   ", std::string(40, ' ')};
        for (int i = 0; i < 4; ++i) {
            if (shown.text(5 + i).substr(0, 40) != rows[i]) return false;
            for (int column = 0; column < 40; ++column) {
                if (!shown.cell(5 + i, column).reverse) return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(screenShows(screen, fed, showsNotice)) << session_->plainOutput();

    const auto showsOnly = [](std::vector<std::string> lines) {
        return [lines](const VtermScreen& shown) {
            for (int row = 0; row < shown.rows(); ++row) {
                std::string wanted = row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
                wanted.resize(static_cast<std::size_t>(shown.columns()), ' ');
                if (shown.text(row) != wanted) return false;
            }
            return true;
        };
    };
    screen.resize(10, 30);
    session_->resize(10, 30);
    EXPECT_TRUE(screenShows(screen, fed, showsOnly({"Enlarge the window to at least", "40 x 15 to play."}), 2))
        << "the small window's notice during the wait";
    screen.resize(25, 80);
    session_->resize(25, 80);
    EXPECT_TRUE(screenShows(screen, fed, showsNotice, 2)) << "the wait's notice again";

    wall.stepBy(2 * 3600);
    const std::uint64_t readBefore = wall.readings();
    ASSERT_TRUE(eventually([&] { return wall.readings() >= readBefore + 20; })) << "the program reads its clock on";
    EXPECT_EQ(lastOf(readFile(memberFile())), 150) << "still waiting";
    holder.reset();
    ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << session_->plainOutput();
    ASSERT_EQ(kill(session_->pid(), SIGTERM), 0);
    const int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(session_->plainOutput().find("Runtime error"), std::string::npos) << session_->plainOutput();
    EXPECT_EQ(readFile(memberFile()), record("TARO", 150));
}

// A signal ignored by whoever started the program (nohup's hang-up, the
// interrupt and quit that a shell without job control leaves a background
// job) stays ignored: sent during a game it changes nothing, and the game
// plays on to its end and the ranking.
TEST_F(MemberFileInATerminal, ASignalIgnoredAtTheStartStaysIgnored) {
    const struct {
        const char* what;
        std::string path;
        std::vector<std::string> arguments;
        std::vector<int> sent;
    } cases[] = {
        {"under nohup", "/usr/bin/nohup", {program, "-s", "bob"}, {SIGHUP}},
        {"a shell's trap of nothing", "/bin/sh", {"-c", "trap '' INT QUIT TERM; exec \"$0\" -s bob", program},
         {SIGINT, SIGQUIT, SIGTERM}},
    };
    for (const auto& c : cases) {
        writeFile(memberFile(), record("BOB", 150));
        start(c.path, c.arguments);
        ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << c.what << ": " << session_->plainOutput();
        for (const int s : c.sent) ASSERT_EQ(kill(session_->pid(), s), 0) << c.what;
        // Sent after the signals, again till the game has begun (the start
        // signal's keys are flushed): the game must still be there to take it.
        ASSERT_TRUE(eventually([&] {
            session_->send("\x1b");
            return session_->waitForText("Try again? (Y/N)", 0.2);
        })) << c.what << ": " << session_->plainOutput();
        // The prompt empties the type-ahead buffer once it is drawn: a key
        // sent as its text appears may come before that and be dropped.
        ASSERT_TRUE(eventually([&] {
            session_->send("n");
            return session_->waitForText("KLACK RANKING", 0.5);
        })) << c.what << ": " << session_->plainOutput();
        session_->send("x");
        const int status = finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
        EXPECT_EQ(static_cast<int>(readFile(memberFile())[20]), 5) << c.what << ": the game stored";
    }
}

// Every signal whose default action ends a process, sent during a game, ends
// it as SIGTERM does: the member's last score put back, the terminal as it
// was (its modes, the cursor shown, the alternate screen left), then the
// signal's own status. (No core file for those whose default dumps one.)
class SignalDuringAGame : public MemberFileInATerminal, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringAGame, EndsItAsSigtermDoes) {
    const int signalNumber = GetParam();
    writeFile(memberFile(), record("BOB", 150));
    start("/bin/sh", {"-c", "ulimit -c 0 && exec \"$0\" -s bob", program});
    ASSERT_TRUE(eventually([&] { return lastOf(readFile(memberFile())) == 0; })) << session_->plainOutput();
    ASSERT_EQ(kill(session_->pid(), signalNumber), 0);
    const int status = finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(session_->terminalSettings(), session_->settingsAtStart());
    EXPECT_EQ(readFile(memberFile()), record("BOB", 150));
    VtermScreen screen(25, 80);
    screen.feed(asXtermShowsIt(session_->output()));
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_FALSE(screen.alternateScreen());
}

std::string signalName(const ::testing::TestParamInfo<int>& info) {
    if (info.param >= SIGRTMIN) return "RTMIN_" + std::to_string(info.param - SIGRTMIN);
    return sigabbrev_np(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringAGame,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF,
                                           SIGSYS, SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT, SIGQUIT, SIGRTMIN,
                                           SIGRTMAX),
                         signalName);

}  // namespace
}  // namespace klackk::testing
