// The real program for a page, its standard input and output the server's
// connection, the test in the page's place: a run from the sign-in to the
// ranking with the report sent to the page, a page gone in mid-game, the
// jingle on the PC's clock, pages that send more than keys and a page that
// takes nothing; for a class, the maintenance names refused and the player's
// status told the server; and the teacher's operations run as errands.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/page_session.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_SERVER_BINARY;
const std::string marker = "\u2584";  // the lower half block under the next character to type

// The figures of one 42-byte record that these tests compare; the recent average, a 6-byte real,
// is left out.
struct Member {
    int games, hits, misses, best, last;
};

// Low byte first, with the sign kept: FF FF reads as -1. The casts to an unsigned byte stop a char
// of 0x80 or more from spreading its sign over the other byte.
int le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// The low half is masked because le16 extends its sign. For 98304 the halves are 0x8000 and 1: the
// low one reads as -32768, the mask makes it 32768, and 65536 is added.
int le32(const std::string& bytes, std::size_t at) {
    return (le16(bytes, at) & 0xFFFF) | le16(bytes, at + 2) << 16;
}

// Each test gets a directory of its own and at most one session in page_ at a time. A test that
// needs two programs at once makes the second session itself, in the same directory.
class ProgramForAPage : public ::testing::Test {
protected:
    // A second call destroys the session before it, so a reference returned earlier must not be
    // used after another start or a page_.reset().
    PageSession& start(int outputPipeBytes = 0, const std::vector<std::string>& arguments = {}) {
        page_.emplace(program, directory_.path().string(), outputPipeBytes, arguments);
        return *page_;
    }

    std::filesystem::path file(const char* name) const { return directory_.path() / name; }

    // Reads a file that holds BOB alone, so it suits tests in which nobody else is stored. The
    // early return keeps the reads below inside the string when the size is wrong. The hits and
    // misses take four bytes each, the other figures two.
    Member member() const {
        const std::string bytes = readFile(file("klackk.mem"));
        EXPECT_EQ(bytes.size(), 42u);
        if (bytes.size() < 42) return {};
        EXPECT_EQ(bytes.substr(1, 8), "BOB     ");
        return Member{le16(bytes, 20), le32(bytes, 22), le32(bytes, 26), le16(bytes, 30), le16(bytes, 38)};
    }

    // The name is typed in small letters and stored in capitals. A failed ASSERT in this helper
    // leaves only the helper: the test goes on and fails at its next wait.
    void signIn(PageSession& page) {
        ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
        page.type("bob\n");
        ASSERT_TRUE(page.waitForText("OK? (Yes/No/Quit)")) << page.screen();
        page.type("y");
    }

    // Types the first `hits` characters of the target line and `misses` wrong keys.
    void play(PageSession& page, int hits, int misses) {
        // The marker under the first column shows that the line is out and waits for its first
        // key; the text is read only then, from the row above.
        ASSERT_TRUE(page.waitUntil([&] { return page.text(10, 1, 1) == marker; })) << page.screen();
        const std::string line = page.text(9, 1, 40);
        page.type(line.substr(0, static_cast<std::size_t>(hits)));
        for (int i = 0; i < misses; ++i) page.type("#");
        // The header as it stands after these keys, for 3 and 1 "H:  3 M: 1". The padding is right
        // for up to 99 hits and for misses of one digit.
        const std::string counts = "H:" + std::string(hits < 10 ? "  " : " ") + std::to_string(hits) + " M: " +
                                   std::to_string(misses);
        // Waiting for the counts makes sure the program has taken every key before the test goes
        // on to Esc or closes the connection.
        ASSERT_TRUE(page.waitUntil([&] { return page.row(1).find(counts) == 20; })) << page.screen();
    }

    TempDirectory directory_;
    std::optional<PageSession> page_;
};

