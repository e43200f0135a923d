// The real program in a pseudo-terminal before it plays: a wrong option gives
// the usage text before the display is touched, and only a game with sound
// loads the sound library.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

// Checks the program from outside, through its exit status, its terminal output and the libraries
// it loads. The usage cases each run one argument list to its end, while the sound test inspects a
// game that is still running and then reads the dynamic loader's trace of a usage run.
const std::string program = KLACKK_BINARY;

class Usage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Usage, PrintsFiveLinesBeforeTouchingTheDisplayAndEndsWithOne) {
    TempDirectory directory;
    PtySession session(program, {.arguments = GetParam(), .workingDirectory = directory.path().string()});
    const std::optional<int> status = session.waitForExit(20);
    ASSERT_TRUE(status) << session.output();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    // Terminal control sequences begin with the escape byte, so a single one would show that the
    // display had been touched.
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
    const std::vector<std::string> lines = linesOf(session.output());
    ASSERT_EQ(lines.size(), 5u) << session.output();
    EXPECT_EQ(lines[0], "KLACKK ver 1.0 for HP95/100/200LX");
    EXPECT_EQ(lines[1].size(), 35u);
    // 22 blanks leave 13 characters of the 35; their wording is not compared.
    EXPECT_EQ(lines[1].find_first_not_of(' '), 22u);
    EXPECT_EQ(lines[2], "Usage: klackk [yourname] [options]");
    EXPECT_EQ(lines[3], "options: -s for silence");
    EXPECT_EQ(lines[4], "         -? for this help");
}

INSTANTIATE_TEST_SUITE_P(Options, Usage,
                         ::testing::Values(std::vector<std::string>{"-?"}, std::vector<std::string>{"/x"},
                                           std::vector<std::string>{"-"}, std::vector<std::string>{"bob", "-x"}));

// Linux lists the files mapped into a process here by path, so the process must still be running
// when this is read.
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
        // Declared before the session, so the variable is set when the program starts and removed
        // only after the session is destroyed.
        const DummyAudioDriver driver;
        TempDirectory directory;
        std::vector<std::string> arguments{"bob"};
        if (silent) arguments.push_back("-s");
        PtySession session(program, {.arguments = arguments, .workingDirectory = directory.path().string()});
        // Looking before the game has begun could miss a library that is loaded later.
        ASSERT_TRUE(session.waitForText("GO !!!!", 20)) << session.plainOutput();
        EXPECT_EQ(soundLibraryMapped(session.pid()), !silent) << (silent ? "with -s" : "with sound");
    }
    const std::string loaded = commandOutput("LD_DEBUG=libs '" + program + "' -? </dev/null 2>&1");
    // Proves that the trace was captured; in an empty one the missing SDL would mean nothing.
    EXPECT_NE(loaded.find("libc.so.6"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("SDL"), std::string::npos) << loaded;
}

}  // namespace
}  // namespace klackk::testing
