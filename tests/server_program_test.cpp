// The real program for a page, its standard input and output the server's
// connection, the test in the page's place: a run from the sign-in to the
// ranking with the report sent to the page, a page gone in mid-game, the
// jingle on the PC's clock, pages that send more than keys and a page that takes nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/page_session.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_SERVER_BINARY;
const std::string marker = "\u2584";  // the lower half block under the next character to type

struct Member {
    int games, hits, misses, best, last;
};

int le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

int le32(const std::string& bytes, std::size_t at) {
    return (le16(bytes, at) & 0xFFFF) | le16(bytes, at + 2) << 16;
}

class ProgramForAPage : public ::testing::Test {
protected:
    PageSession& start(int outputPipeBytes = 0, const std::vector<std::string>& arguments = {}) {
        page_.emplace(program, directory_.path().string(), outputPipeBytes, arguments);
        return *page_;
    }

    std::filesystem::path file(const char* name) const { return directory_.path() / name; }

    Member member() const {
        const std::string bytes = readFile(file("klackk.mem"));
        EXPECT_EQ(bytes.size(), 42u);
        if (bytes.size() < 42) return {};
        EXPECT_EQ(bytes.substr(1, 8), "BOB     ");
        return Member{le16(bytes, 20), le32(bytes, 22), le32(bytes, 26), le16(bytes, 30), le16(bytes, 38)};
    }

    void signIn(PageSession& page) {
        ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
        page.type("bob\n");
        ASSERT_TRUE(page.waitForText("OK? (Yes/No/Quit)")) << page.screen();
        page.type("y");
    }

    // Types the first `hits` characters of the target line and `misses` wrong keys.
    void play(PageSession& page, int hits, int misses) {
        ASSERT_TRUE(page.waitUntil([&] { return page.text(10, 1, 1) == marker; })) << page.screen();
        const std::string line = page.text(9, 1, 40);
        page.type(line.substr(0, static_cast<std::size_t>(hits)));
        for (int i = 0; i < misses; ++i) page.type("#");
        const std::string counts = "H:" + std::string(hits < 10 ? "  " : " ") + std::to_string(hits) + " M: " +
                                   std::to_string(misses);
        ASSERT_TRUE(page.waitUntil([&] { return page.row(1).find(counts) == 20; })) << page.screen();
    }

    TempDirectory directory_;
    std::optional<PageSession> page_;
};

TEST_F(ProgramForAPage, PlaysFromTheSignInToTheRankingAndSendsTheReportButNoLinkedFile) {
    PageSession& page = start();
    signIn(page);
    play(page, 3, 1);
    page.type("\x1b");
    ASSERT_TRUE(page.waitForText("Try again? (Y/N)")) << page.screen();
    EXPECT_EQ(page.text(9, 1, 40), " GAME OVER !  SCORE:  2 MISS-RATE:25.0% ");
    page.type("n");
    ASSERT_TRUE(page.waitForText("** KLACK RANKING **")) << page.screen();
    EXPECT_TRUE(page.shows("BOB"));

    // The report as the program wrote it; a link in the export's place is not followed.
    std::filesystem::create_symlink(file("klackk.mem"), file("klackk.tmp"));
    page.sendRaw("f klackk.rnk\nf klackk.tmp\n");
    ASSERT_TRUE(page.waitUntil([&] { return page.files().size() == 2; }));
    EXPECT_EQ(page.files().at("klackk.rnk"), readFile(file("klackk.rnk")));
    EXPECT_FALSE(page.files().at("klackk.tmp").has_value());

    page.type(" ");
    const std::optional<int> status = page.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ASSERT_TRUE(page.end());
    EXPECT_EQ(page.end()->status, 0);
    EXPECT_EQ(page.end()->signalNumber, 0);
    EXPECT_FALSE(page.displayTaken()) << "the display given back before the end";
    const Member bob = member();
    EXPECT_EQ(bob.games, 1);
    EXPECT_EQ(bob.hits, 3);
    EXPECT_EQ(bob.misses, 1);
    EXPECT_EQ(bob.last, 2);
}

TEST_F(ProgramForAPage, APageGoneInMidGameHangsUpAndPutsTheLastScoreBack) {
    PageSession& page = start();
    signIn(page);
    play(page, 4, 0);
    page.type("\x1b");
    ASSERT_TRUE(page.waitForText("Try again? (Y/N)")) << page.screen();
    page.type("y");
    ASSERT_TRUE(page.waitUntil([&] { return page.text(1, 16, 19) == "S: 1"; })) << page.screen();
    play(page, 2, 0);
    page.closeInput();
    const std::optional<int> status = page.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    ASSERT_TRUE(page.end());
    EXPECT_EQ(page.end()->status, 128 + SIGHUP);
    EXPECT_EQ(page.end()->signalNumber, SIGHUP);
    const Member bob = member();
    EXPECT_EQ(bob.games, 1) << "the unfinished game is not counted";
    EXPECT_EQ(bob.last, 4) << "its last score is back";
}