TEST_F(ProgramForAPage, PlaysFromTheSignInToTheRankingAndSendsTheReportButNoLinkedFile) {
    PageSession& page = start();
    signIn(page);
    // 3 right and 1 wrong give the score 3 - 1 = 2 and a miss rate of 1 in 4, the 25.0% in the
    // line below.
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
    // Both requests get an answer. The refused one is an entry without contents, which is why the
    // size is 2 and the export is then tested with has_value.
    ASSERT_TRUE(page.waitUntil([&] { return page.files().size() == 2; }));
    EXPECT_EQ(page.files().at("klackk.rnk"), readFile(file("klackk.rnk")));
    EXPECT_FALSE(page.files().at("klackk.tmp").has_value());

    page.type(" ");
    const std::optional<int> status = page.waitForExit();
    ASSERT_TRUE(status);
    // The value is a raw wait status, so a normal exit has to be told from a signal before the
    // exit code is read.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ASSERT_TRUE(page.end());
    EXPECT_EQ(page.end()->status, 0);
    EXPECT_EQ(page.end()->signalNumber, 0);
    EXPECT_FALSE(page.displayTaken()) << "the display given back before the end";
    // Read after the program has ended, when it can no longer write the file.
    const Member bob = member();
    EXPECT_EQ(bob.games, 1);
    EXPECT_EQ(bob.hits, 3);
    EXPECT_EQ(bob.misses, 1);
    EXPECT_EQ(bob.last, 2);
}

// The page asks for the files by the names the program announced: a game
// that names its report and export otherwise is answered by those names,
// and the names it does not use are no file for the page.
TEST_F(ProgramForAPage, AnswersForTheReportAndTheExportByTheNamesTheGameGivesThem) {
    writeFile(file("class.rnk"), "the class's report\r\n");
    writeFile(file("class.tmp"), "the class's export\r\n");
    // This file exists on purpose: the request for it further down must fail because of its name,
    // not because there is nothing to read.
    writeFile(file("klackk.rnk"), "another report\r\n");
    page_.emplace(KLACKK_RENAMED_FILES_SERVER_BINARY, directory_.path().string());
    PageSession& page = *page_;
    ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
    EXPECT_NE(page.facts().find("\"report\":\"class.rnk\",\"exportText\":\"class.tmp\""), std::string::npos)
        << page.facts();
    page.sendRaw("f class.rnk\nf class.tmp\n");
    ASSERT_TRUE(page.waitUntil([&] { return page.files().size() == 2; }));
    EXPECT_EQ(page.files().at("class.rnk"), "the class's report\r\n");
    EXPECT_EQ(page.files().at("class.tmp"), "the class's export\r\n");

    // A name that was not announced ends the program with a hang-up. It leaves no entry in files()
    // at all, unlike the linked export in the test above, which is answered without contents.
    page.sendRaw("f klackk.rnk\n");
    const std::optional<int> status = page.waitForExit(10);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_EQ(page.files().count("klackk.rnk"), 0u);
}

TEST_F(ProgramForAPage, APageGoneInMidGameHangsUpAndPutsTheLastScoreBack) {
    PageSession& page = start();
    signIn(page);
    // The first game is finished and stored with 4 hits, so the last score is 4 when the second
    // one begins.
    play(page, 4, 0);
    page.type("\x1b");
    ASSERT_TRUE(page.waitForText("Try again? (Y/N)")) << page.screen();
    page.type("y");
    ASSERT_TRUE(page.waitUntil([&] { return page.text(1, 16, 19) == "S: 1"; })) << page.screen();
    play(page, 2, 0);
    // The end of its input is how the program learns that the page is gone; no signal is sent from
    // here.
    page.closeInput();
    const std::optional<int> status = page.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    ASSERT_TRUE(page.end());
    // The end line carries the shell's form of a death by signal, 128 + 1 = 129, while the process
    // itself really dies of SIGHUP, as the wait status shows.
    EXPECT_EQ(page.end()->status, 128 + SIGHUP);
    EXPECT_EQ(page.end()->signalNumber, SIGHUP);
    const Member bob = member();
    EXPECT_EQ(bob.games, 1) << "the unfinished game is not counted";
    // While a game runs the file holds 0 as the last score, as the new term's test below shows, so
    // the 4 has to be written back on the way out.
    EXPECT_EQ(bob.last, 4) << "its last score is back";
}

