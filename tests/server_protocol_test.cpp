// The lines the program on the server and its page exchange: the screen's
// changes read back by a decoder of the test's own, and every kind of
// message a page might send, well-formed or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "platform/server/page_keys.h"
#include "platform/server/protocol.h"

namespace klackk::server {
namespace {

// The game's files as it names them, and as a game that named its report
// and its export otherwise would.
const GameFiles klackkFiles{"klackk.mem", "klackk.rnk", "klackk.tmp", "LOADTXT", 2'949'030};
// It differs from klackkFiles in the three file names alone, so a case that passes with one and
// fails with the other turns on the names and on nothing else.
const GameFiles renamedFiles{"class.mem", "class.rnk", "class.tmp", "LOADTXT", 2'949'030};

// ---- from the program

VideoBuffer blankScreen() {
    // The braces zero the whole buffer first; the loop then writes both bytes of each cell.
    VideoBuffer cells{};
    // A cell is two bytes, the character and then its attribute, hence the step of two. Cell 1
    // lies at bytes 2 and 3, cell 1999 at bytes 3998 and 3999.
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    return cells;
}

// Applies a present line the way the page reads it.
void applyPresent(const std::string& line, VideoBuffer& cells, CursorState& cursor) {
    // A failed ASSERT leaves only this helper, not the test that called it, and works only in a
    // function that returns void. The caller must compare the buffer and the cursor itself
    // afterwards, as it does.
    ASSERT_EQ(line.substr(0, 2), "p ");
    ASSERT_EQ(line.back(), '\n');
    std::vector<std::string> fields;
    std::size_t start = 2;
    // Splits at blanks and at the newline, which closes the last field; the loop ends when no
    // separator is left. "p 3 4 1 0:4107\n" gives the fields "3", "4", "1" and "0:4107".
    for (std::size_t end; (end = line.find_first_of(" \n", start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    // The three cursor fields come even when no cell has changed; the runs, if there are any,
    // follow from the fourth field on.
    ASSERT_GE(fields.size(), 3u);
    cursor = CursorState{std::stoi(fields[0]), std::stoi(fields[1]), fields[2] == "1"};
    for (std::size_t i = 3; i < fields.size(); ++i) {
        const std::size_t colon = fields[i].find(':');
        ASSERT_NE(colon, std::string::npos) << fields[i];
        // A run names its first cell, while the buffer counts bytes, so the number is doubled:
        // cell 79 begins at byte 158.
        std::size_t at = 2 * std::stoul(fields[i].substr(0, colon));
        const std::string hex = fields[i].substr(colon + 1);
        // A cell takes four hex digits, two for the character and two for the attribute. A run of
        // another length would end within a cell or a byte.
        ASSERT_EQ(hex.size() % 4, 0u) << "whole cells";
        // Two digits make one byte, so h moves by two and at by one. The run "79:58075907" fills
        // bytes 158 to 161, across the end of the row, since the buffer has no gap between rows.
        for (std::size_t h = 0; h < hex.size(); h += 2, ++at) {
            // Checked before each write, so that a run reaching past the last cell fails the test
            // instead of writing outside the buffer.
            ASSERT_LT(at, cells.size());
            cells[at] = static_cast<std::uint8_t>(std::stoul(hex.substr(h, 2), nullptr, 16));
        }
    }
}

// Fixes the exact text of the line, which a page's decoder depends on. The next test checks only
// that lines read back properly, and would accept other ways of cutting the runs.
TEST(ServerProtocol, APresentCarriesTheChangedCellsInRunsAndTheCursor) {
    const VideoBuffer before = blankScreen();
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::uint8_t>> changedCharacters;  // cell, new character
        std::string expected;
    };
    // With cells 10 and 12 changed, cell 11 goes along as 2007, a blank with its attribute: four
    // digits, as long as the " 12:" that a second run would need. With cells 10 and 13 changed,
    // the two blanks between would take eight digits, and a new run begins instead.
    const std::vector<Case> cases = {
        {"nothing changed", {}, "p 3 4 1\n"},
        {"the first cell", {{0, 'A'}}, "p 3 4 1 0:4107\n"},
        {"the last cell", {{1999, 'z'}}, "p 3 4 1 1999:7a07\n"},
        {"one unchanged cell between is sent along", {{10, 'A'}, {12, 'B'}}, "p 3 4 1 10:410720074207\n"},
        {"two unchanged cells between make two runs", {{10, 'A'}, {13, 'B'}}, "p 3 4 1 10:4107 13:4207\n"},
        {"a row's end and the next row's start", {{79, 'X'}, {80, 'Y'}}, "p 3 4 1 79:58075907\n"},
    };
    for (const Case& c : cases) {
        VideoBuffer now = before;
        // Only the character byte changes. The 07 after each character in the expected lines shows
        // that a changed cell is sent whole, with the attribute that stayed the same.
        for (const auto& [cell, character] : c.changedCharacters) now[2 * cell] = character;
        std::string line;
        appendPresent(line, before, now, CursorState{3, 4, true});
        EXPECT_EQ(line, c.expected) << c.name;
    }
}

// Works like a page that keeps its own copy: each line is made from the difference between that
// copy and the new screen, then applied to the copy. One missed byte would make the two differ in
// that same round.
TEST(ServerProtocol, PresentsReadBackGiveTheScreenFromAnyStart) {
    // From the page's first, all-zero copy; then random changes of every kind.
    VideoBuffer page{};
    CursorState cursor;
    VideoBuffer now = blankScreen();
    // A fixed seed repeats the same changes on every run with the same C library, so the round
    // named in a failure can be reached again.
    std::srand(19);
    for (int round = 0; round < 200; ++round) {
        const VideoBuffer before = page;
        // The ranges are those of 25 rows and 80 columns. The cursor is drawn anew each round,
        // whether or not a cell changes.
        const CursorState expectedCursor{std::rand() % 25, std::rand() % 80, std::rand() % 2 == 0};
        std::string line;
        appendPresent(line, before, now, expectedCursor);
        applyPresent(line, page, cursor);
        // Fatal, because the next round takes page as its starting point: after one difference the
        // later rounds would tell nothing new.
        ASSERT_EQ(page, now) << "round " << round;
        ASSERT_EQ(cursor, expectedCursor);
        // Runs after the comparison, so page lags behind by just these changes, 0 to 39 of them.
        // They hit single bytes, so an attribute may change without its character, a byte may be
        // hit twice, or a byte may get the value it already had.
        for (int change = std::rand() % 40; change > 0; --change)
            now[static_cast<std::size_t>(std::rand()) % now.size()] = static_cast<std::uint8_t>(std::rand());
    }
}

// All lines go into one string that is never cleared, which also shows that each function appends,
// leaves the earlier lines alone and ends its own line.
TEST(ServerProtocol, TheOtherMessagesOfTheProgram) {
    std::string out;
    appendDisplayTaken(out, true);
    appendDisplayTaken(out, false);
    // The bytes travel as hex digits, so the carriage return, the line feed and FFh cannot end the
    // line early or break its text: they become 0d, 0a and ff.
    appendStdout(out, "Hi\r\n\xff");
    // The product, 4295455200, is greater than 32 bits can hold. LL makes the multiplication
    // itself 64 bits wide; in int it would overflow before the call.
    appendSpeaker(out, 1193182LL * 3600, 2048, true);
    appendSpeaker(out, 0, 1, false);
    appendFile(out, "klackk.rnk", std::string("ab\r\n"));
    // A file without contents to send is written as "-", and one a single byte over fileBytesSent
    // as "+", so the receiver can tell the two apart.
    appendFile(out, "klackk.tmp", std::nullopt);
    appendFile(out, "klackk.tmp", std::string(fileBytesSent + 1, 'x'));
    appendEnd(out, 2, 0, "Runtime error 002 at 1A2B:0010.\r\n");
    // An empty message still leaves the blank before it: the line is "e 129 1 " with nothing after
    // the blank.
    appendEnd(out, 129, 1, "");
    appendRaceJoined(out, 4294967295u);
    // The name goes out as hex of all eight bytes, its padding blanks included as 20, so it cannot
    // be taken for two fields. The miss rate is a text and is passed on as written.
    appendRaceGame(out, 4, RaceGame{"BOB     ", -3, 5, 8, "61.5"});
    // A status without a name writes "-" in the name's place, so the line has the same number of
    // fields as one with a name.
    appendPlayerStatus(out, host::PlayerStatus{});
    appendPlayerStatus(out, host::PlayerStatus{.doing = host::Doing::game, .name = {'B', 'O', 'B', ' ', ' ', ' ', ' ', ' '},
                                               .nameLength = 8, .score = -3, .hits = 5, .misses = 8, .secondsLeft = 41});
    // The same contents that appendFile answered with "+" are written out in full here: this
    // function does not apply that bound.
    appendWholeFile(out, "klackk.tmp", std::string(fileBytesSent + 1, 'x'));
    std::string longFileInHex;
    // The loop includes fileBytesSent itself and so adds one pair of digits more than that number,
    // 78 being the code of 'x'.
    for (std::size_t i = 0; i <= fileBytesSent; ++i) longFileInHex += "78";
    EXPECT_EQ(out,
              "d 1\n"
              "d 0\n"
              "o 48690d0aff\n"
              "s 4295455200 2048 1\n"
              "s 0 1 0\n"
              "f klackk.rnk 61620d0a\n"
              "f klackk.tmp -\n"
              "f klackk.tmp +\n"
              "e 2 0 52756e74696d65206572726f722030303220617420314132423a303031302e0d0a\n"
              "e 129 1 \n"
              "j 4294967295\n"
              "x 4 424f422020202020 -3 5 8 61.5\n"
              "w name - 0 0 0 0\n"
              "w game 424f422020202020 -3 5 8 41\n"
              "f klackk.tmp " + longFileInHex + "\n");
}

// The class's server reads the program's lines back as the program wrote
// them, and takes no line of another kind, or of a malformed field, for one.
TEST(ServerProtocol, TheProgramsLinesReadBackAsTheyWereWritten) {
    std::string line;
    appendFile(line, "klackk.rnk", std::string("ab\r\n\x82"));
    ASSERT_TRUE(readFile(line.substr(0, line.size() - 1)));
    // The byte 82h has to come back unchanged: file contents are bytes, not UTF-8 text.
    EXPECT_EQ(readFile(line.substr(0, line.size() - 1))->contents, std::string("ab\r\n\x82"));
    EXPECT_EQ(readFile("f klackk.rnk -")->name, "klackk.rnk");
    // The line itself is read, and only its contents are missing. A caller must therefore test
    // contents apart from the result of readFile.
    EXPECT_EQ(readFile("f klackk.tmp +")->contents, std::nullopt) << "too long to be sent";

    line.clear();
    appendEnd(line, 106, 0, "Runtime error 106 at 0001:0002.\r\n");
    const std::optional<EndLine> end = readEnd(line.substr(0, line.size() - 1));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 106);
    EXPECT_EQ(end->signalNumber, 0);
    EXPECT_EQ(end->message, "Runtime error 106 at 0001:0002.\r\n");
    // The blank after the signal number stays when the message is empty, and the reader gives an
    // empty message, not a failure.
    EXPECT_EQ(readEnd("e 129 1 ")->message, "");

    line.clear();
    appendRaceJoined(line, 4294967295u);
    EXPECT_EQ(readRaceJoined(line.substr(0, line.size() - 1)), 4294967295u);

    line.clear();
    // The blank right after \x82 also ends the escape; a hex digit there would be drawn into it.
    // The name has eight bytes, one of them above 127.
    appendRaceGame(line, 4, RaceGame{"ZO\x82     ", -3, 5, 8, "61.5"});
    const std::optional<RaceGameLine> game = readRaceGame(line.substr(0, line.size() - 1));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->race, 4u);
    EXPECT_EQ(game->name, "ZO\x82     ");
    EXPECT_EQ(std::tuple(game->score, game->hits, game->misses, game->missRate), std::tuple(-3, 5, 8, std::string("61.5")));

    line.clear();
    appendPlayerStatus(line, host::PlayerStatus{.doing = host::Doing::game, .name = {'B', 'O', 'B', ' ', ' ', ' ', ' ', ' '},
                                                .nameLength = 8, .score = -3, .hits = 5, .misses = 8, .secondsLeft = 41});
    const std::optional<PlayerStatusLine> status = readPlayerStatus(line.substr(0, line.size() - 1));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->doing, "game");
    EXPECT_EQ(status->name, "BOB     ");
    EXPECT_EQ(std::tuple(status->score, status->hits, status->misses, status->secondsLeft), std::tuple(-3, 5, 8, 41));
    line.clear();
    appendPlayerStatus(line, host::PlayerStatus{.doing = host::Doing::ranking});
    // The "-" written for a missing name reads back as an empty string, not as a dash.
    EXPECT_EQ(readPlayerStatus(line.substr(0, line.size() - 1))->name, "") << "not signed in";
    EXPECT_EQ(readPlayerStatus(line.substr(0, line.size() - 1))->doing, "ranking");