TEST_F(ProgramForAPage, TheJinglesNotesAreStampedWithThePCsClockInWholeTicks) {
    PageSession& page = start();
    signIn(page);
    ASSERT_TRUE(page.waitForText("READY !")) << page.screen();
    // "_1C1G1c2_2c1_1e1_1c1_1e1_1g9": the notes' pitches, equal-tempered with
    // A4 = 440 Hz, and the ticks from each note's start to the next one's.
    const auto divisor = [](int semitonesFromA4) {
        return static_cast<int>(std::lround(1193182 / (440 * std::pow(2.0, semitonesFromA4 / 12.0))));
    };
    const std::vector<int> pitches = {divisor(-9), divisor(-2), divisor(3), divisor(3), divisor(7),
                                      divisor(3),  divisor(7),  divisor(10)};
    const std::vector<int> ticksToNext = {1, 1, 4, 2, 2, 2, 2};
    std::vector<SpeakerChange> notes;
    for (const SpeakerChange& change : page.speaker())
        if (change.on) notes.push_back(change);
    ASSERT_EQ(notes.size(), pitches.size());
    constexpr double countsPerTick = 65536;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].divisor, pitches[i]) << i;
        if (i + 1 < notes.size()) {
            const double ticks = static_cast<double>(notes[i + 1].timerCount - notes[i].timerCount) / countsPerTick;
            EXPECT_NEAR(ticks, ticksToNext[i], 0.3) << i;
        }
    }
    // The clock is the time of day.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const double secondsOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    EXPECT_NEAR(static_cast<double>(notes.back().timerCount) / 1193182, secondsOfDay, 5);
}

std::int64_t wallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t localSecondsOfDay(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Under a class's server, which names a race on its own behalf: the game
// confirmed in its window joins it, waits under the notice, and starts at
// the close on the race's lines (the generator's, seeded with 0), its
// jingle at the clock's next whole second.
TEST_F(ProgramForAPage, UnderAClassServerAGameJoinsTheRaceItNamesAndStartsAtTheClose) {
    PageSession& page = start(0, {"--class"});
    // In the middle of a second, two and a half seconds on at least.
    const std::int64_t closeUs = (wallClockUs() / 1'000'000 + 3) * 1'000'000 + 500'000;
    page.sendRaw("r 12 0 " + std::to_string(closeUs) + "\n");
    signIn(page);
    ASSERT_TRUE(page.waitForText("Waiting for the race, ")) << page.screen();
    EXPECT_EQ(page.text(7, 1, 40).substr(0, 23), " Waiting for the race, ");
    const auto joined = [&] {
        return std::find(page.otherLines().begin(), page.otherLines().end(), "j 12") != page.otherLines().end();
    };
    ASSERT_TRUE(page.waitUntil(joined)) << "the program tells the class's server that its game joined";
    ASSERT_TRUE(page.waitForText("O O O")) << page.screen();
    EXPECT_GE(wallClockUs(), closeUs) << "not before the close";
    ASSERT_TRUE(page.waitUntil([&] { return page.text(10, 1, 1) == marker; })) << page.screen();
    EXPECT_EQ(page.text(9, 1, 40), "AKKE IKIUTUSHI HOKUTANN KIRIBARI KOUGAI ");
    ASSERT_FALSE(page.speaker().empty());
    const double expectedCount = static_cast<double>(localSecondsOfDay(static_cast<std::time_t>(closeUs / 1'000'000 + 1))) * 1193182;
    EXPECT_NEAR(static_cast<double>(page.speaker().front().timerCount), expectedCount, 65536)
        << "the jingle begins within a tick of the whole second after the close";
    page.type("\x1b");
    const auto told = [&] {
        return std::find(page.otherLines().begin(), page.otherLines().end(), "x 12 424f422020202020 0 0 0 0.0") !=
               page.otherLines().end();
    };
    ASSERT_TRUE(page.waitUntil(told)) << "the game stored, the class's server is told its figures";
    page.closeInput();
    ASSERT_TRUE(page.waitForExit());
}

// A page that takes nothing it is sent (its connection stalled, the
// server's buffer full) is hung up on after ten seconds, as a page gone.
TEST_F(ProgramForAPage, APageThatTakesNothingForTenSecondsIsHungUpOn) {
    const auto started = std::chrono::steady_clock::now();
    PageSession& page = start(4096);  // the smallest pipe: the title screen alone fills it
    const std::optional<int> status = page.waitForExitReadingNothing(20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(status) << "still running after " << seconds << " s";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_GE(seconds, 10.0);
}

struct Breach {
    const char* name;
    std::string bytes;
};

void PrintTo(const Breach& breach, std::ostream* out) { *out << breach.name; }

class APageThatSendsMoreThanKeys : public ProgramForAPage, public ::testing::WithParamInterface<Breach> {};

// Each ends that page's program, as a hang-up, and nothing of it is typed.
TEST_P(APageThatSendsMoreThanKeys, IsHungUpOn) {
    PageSession& page = start();
    ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
    page.sendRaw(GetParam().bytes);
    const std::optional<int> status = page.waitForExit(10);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_FALSE(page.shows("x")) << page.screen();
}

// Twice as many keys in a moment as a page may send in a second.
std::string aFloodOfKeys() {
    std::string keys;
    for (int i = 0; i < 200; ++i) keys += "k 0 Tab Tab\n";
    return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Table, APageThatSendsMoreThanKeys,
    ::testing::Values(Breach{"aMegabyteLine", std::string(1 << 20, 'x') + "\n"},
                    Breach{"bytesThatAreNotText", "k 0 KeyX \xff\xfe\n"},
                    Breach{"aMessageOfNoKnownForm", "x\n"},
                    Breach{"theMemberFileAskedFor", "f klackk.mem\n"},
                    // A race is the class's server's to name, never a page's.
                    Breach{"aRaceLineFromAPage", "r 1 0 1\n"},
                    Breach{"aFlood", aFloodOfKeys()}),
    [](const ::testing::TestParamInfo<Breach>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace klackk::testing