TEST_F(ProgramForAPage, TheJinglesNotesAreStampedWithThePCsClockInWholeTicks) {
    PageSession& page = start();
    signIn(page);
    ASSERT_TRUE(page.waitForText("READY !")) << page.screen();
    // "_1C1G1c2_2c1_1e1_1c1_1e1_1g9": the notes' pitches, equal-tempered with
    // A4 = 440 Hz, and the ticks from each note's start to the next one's.
    const auto divisor = [](int semitonesFromA4) {
        // The PC's timer runs at 1193182 Hz and the speaker sounds at that rate over the divisor.
        // A4 gives 1193182 / 440 = 2712 rounded, and the C three semitones above it 2280.
        return static_cast<int>(std::lround(1193182 / (440 * std::pow(2.0, semitonesFromA4 / 12.0))));
    };
    const std::vector<int> pitches = {divisor(-9), divisor(-2), divisor(3), divisor(3), divisor(7),
                                      divisor(3),  divisor(7),  divisor(10)};
    // One fewer than the pitches, because the last note has no next one to measure to.
    const std::vector<int> ticksToNext = {1, 1, 4, 2, 2, 2, 2};
    std::vector<SpeakerChange> notes;
    // Changes that turn the speaker off begin no note and are left out.
    for (const SpeakerChange& change : page.speaker())
        if (change.on) notes.push_back(change);
    // An ASSERT, because the loop below uses the index of a note in the other two lists as well.
    ASSERT_EQ(notes.size(), pitches.size());
    // The timer counts through 65536 for each clock tick, which makes about 18.2 ticks a second.
    // The tolerance of 0.3 tick below still tells one whole number of ticks from the next.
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
    // The count starts at local midnight, so divided by the timer's rate it is the second of the
    // day. Five seconds leave room for the time between the last note and the reading of the clock
    // here.
    EXPECT_NEAR(static_cast<double>(notes.back().timerCount) / 1193182, secondsOfDay, 5);
}

// Microseconds since the Unix epoch, the unit in which the race line gives its close.
std::int64_t wallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The seconds since local midnight, to be compared with the speaker's timer counts, which start
// there too.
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
    // The race's number, the seed of its lines and its close. It is sent before the sign-in, so
    // that the race is already named when the game is confirmed.
    page.sendRaw("r 12 0 " + std::to_string(closeUs) + "\n");
    signIn(page);
    ASSERT_TRUE(page.waitForText("Waiting for the race, ")) << page.screen();
    // Only the fixed beginning of the notice is compared; what follows in the row is left open.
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
    // The division cuts off the half second and the 1 goes on to the next whole second: a close at
    // 13.5 s expects the jingle at 14 s. Times 1193182 this becomes a timer count, and the 65536
    // allowed below is one tick.
    const double expectedCount = static_cast<double>(localSecondsOfDay(static_cast<std::time_t>(closeUs / 1'000'000 + 1))) * 1193182;
    EXPECT_NEAR(static_cast<double>(page.speaker().front().timerCount), expectedCount, 65536)
        << "the jingle begins within a tick of the whole second after the close";
    // Esc before any key ends the game with nothing typed, hence the zeros in the line expected
    // below. The name in it is "BOB" with its five spaces of padding, in hex.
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
    // Nothing is read while waiting, since taking even a little would make room in the pipe. The
    // limit of 20 seconds leaves ten to spare after the hang-up is due.
    const std::optional<int> status = page.waitForExitReadingNothing(20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(status) << "still running after " << seconds << " s";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_GE(seconds, 10.0);
}

// What a page sends and a name for it, which becomes part of the test's name.
struct Breach {
    const char* name;
    std::string bytes;
};

// GoogleTest finds this by the parameter's type and prints the name in its place, not the bytes,
// of which one case has a megabyte. It has to stay in the namespace of Breach to be found.
void PrintTo(const Breach& breach, std::ostream* out) { *out << breach.name; }

class APageThatSendsMoreThanKeys : public ProgramForAPage, public ::testing::WithParamInterface<Breach> {};