    line.clear();
    appendFacts(line, R"({"files":{}})");
    // The text after "h " comes back character for character; the test does not ask the reader to
    // look into it.
    EXPECT_EQ(readFacts(line.substr(0, line.size() - 1)), R"({"files":{}})");

    // The kind follows from the first letter and the blank after it alone. "x 1" counts as a
    // race's game though its fields are missing, which is for readRaceGame to judge, while "w" and
    // "wx", without that blank, are no kind at all.
    const struct {
        std::string_view line;
        std::optional<ProgramLine> kind;
    } kinds[] = {{"h {}", ProgramLine::facts}, {"d 1", ProgramLine::display}, {"l 0", ProgramLine::keysAwaited},
                 {"o 41", ProgramLine::stdoutBytes}, {"p 0 0 1", ProgramLine::present}, {"s 0 1 0", ProgramLine::speaker},
                 {"f a -", ProgramLine::file}, {"e 0 0 ", ProgramLine::end}, {"j 1", ProgramLine::raceJoined},
                 {"x 1", ProgramLine::raceGame}, {"w name", ProgramLine::playerStatus}, {"n hi", std::nullopt},
                 {"w", std::nullopt}, {"wx", std::nullopt}, {"", std::nullopt}};
    for (const auto& k : kinds) EXPECT_EQ(programLineKind(k.line), k.kind) << k.line;

