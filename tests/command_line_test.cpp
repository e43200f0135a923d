// The command line and the ways the program ends, on the simulated PC.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/start_up.h"
#include "tests/support/game_runner.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

// Runs the program with a given command tail and judges it by exit status, standard output,
// display state and the member file left behind. Such a run gets a new directory and a new PC,
// because the file and the transcript would otherwise carry over from the case before. Scripted
// keys are registered on the PC before runKlackk, which returns once the program has ended. The
// text here is the expected usage output to the byte, line ends included.
const std::string usageText =
    "KLACKK ver 1.0 for HP95/100/200LX\r\n"
    "                      by KLACKK '26\r\n"
    "Usage: klackk [yourname] [options]\r\n"
    "options: -s for silence\r\n"
    "         -? for this help\r\n";

TEST(CommandLineTest, AnyOptionButSShowsTheUsageBeforeTheDisplayIsTouched) {
    // A lone "-" or "/" has no second character and still counts as a wrong option. "-s -h" shows
    // that a valid option in front does not rescue a bad one.
    for (const char* tail : {"-?", "/x", "-", "/", "bob -x", "-s -h", "\t-?  "}) {
        testing::TempDirectory directory;
        sim::SimPc pc;
        EXPECT_EQ(testing::runKlackk(pc, tail), 1) << tail;
        EXPECT_EQ(pc.transcript(), usageText) << tail;
        EXPECT_EQ(pc.videoMode(), 3) << tail;
        EXPECT_FALSE(std::filesystem::exists("klackk.mem")) << tail;
    }
}

TEST(CommandLineTest, TheCreditLineHas35CharactersWith22LeadingBlanks) {
    // The 2 steps over the line end. The 22 blanks and the 13 characters of the credit make the
    // 35.
    const std::size_t first = usageText.find("\r\n") + 2;
    const std::string credit = usageText.substr(first, usageText.find("\r\n", first) - first);
    EXPECT_EQ(credit.size(), 35u);
    EXPECT_EQ(credit.find_first_not_of(' '), 22u);
}

TEST(CommandLineTest, OptionsAreJudgedByTheirSecondCharacterAndTheLastNameWins) {
    // "-silent" counts as -s because its second character is s. The 21-letter name is cut to eight
    // characters, shorter ones are filled up with blanks.
    const struct {
        const char* tail;
        bool sound;
        const char* member;
    } cases[] = {
        {"-s bob", false, "BOB     "},
        {"bob -S", false, "BOB     "},
        {"-silent carol", false, "CAROL   "},
        {"/S alice bob", false, "BOB     "},
        {"abcdefghijklmnopqrstu -s", false, "ABCDEFGH"},
        {"dave", true, "DAVE    "},
    };
    for (const auto& c : cases) {
        testing::TempDirectory directory;
        sim::SimPc pc;
        // Escape waits 1.5 seconds because play starts one second after "GO !!!!".
        pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
        testing::declineAndLeave(pc);
        EXPECT_EQ(testing::runKlackk(pc, c.tail), 0) << c.tail;
        EXPECT_EQ(soundOn, c.sound) << c.tail;
        EXPECT_EQ(pc.speakerEvents().empty(), !c.sound) << c.tail;
        const auto records = testing::parseRecords(testing::readFile("klackk.mem"));
        ASSERT_EQ(records.size(), 1u) << c.tail;
        EXPECT_EQ(records[0].name.view(), c.member) << c.tail;
    }
}

TEST(CommandLineTest, AFailedWriteToStandardOutputIsARuntimeError) {
    testing::TempDirectory directory;
    sim::SimPc pc;
    // The usage text goes to standard output, so the failed write turns the usual status 1 into
    // 101.
    pc.failStdoutWith(ENOSPC);
    EXPECT_EQ(testing::runKlackk(pc, "-?"), 101);
}

TEST(CommandLineTest, QuitAtTheConfirmationEndsWithStatusZeroAndNoRecord) {
    for (const char* answer : {"q", "Q", "\x1b"}) {
        testing::TempDirectory directory;
        sim::SimPc pc;
        pc.whenScreenShows("Your Name?", "eve\r", 0.1);
        pc.whenScreenShows("OK? (Yes/No/Quit)", answer, 0.1);
        EXPECT_EQ(testing::runKlackk(pc, "-s"), 0) << answer;
        EXPECT_EQ(testing::readFile("klackk.mem"), "") << "created empty, nothing appended";
        EXPECT_EQ(pc.videoMode(), 3) << "the display is put back";
        EXPECT_TRUE(pc.cursorVisible());
    }
}

TEST(CommandLineTest, CtrlCAtTheNamePromptIsAKeyboardBreak) {
    testing::TempDirectory directory;
    sim::SimPc pc;
    pc.whenScreenShows("Your Name?", "ab\x03", 0.1);
    EXPECT_EQ(testing::runKlackk(pc, ""), 255);
}

}  // namespace
}  // namespace klackk