// Each ends that page's program, as a hang-up, and nothing of it is typed.
TEST_P(APageThatSendsMoreThanKeys, IsHungUpOn) {
    PageSession& page = start();
    // The breach is sent only once the prompt is up, so that anything of it taken as typing would
    // show on the screen. The check for "x" at the end relies on that.
    ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
    page.sendRaw(GetParam().bytes);
    // The limit of ten seconds tells a program that goes on running from one that hangs up.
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

// The function at the end makes the test names from the cases' names, so these must be unique and
// hold only letters, digits and underscores.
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


// ---- a class's pages and the server that lists them

// A member's record as the game stores it, its recent average a whole number.
std::string record(std::string_view name, std::int16_t games, std::int32_t hits, std::int32_t misses, std::int16_t best,
                   int recent, std::int16_t last = 0) {
    // All 42 bytes start as zero, so what is not set below, such as the last two bytes or a recent
    // average of 0, is stored as zero.
    std::string bytes(42, '\0');
    const auto put16 = [&](std::size_t at, int value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
    };
    // The name and the date each have their length in front: 1 + 8 and 1 + 10 bytes, which puts
    // the number of games at offset 20.
    bytes[0] = 8;
    // Padded with spaces and then cut to 8, so the replacement does not change the size and move
    // the fields after it.
    bytes.replace(1, 8, (std::string(name) + "        ").substr(0, 8));
    bytes[9] = 10;
    bytes.replace(10, 10, "2026- 9- 1");
    put16(20, games);
    // A 32-bit figure goes in as two halves, the low one first: 70000 is stored as 4464 and 1.
    put16(22, hits & 0xFFFF);
    put16(24, hits >> 16);
    put16(26, misses & 0xFFFF);
    put16(28, misses >> 16);
    put16(30, best);
    // The 6-byte real: the exponent biased by 129, then 39 bits of the
    // fraction after the leading 1 and the sign, highest byte last.
    if (recent > 0) {
        int exponent = 0;
        // frexp gives a number from 0.5 up to 1, so doubling it brings the leading 1 to the front
        // and the exponent byte is exponent + 128, not 129. 80 is 0.625 × 2^7: the byte is 135 and
        // the fraction left is 0.25.
        const double fraction = std::frexp(static_cast<double>(recent), &exponent) * 2 - 1;
        bytes[32] = static_cast<char>(exponent + 128);
        const auto bits = static_cast<std::uint64_t>(std::ldexp(fraction, 39));
        // The fraction is below 2^39, so the top bit of the fifth byte, the sign, stays 0.
        for (int i = 0; i < 5; ++i) bytes[static_cast<std::size_t>(33 + i)] = static_cast<char>(bits >> (8 * i) & 0xFF);
    }
    put16(38, last);
    return bytes;
}

// Two digits for each byte, the high half first. The casts keep a char of 0x80 or more from
// becoming a negative index.
std::string hexOf(std::string_view text) {
    std::string hex;
    for (const char c : text) {
        constexpr std::string_view digits = "0123456789abcdef";
        hex += digits[static_cast<std::uint8_t>(c) >> 4];
        hex += digits[static_cast<std::uint8_t>(c) & 0xF];
    }
    return hex;
}

// A member other than BOB, so that an import can be seen to replace the file. The last two
// figures, 6 and 7, land at the offsets 38 and 40 of the record.
const std::string anOldExport = "OLD     2000- 1- 1 1 2 3 4  5.0000000000E+00 6 7\r\n";

// One name typed at the prompt: with which options the program runs, whether klackk.mem exists
// beforehand, and whether the name is to be refused.
struct MaintenanceCase {
    const char* name;
    std::vector<std::string> options;
    const char* typed;
    bool memberFileThere;
    bool refused;
};

void PrintTo(const MaintenanceCase& c, std::ostream* out) { *out << c.name; }

class MaintenanceNames : public ProgramForAPage, public ::testing::WithParamInterface<MaintenanceCase> {};

// On a student's page nothing is read, made or changed for them: not
// klackk.mem (not even made when it is missing), not klackk.tmp.
TEST_P(MaintenanceNames, AreRefusedOnAStudentsPageOfAClassAlone) {
    const MaintenanceCase& c = GetParam();
    const std::string members = record("BOB", 3, 300, 30, 90, 80);
    if (c.memberFileThere) writeFile(file("klackk.mem"), members);
    // Written in every case: it is the text an import would take, and the file an export would
    // overwrite.
    writeFile(file("klackk.tmp"), anOldExport);
    PageSession& page = start(0, c.options);
    ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
    page.type(std::string(c.typed) + "\n");
    // Where the name is allowed, the program does its work and ends by itself with status 0,
    // without a sign-in.
    if (!c.refused) {
        ASSERT_TRUE(page.waitForExit());
        EXPECT_EQ(page.end()->status, 0);
        if (std::string_view(c.typed) == "dumptxt") {
            EXPECT_EQ(readFile(file("klackk.tmp")), c.memberFileThere ? "BOB     2026- 9- 1 3 300 30 90  8.0000000000E+01 0 0\r\n" : "");
        } else {
            const std::string imported = readFile(file("klackk.mem"));
            // One record of 42 bytes: BOB, who was in the file before, is gone, since the import
            // replaces the members and does not add to them.
            ASSERT_EQ(imported.size(), 42u);
            EXPECT_EQ(imported.substr(1, 8), "OLD     ");
            EXPECT_EQ(imported.substr(10, 10), "2000- 1- 1");
            EXPECT_EQ(le16(imported, 20), 1);
            EXPECT_EQ(le16(imported, 38), 6);
            EXPECT_EQ(le16(imported, 40), 7);
        }
        return;
    }
    const std::string name = std::string(c.typed) == "dumptxt" ? "DUMPTXT" : "LOADTXT";
    ASSERT_TRUE(page.waitForText(name + " is for the teacher, m(..)m")) << page.screen();
    EXPECT_EQ(page.text(8, 1, 40), " Press a key and sign in as yourself.   ");
    EXPECT_EQ(page.attribute(7, 1), 0x70) << "in the notice's reverse video";
    page.type("x");
    ASSERT_TRUE(page.waitUntil([&] { return !page.shows("is for the teacher"); })) << page.screen();
    ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
    // The files are compared before the sign-in that follows, so that these checks speak for the
    // refusal alone.
    EXPECT_EQ(readFile(file("klackk.tmp")), anOldExport);
    EXPECT_EQ(std::filesystem::exists(file("klackk.mem")), c.memberFileThere);
    if (c.memberFileThere) {
        EXPECT_EQ(readFile(file("klackk.mem")), members);
    }
    // After the refusal the same page can still be signed in on, and quitting ends the program
    // normally.
    page.type("bob\n");
    ASSERT_TRUE(page.waitForText("OK? (Yes/No/Quit)")) << page.screen();
    page.type("q");
    ASSERT_TRUE(page.waitForExit());
    EXPECT_EQ(page.end()->status, 0);
}

// With --class both names are refused, with and without a member file; without the option both do
// their work.
INSTANTIATE_TEST_SUITE_P(
    Table, MaintenanceNames,
    ::testing::Values(MaintenanceCase{"exportForAClass", {"--class"}, "dumptxt", true, true},
                      MaintenanceCase{"importForAClass", {"--class"}, "loadtxt", true, true},
                      MaintenanceCase{"exportForAClassWithNoMemberFile", {"--class"}, "dumptxt", false, true},
                      MaintenanceCase{"importForAClassWithNoMemberFile", {"--class"}, "loadtxt", false, true},
                      MaintenanceCase{"exportForAPage", {}, "dumptxt", true, false},
                      MaintenanceCase{"importForAPage", {}, "loadtxt", true, false}),
    [](const ::testing::TestParamInfo<MaintenanceCase>& info) { return std::string(info.param.name); });

// The fields of one "w" line in the order they are sent, the name in hex or "-".
struct Status {
    std::string doing, name;
    int score, hits, misses, secondsLeft;
};

std::vector<Status> statuses(const PageSession& page) {
    std::vector<Status> all;
    for (const std::string& line : page.otherLines()) {
        // Lines of other kinds, such as the "j" and "x" lines of a race, are passed over.
        if (!line.starts_with("w ")) continue;
        std::istringstream fields(line.substr(2));
        Status status;
        // Splitting at white space works because the name comes in hex: the padding of "BOB     "
        // would otherwise break it up.
        fields >> status.doing >> status.name >> status.score >> status.hits >> status.misses >> status.secondsLeft;
        all.push_back(status);
    }
    return all;
}

// From the name prompt to the ranking, what the player does and the game's
// figures as the page's screen shows them, each line a change.
TEST_F(ProgramForAPage, TellsTheServerWhatThePlayerIsDoingAsItChanges) {
    PageSession& page = start(0, {"--class"});
    signIn(page);
    play(page, 5, 2);
    page.type("\x1b");
    ASSERT_TRUE(page.waitForText("Try again? (Y/N)")) << page.screen();
    page.type("n");
    ASSERT_TRUE(page.waitForText("** KLACK RANKING **")) << page.screen();
    // The ranking on the screen does not mean that its status line has been read as well, so that
    // is waited for before the list is taken.
    ASSERT_TRUE(page.waitUntil([&] { return !statuses(page).empty() && statuses(page).back().doing == "ranking"; }));
    const std::vector<Status> told = statuses(page);

    std::vector<std::string> doings;
    for (std::size_t i = 0; i < told.size(); ++i) {
        // Runs of the same activity count once, so the many lines of a game become a single "game"
        // in the order compared below.
        if (doings.empty() || doings.back() != told[i].doing) doings.push_back(told[i].doing);
        if (i > 0) {
            const Status& a = told[i - 1];
            const Status& b = told[i];
            EXPECT_FALSE(a.doing == b.doing && a.name == b.name && a.score == b.score && a.hits == b.hits &&
                         a.misses == b.misses && a.secondsLeft == b.secondsLeft)
                << "line " << i << " tells nothing new";
        }
        EXPECT_EQ(told[i].name, told[i].doing == "name" ? "-" : hexOf("BOB     ")) << i;
        EXPECT_EQ(told[i].score, told[i].hits - told[i].misses) << i;
    }
    EXPECT_EQ(doings, (std::vector<std::string>{"name", "confirm", "game", "result", "ranking"}));
    EXPECT_EQ(told.front().score + told.front().hits + told.front().misses + told.front().secondsLeft, 0);
    const auto firstOfGame = std::find_if(told.begin(), told.end(), [](const Status& t) { return t.doing == "game"; });
    ASSERT_NE(firstOfGame, told.end());
    EXPECT_EQ(firstOfGame->secondsLeft, 60);
    EXPECT_EQ(firstOfGame->hits + firstOfGame->misses, 0);
    // The game's figures grow with its keys, as its header showed them: "H:  5 M: 2".
    const Status* last = &*firstOfGame;
    // The loop ends with the game's own lines, which leaves `last` at the final one of them.
    // Neighbours are compared for order only, since how many lines a game sends depends on its
    // timing.
    for (auto t = firstOfGame; t != told.end() && t->doing == "game"; ++t) {
        EXPECT_GE(t->hits, last->hits);
        EXPECT_GE(t->misses, last->misses);
        EXPECT_LE(t->secondsLeft, last->secondsLeft);
        last = &*t;
    }
    EXPECT_EQ(last->hits, 5);
    EXPECT_EQ(last->misses, 2);
    // The ranking adds a single line, so the result is the one before the last. It gives 5 - 2 = 3
    // and no seconds left, although Esc ended the game early.
    const Status& result = told[told.size() - 2];
    EXPECT_EQ(result.doing, "result");
    EXPECT_EQ(result.hits, 5);
    EXPECT_EQ(result.misses, 2);
    EXPECT_EQ(result.score, 3);
    EXPECT_EQ(result.secondsLeft, 0);
    EXPECT_EQ(told.back().hits, 5) << "the ranking keeps the last game's figures";
}

// ---- the teacher's operations, run as the class's server runs them

class TeachersErrand : public ProgramForAPage {
protected:
    // The errand run to its end; its status.
    int run(const std::vector<std::string>& options, std::optional<std::string> input = std::nullopt) {
        // The session stays in page_ after the return, so that a test can look at its end line and
        // the files handed over. The checks here are EXPECTs because an ASSERT cannot be used in a
        // function that returns a value.
        PageSession& page = start(0, options);
        if (input) page.sendRaw(*input);
        // The end of the input also marks the end of an import's text, so it comes after the text
        // is sent.
        page.closeInput();
        const std::optional<int> status = page.waitForExit();
        EXPECT_TRUE(status) << "still running";
        EXPECT_TRUE(page.end()) << "no end line";
        // One message for each file and one for the end: an errand draws no screen and sends no
        // status.
        EXPECT_EQ(page.messageCount(), page.files().size() + 1) << "nothing but what the errand hands over and its end";
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == page.end()->status);
        return page.end() ? page.end()->status : -1;
    }
    PageSession& page() { return *page_; }
    // The file the errand handed over; empty when none.
    std::string handed(const char* name) const {
        // Both a file that was not sent and one answered without contents give an empty string; a
        // test that must know that nothing came looks at files() itself.
        const auto found = page_->files().find(name);
        return found == page_->files().end() || !found->second ? std::string() : *found->second;
    }

    std::vector<std::string> directoryEntries() const {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(directory_.path()))
            entries.push_back(entry.path().filename().string());
        // The directory is read in no fixed order, and the tests compare the whole list.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

// The report's layout and rank numbers: equal recent averages share one and
// keep their order in the member file.
TEST_F(TeachersErrand, TheRankingIsTheGamesOwnReportWithNothingWritten) {
    // The order comes from the recent average: 200, 180, 180, 150, numbered 1, 2, 2, 4. The
    // Average column is hits less misses over games, for CAROL (2000 - 100) / 10 = 190, and Miss%
    // is misses over all keys, for BOB 50 / 1150 = 4.35%.
    const std::string members = record("CAROL", 10, 2000, 100, 260, 180) + record("ANN", 4, 700, 100, 160, 150) +
                                record("BOB", 5, 1100, 50, 230, 200) + record("DAN", 2, 400, 0, 99, 180);
    writeFile(file("klackk.mem"), members);
    ASSERT_EQ(run({"--ranking"}), 0);
    const std::string report = handed("klackk.rnk");
    // The title is checked only at its two ends; what stands between them is left open. Everything
    // after it is compared to the byte.
    const std::size_t titleEnd = report.find("\r\n");
    ASSERT_NE(titleEnd, std::string::npos) << report;
    EXPECT_TRUE(report.starts_with("******* KLACKK ver 1.0  / RANKING: ")) << report;
    EXPECT_TRUE(report.substr(0, titleEnd).ends_with(" ********")) << report;
    EXPECT_EQ(report.substr(titleEnd),
              "\r\n"
              "\r\n"
              "    Recent  Name      Rank              Average   Best    Miss%\r\n"
              "\r\n"
              " 1  200.00  BOB       Commodore          210.00    230    4.35%\r\n"
              " 2  180.00  CAROL     Marshal            190.00    260    4.76%\r\n"
              " 2  180.00  DAN       Cadet              200.00     99    0.00%\r\n"
              " 4  150.00  ANN       Squadron Leader    150.00    160   12.50%\r\n");
    EXPECT_EQ(readFile(file("klackk.mem")), members);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"klackk.mem"}) << "no klackk.rnk";
}