    // Each line has one flaw: a name of seven bytes instead of eight, a rate without its decimal,
    // a field too few or too many, an unknown word, an odd number of hex digits, a digit g, a
    // blank at the end. All five readers see every line, so none may take another kind's line for
    // its own either.
    for (const std::string_view wrong : {"x 4 424f4220202020 -3 5 8 61.5", "x 4 424f422020202020 -3 5 8 61",
                                         "x 4 424f422020202020 -3 5 8", "j 4 5", "j -", "w play - 0 0 0 0",
                                         "w game - 0 0 0", "w game 424f42 0 0 0 0", "e 0 0 4", "e x 0 ", "f klackk.rnk 6g",
                                         "j 4 "})
        EXPECT_FALSE(readRaceGame(wrong) || readRaceJoined(wrong) || readPlayerStatus(wrong) || readEnd(wrong) ||
                     readFile(wrong))
            << wrong;
}

// Takes the line through both ends, written by appendRace and read by PageReader, so that a change
// of the format on one side alone shows up.
TEST(ServerProtocol, TheClassServersRaceLineReadsBackAsItWasWritten) {
    // The largest 32-bit number, and a time in microseconds that needs 64 bits: a narrower type on
    // either side would change them.
    const RaceLine race{4294967295u, 123456789u, 1'767'225'600'500'000};
    std::string line;
    appendRace(line, race);
    EXPECT_EQ(line, "r 4294967295 123456789 1767225600500000\n");
    // The second argument lets race lines in. Without it the same line is refused as an unknown
    // message.
    PageReader reader(klackkFiles, true);
    std::vector<PageMessage> messages;
    EXPECT_EQ(reader.feed(line, 0, messages), Breach::none);
    // Fatal, since the lines below read messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, PageMessage::Kind::race);
    EXPECT_EQ(messages[0].race, race);
}

// The text is put between "h " and the newline as it is, its quotation marks not escaped.
TEST(ServerProtocol, TheFactsAreOneLine) {
    std::string out;
    appendFacts(out, R"({"screen":{"columns":80},"files":{"report":"klackk.rnk"}})");
    EXPECT_EQ(out, "h {\"screen\":{\"columns\":80},\"files\":{\"report\":\"klackk.rnk\"}}\n");
}

// ---- from the page

PageMessage key(unsigned modifiers, std::string code, std::string name) {
    PageMessage message;
    message.key = PageKey{modifiers, std::move(code), std::move(name)};
    return message;
}

// Fields of the other kinds keep their defaults. The comparison below looks at them too, so a
// reader that left something in them would fail.
PageMessage raceLine(std::uint32_t number, std::uint32_t seed, std::int64_t closeUs) {
    PageMessage message;
    message.kind = PageMessage::Kind::race;
    message.race = RaceLine{number, seed, closeUs};
    return message;
}

PageMessage fileRequest(std::string name) {
    PageMessage message;
    message.kind = PageMessage::Kind::fileRequest;
    message.fileName = std::move(name);
    return message;
}

// Compares the fields of every kind, whatever kind is. Googletest's own templates do not find an
// operator in this unnamed namespace for a type from outside it, so the tests compare inside
// EXPECT_TRUE instead of using EXPECT_EQ.
bool operator==(const PageMessage& a, const PageMessage& b) {
    return a.kind == b.kind && a.key.modifiers == b.key.modifiers && a.key.code == b.key.code && a.key.key == b.key.key &&
           a.fileName == b.fileName && a.race == b.race;
}

// The last two members have defaults, which most rows leave as they are. A row that names other
// files must spell out classLines first, as the members are filled in order.
struct ReaderCase {
    const char* name;
    std::vector<std::string> pieces;  // as they come, all at one time
    // The messages completed before a breach count too: "anUnknownLetter" expects its first key
    // and the breach.
    std::vector<PageMessage> expected;
    // What the feed of the last piece returns, not the first breach seen.
    Breach breach;
    bool classLines = false;  // the reader of a program under a class's server
    // Points to a constant of this file, which outlives the table's rows.
    const GameFiles* files = &klackkFiles;
};

// Googletest finds this by the type of its argument and prints a failing case by its name instead
// of its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class PageReading : public testing::TestWithParam<ReaderCase> {};

TEST_P(PageReading, TakesKeysAndFileRequestsAndNothingElse) {
    PageReader reader(*GetParam().files, GetParam().classLines);
    std::vector<PageMessage> messages;
    Breach breach = Breach::none;
    // Each feed overwrites the result of the one before. "nothingAfterABreach" relies on this: its
    // second piece is a proper key line, and the reader must still answer notText. The time stays
    // 0 throughout.
    for (const std::string& piece : GetParam().pieces) breach = reader.feed(piece, 0, messages);
    EXPECT_EQ(breach, GetParam().breach);
    // Fatal, so that the loop below cannot index beyond the expected messages.
    ASSERT_EQ(messages.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_TRUE(messages[i] == GetParam().expected[i]) << i;
}

// Each part is at its limit: modifiers 15, all four bits, and 24 characters each for code and key.
// One character more in the key is refused, as "aKeyNameTooLong" shows.
const std::string longestKey = "k 15 " + std::string(24, 'A') + " " + std::string(24, 'b');  // 54 bytes

// The key is all that follows the second separator, so "k 0 Space  " has a blank as its key and "k
// 0  " before a key an empty code. The notText rows hold bytes that are no printable UTF-8: c0 af
// is a slash in two bytes, ed a0 80 the surrogate D800, c2 85 the control 85h. In
// "tooLongOverSeveralPieces" each piece alone keeps within the bound, but together they exceed it
// by nine bytes. The row names become test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PageReading,
    testing::Values(
        ReaderCase{"aKey", {"k 0 KeyA a\n"}, {key(0, "KeyA", "a")}, Breach::none},
        ReaderCase{"theSpaceBar", {"k 0 Space  \n"}, {key(0, "Space", " ")}, Breach::none},
        ReaderCase{"namedKeyWithModifiers", {"k 5 ArrowUp ArrowUp\n"}, {key(5, "ArrowUp", "ArrowUp")}, Breach::none},
        ReaderCase{"aKeyWithoutCode", {"k 0  \xc3\xa9\n"}, {key(0, "", "\xc3\xa9")}, Breach::none},
        ReaderCase{"splitAnywhere", {"k 1 Ke", "yQ Q\nk 0 Ent", "er Enter\n"},
                   {key(1, "KeyQ", "Q"), key(0, "Enter", "Enter")}, Breach::none},
        ReaderCase{"aLineNotYetEnded", {"k 0 KeyA a"}, {}, Breach::none},
        ReaderCase{"theLongestKey", {longestKey + "\n"}, {key(15, std::string(24, 'A'), std::string(24, 'b'))}, Breach::none},
        ReaderCase{"theReportAndTheExport", {"f klackk.rnk\nf klackk.tmp\n"},
                   {fileRequest("klackk.rnk"), fileRequest("klackk.tmp")}, Breach::none},
        ReaderCase{"theMemberFileIsNotForThePage", {"f klackk.mem\n"}, {}, Breach::unknownMessage},
        // The names are the game's own, whatever they are.
        ReaderCase{"aRenamedReportAndExport", {"f class.rnk\nf class.tmp\n"},
                   {fileRequest("class.rnk"), fileRequest("class.tmp")}, Breach::none, false, &renamedFiles},
        ReaderCase{"theNameARenamedReportHadBefore", {"f klackk.rnk\n"}, {}, Breach::unknownMessage, false,
                   &renamedFiles},
        ReaderCase{"noOtherPath", {"f ../etc/passwd\n"}, {}, Breach::unknownMessage},
        ReaderCase{"anUnknownLetter", {"k 0 KeyA a\nx 1\n"}, {key(0, "KeyA", "a")}, Breach::unknownMessage},
        ReaderCase{"anEmptyLine", {"\n"}, {}, Breach::unknownMessage},
        ReaderCase{"modifiersBeyondTheFour", {"k 16 KeyA a\n"}, {}, Breach::unknownMessage},
        ReaderCase{"modifiersNotANumber", {"k x KeyA a\n"}, {}, Breach::unknownMessage},
        ReaderCase{"aCodeNotOfLettersAndDigits", {"k 0 Key-A a\n"}, {}, Breach::unknownMessage},
        ReaderCase{"noKeyAtAll", {"k 0 KeyA \n"}, {}, Breach::unknownMessage},
        ReaderCase{"aKeyNameTooLong", {"k 0 KeyA " + std::string(25, 'a') + "\n"}, {}, Breach::unknownMessage},
        ReaderCase{"aControlByte", {"k 0 KeyA \x01\n"}, {}, Breach::notText},
        ReaderCase{"aCarriageReturn", {"k 0 KeyA a\r\n"}, {}, Breach::notText},
        ReaderCase{"brokenUtf8", {"k 0 KeyA \xff\n"}, {}, Breach::notText},
        ReaderCase{"anOverlongSlash", {"k 0 Slash \xc0\xaf\n"}, {}, Breach::notText},
        ReaderCase{"aSurrogate", {"k 0 KeyA \xed\xa0\x80\n"}, {}, Breach::notText},
        ReaderCase{"aC1Control", {"k 0 KeyA \xc2\x85\n"}, {}, Breach::notText},
        ReaderCase{"aTruncatedSequence", {"k 0 KeyA \xe2\x82\n"}, {}, Breach::notText},
        // A message's bound is 64 bytes, ten more than the longest key's.
        ReaderCase{"oneByteTooLong", {std::string(65, 'k') + "\n"}, {}, Breach::tooLong},
        // Refused as it comes, before its end is read.
        ReaderCase{"aMegabyteWithNoEnd", {std::string(1 << 20, 'x')}, {}, Breach::tooLong},
        ReaderCase{"tooLongOverSeveralPieces", {"k 0 KeyA ", std::string(longestPageLine, 'a')}, {}, Breach::tooLong},
        ReaderCase{"nothingAfterABreach", {"\x01\n", "k 0 KeyA a\n"}, {}, Breach::notText},
        // A race is named by a class's server alone, which passes on a
        // page's keys and file requests only.
        ReaderCase{"aRaceIsNoPagesMessage", {"r 3 7 1767225600500000\n"}, {}, Breach::unknownMessage},
        ReaderCase{"aRaceFromTheClassServer", {"k 0 KeyA a\nr 3 7 1767225600500000\n"},
                   {key(0, "KeyA", "a"), raceLine(3, 7, 1767225600500000)}, Breach::none, true},
        ReaderCase{"aRaceOfTheLargestNumbers", {"r 4294967295 4294967295 9223372036854775807\n"},
                   {raceLine(4294967295u, 4294967295u, 9223372036854775807)}, Breach::none, true},
        ReaderCase{"aRaceWithoutItsClose", {"r 3 7\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aRaceWithMore", {"r 3 7 1 2\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aRaceWithTwoBlanks", {"r 3  7 1\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aRaceNumberWithASign", {"r -3 7 1\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aRaceNumberWithALeadingZero", {"r 03 7 1\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aRaceNumberBeyond32Bits", {"r 4294967296 7 1\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aCloseBeyond63Bits", {"r 3 7 9223372036854775808\n"}, {}, Breach::unknownMessage, true},
        ReaderCase{"aCloseNotANumber", {"r 3 7 soon\n"}, {}, Breach::unknownMessage, true}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// A class's server, which knows none of the game's files, passes on a
// request for a file of a DOS name and nothing else: the program judges it.
TEST(ServerProtocol, WithoutTheGamesFilesAFileRequestOfADosNameIsPassedOn) {
    // Small letters, a name without an extension, and the characters _ and - are all accepted, and
    // the spelling is passed on unchanged.
    for (const char* name : {"class.rnk", "KLACKK.TMP", "report", "a_b-c.x"}) {
        const std::optional<PageMessage> message = parsePageMessage(std::string("f ") + name);
        ASSERT_TRUE(message) << name;
        EXPECT_TRUE(*message == fileRequest(name)) << name;
    }
    // Each breaks one rule of such a name: no slash or blank, one to eight characters before the
    // dot, one to three after it, and no second dot. "toolongname" has eleven characters, "rnkx"
    // four.
    for (const char* name : {"../etc/passwd", "klackk.rnk/x", ".rnk", "klackk.", "toolongname.rnk", "a.rnkx", "a.b.c",
                             "a b.rnk", ""})
        EXPECT_FALSE(parsePageMessage(std::string("f ") + name)) << name;
}

// The count is by time of arrival, which the test passes in itself, so it needs no waiting and
// always gives the same result.
TEST(ServerProtocol, AHundredMessagesASecondAreTakenAndTheNextIsAFlood) {
    PageReader reader(klackkFiles);
    std::vector<PageMessage> messages;
    std::string hundred;
    for (int i = 0; i < messagesPerSecond; ++i) hundred += "k 0 KeyA a\n";
    // One second's worth at the start, another a second later, spread over it.
    EXPECT_EQ(reader.feed(hundred, 0, messages), Breach::none);
    // The first of these comes exactly a second after the opening hundred, which must no longer
    // count by then. The last comes at 1'891'000, still within the same second as the first.
    for (int i = 0; i < messagesPerSecond; ++i)
        EXPECT_EQ(reader.feed("k 0 KeyB b\n", 1'000'000 + i * 9'000, messages), Breach::none);
    EXPECT_EQ(messages.size(), 2u * messagesPerSecond);
    // All the messages sent since 1'000'000 are less than a second old here, so this one is over
    // the bound.
    EXPECT_EQ(reader.feed("k 0 KeyC c\n", 1'999'999, messages), Breach::flood);
    EXPECT_EQ(messages.size(), 2u * messagesPerSecond) << "the message over the count is not taken";
    // By 5'000'000 the earlier messages are long past and the count would have room again: it is
    // the breach that lasts.
    EXPECT_EQ(reader.feed("k 0 KeyA a\n", 5'000'000, messages), Breach::flood) << "and nothing after it";
}

// A key message gives the codes the terminal gives for the key (the table
// of both is tested in pc_keys_test): here the modifiers as the page counts them.
TEST(ServerProtocol, AKeyMessageGivesThePcsCodes) {
    // The pair is the character code and the scan code; no pair means that the key gives the PC
    // nothing.
    struct Case {
        const char* line;
        std::optional<std::pair<int, int>> codes;
    };
    // The same key gives different codes by its modifiers: 2 with C gives the control code 3, 4
    // with X gives character 0 and scan code 45. In the row with 6, both 2 and 4 are set and the
    // character typed, '@', comes through as it is. Modifier 8 gives no key at all.
    for (const Case& c : std::initializer_list<Case>{{"k 0 KeyA a", {{'a', 0}}},
                                                     {"k 1 KeyQ Q", {{'Q', 0}}},
                                                     {"k 1 Tab Tab", {{0, 15}}},
                                                     {"k 2 KeyC c", {{3, 0}}},
                                                     {"k 4 KeyX x", {{0, 45}}},
                                                     {"k 4 Minus -", {{0, 130}}},
                                                     {"k 4 Comma ,", std::nullopt},
                                                     {"k 8 KeyC c", std::nullopt},
                                                     {"k 6 KeyQ @", {{'@', 0}}},
                                                     {"k 0 F1 F1", {{0, 59}}},
                                                     {"k 5 ArrowUp ArrowUp", {{0, 72}}}}) {
        const std::optional<PageMessage> message = parsePageMessage(c.line);
        ASSERT_TRUE(message) << c.line;
        const std::optional<common::PcKey> key = pcKeyOf(message->key);
        // Fatal when only one side has codes; past this line, key having a value means that
        // c.codes has one too.
        ASSERT_EQ(key.has_value(), c.codes.has_value()) << c.line;
        if (key) {
            // The braces widen both codes to int, to match the expected pair and to be printed as
            // numbers.
            EXPECT_EQ(std::make_pair(int{key->ascii}, int{key->scanCode}), *c.codes) << c.line;
        }
    }
}

}  // namespace
}  // namespace klackk::server