TEST_F(TeachersErrand, TheRankingBeforeAnyoneHasPlayedHasNoMemberAndMakesNoMemberFile) {
    ASSERT_EQ(run({"--ranking"}), 0);
    EXPECT_TRUE(handed("klackk.rnk").ends_with("\r\n\r\n    Recent  Name      Rank              Average   Best    Miss%\r\n\r\n"));
    // A missing klackk.mem counts as no members, and reading it must not create it.
    EXPECT_TRUE(directoryEntries().empty());
}

TEST_F(TeachersErrand, MoreMembersThanTheRankingTakesAreRefusedAsTheGameRefusesThem) {
    std::string members;
    // Each of the 65 names is different, so they are 65 members and not one stored again and
    // again.
    for (int i = 0; i < 65; ++i) members += record("M" + std::to_string(i), 1, 100, 10, 90, 90);
    writeFile(file("klackk.mem"), members);
    ASSERT_EQ(run({"--ranking"}), 1);
    EXPECT_EQ(page().end()->message, "Too many members to make ranking, m(..)m");
    EXPECT_TRUE(page().files().empty());
}

// As DUMPTXT writes it: 1200 lines of 58 bytes, longer than a page may be sent.
TEST_F(TeachersErrand, TheExportIsTheTextDumptxtWritesWithNoFileWritten) {
    std::string members;
    std::string expected;
    for (int i = 0; i < 1200; ++i) {
        // Counting from 1000 keeps each name at five characters, so the three spaces in the
        // expected line always fill it up to 8. All the lines together make 69600 bytes.
        const std::string name = "M" + std::to_string(1000 + i);
        members += record(name, 5, 1100, 50, 230, 200, 210);
        expected += name + "   2026- 9- 1 5 1100 50 230  2.0000000000E+02 210 0\r\n";
    }
    writeFile(file("klackk.mem"), members);
    ASSERT_EQ(run({"--export"}), 0);
    EXPECT_EQ(handed("klackk.tmp"), expected);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"klackk.mem"});
}

// The malformed number stands in the second line, after a good one. The file must still be as it
// was, so no member may be stored before the whole text has passed.
TEST_F(TeachersErrand, TheImportTakesTheTextWithTheChecksOfLoadtxt) {
    const std::string before = record("OLD", 1, 2, 3, 4, 5);
    const std::string taro = "TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n";
    const struct {
        const char* what;
        std::string text;
        int status;
        std::string said;
    } cases[] = {
        {"two members", taro + "BOB     2026- 9- 1 3 300 30 90  8.0000000000E+01 80 70\r\n", 0, "klackk.mem holds 2 members now."},
        {"an empty text", "", 0, "klackk.mem holds 0 members now."},
        {"a malformed number", taro + "BOB     2026- 9- 1 3 3x0 30 90  8.0000000000E+01 80 70\r\n", 106, "Runtime error 106 at "},
        {"longer than any export", std::string(2949031, ' '), 1, "The text is longer than any export of klackk.mem"},
    };
    for (const auto& c : cases) {
        // Written anew for each case, with a member that is in none of the texts, so that a file
        // left alone and one replaced can be told apart.
        writeFile(file("klackk.mem"), before);
        EXPECT_EQ(run({"--import"}, c.text), c.status) << c.what;
        // Only the beginning is compared, because the runtime error's message goes on with an
        // address.
        EXPECT_TRUE(page().end()->message.starts_with(c.said)) << c.what << ": " << page().end()->message;
        if (c.status == 0) {
            // Each member's line once more through the export, which gives back the text.
            page_.reset();
            ASSERT_EQ(run({"--export"}), 0) << c.what;
            EXPECT_EQ(handed("klackk.tmp"), c.text) << c.what;
        } else {
            EXPECT_EQ(readFile(file("klackk.mem")), before) << c.what;
        }
        page_.reset();
    }
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"klackk.mem"}) << "no klackk.tmp";
}

// The local date, with no number for the first file of a day and "-2", "-3" and so on for the
// later ones. tm_year counts from 1900 and tm_mon from 0, hence the additions.
std::string todaysKeptName(int n) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[48];
    std::snprintf(name, sizeof name, "klackk-%04d-%02d-%02d%s.mem", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  n == 1 ? "" : ("-" + std::to_string(n)).c_str());
    return name;
}

// The last term's file is kept under today's name, never over an older one;
// a game that ends after the new term began lands in the new term's file.
TEST_F(TeachersErrand, ANewTermKeepsTheMemberFileUnderADatedNameAndStartsAnEmptyOne) {
    const std::string lastTerm = record("ANN", 4, 700, 100, 160, 150) + record("BOB", 3, 300, 30, 90, 80, 75);
    writeFile(file("klackk.mem"), lastTerm);
    // Today's plain name is already taken, so the file must be kept under the name with "-2" and
    // this one left as it is.
    writeFile(file(todaysKeptName(1).c_str()), "an older one");
    // A session apart from page_, because each errand replaces page_ while this player's game has
    // to go on.
    PageSession player(program, directory_.path().string());
    signIn(player);
    play(player, 4, 0);

    ASSERT_EQ(run({"--new-term"}), 0);
    EXPECT_EQ(page().end()->message, "The last term's klackk.mem is kept as " + todaysKeptName(2) + ".");
    // The same records but for BOB's last score, which is 0 in place of 75 because his game is
    // running.
    const std::string playing = record("ANN", 4, 700, 100, 160, 150) + record("BOB", 3, 300, 30, 90, 80, 0);
    EXPECT_EQ(readFile(file(todaysKeptName(2).c_str())), playing) << "as it was, BOB's game running";
    EXPECT_EQ(readFile(file(todaysKeptName(1).c_str())), "an older one");
    EXPECT_EQ(readFile(file("klackk.mem")), "");

    player.type("\x1b");
    ASSERT_TRUE(player.waitForText("Try again? (Y/N)")) << player.screen();
    // Once the question is on the screen the game has been stored. ANN stayed in the kept file, so
    // the new one holds a single record.
    const std::string bob = readFile(file("klackk.mem"));
    ASSERT_EQ(bob.size(), 42u) << "the game in the new term's file";
    EXPECT_EQ(bob.substr(1, 8), "BOB     ");
    // BOB's figures go on from those he signed in with: 3 + 1 games and 300 + 4 right keys.
    EXPECT_EQ(le16(bob, 20), 4) << "its games";
    EXPECT_EQ(le32(bob, 22), 304) << "its right keys";

    page_.reset();
    ASSERT_EQ(run({"--new-term"}), 0);
    EXPECT_EQ(page().end()->message, "The last term's klackk.mem is kept as " + todaysKeptName(3) + ".");
    EXPECT_EQ(readFile(file(todaysKeptName(3).c_str())), bob);
    page_.reset();
    // The file is empty now, so nothing is kept and no fourth name appears; the list below has the
    // three kept files and klackk.mem.
    ASSERT_EQ(run({"--new-term"}), 0);
    EXPECT_EQ(page().end()->message, "klackk.mem was empty: there was nothing to keep.");
    std::vector<std::string> expected{"klackk.mem", todaysKeptName(1), todaysKeptName(2), todaysKeptName(3)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directoryEntries(), expected);
}

// The message names the option that was not accepted. In the second case --class is fine alone,
// but --ranking may not follow it, so the last option is the one named in each case.
TEST_F(TeachersErrand, AnOptionOfNoKnownKindEndsTheProgramWithStatus2) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--rank"}, std::vector<std::string>{"--class", "--ranking"}, std::vector<std::string>{"-s"}}) {
        EXPECT_EQ(run(options), 2) << options.back();
        EXPECT_TRUE(page().end()->message.starts_with("klackk-server: " + options.back() + " is not an option here"))
            << page().end()->message;
        page_.reset();
    }
}

}  // namespace
}  // namespace klackk::testing
