// A class's race on its own, as the class server drives it: the window and
// its close in the middle of a second, the games that join and end, the
// result with its places, and the panel each page is sent, read back by a
// reader of the test's own, within its bounds.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "class_server/race.h"

namespace klackk::class_server {
namespace {

// These tests drive a ClassRace purely through the times, lines and player lists they pass in, so
// none waits for a real clock. A race runs from open through the programs' "j" and "x" lines to
// takeResult, which is asked again until it has a result or the race is over. The panel's tests
// feed the text from panelFor into a map through readPanel, as a page would, and compare the map
// with what should be on view. Times are in microseconds.
constexpr std::int64_t second = 1'000'000;
// As this is a whole second, the middle of a second can be written as an offset ending in 500'000.
constexpr std::int64_t aMoment = 1'767'225'600LL * second;  // a whole second of the wall clock

std::string hexOf(std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // The cast matters for bytes from 0x80 up: a signed char would give a negative index. The
        // byte 0x82 becomes "82".
        hex += digits[static_cast<std::uint8_t>(c) >> 4];
        hex += digits[static_cast<std::uint8_t>(c) & 0xF];
    }
    return hex;
}

// The rate is passed as text and not formatted here, so a test can also send one that the race
// must refuse.
std::string stored(std::uint32_t race, std::string_view name, int score, int hits, int misses, std::string_view rate) {
    return "x " + std::to_string(race) + " " + hexOf(name) + " " + std::to_string(score) + " " + std::to_string(hits) +
           " " + std::to_string(misses) + " " + std::string(rate);
}

TEST(ClassRace, AWindowClosesInTheMiddleOfASecondAndMayBeClosedSooner) {
    ClassRace race;
    const auto opened = race.open(aMoment + 200'000, 20 * second, 1234);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->race, 1u);
    EXPECT_EQ(opened->seed, 1234u);
    // Opened at 0.2 s, a window of 20 s would end at 20.2 s; the last middle of a second before
    // that is 19.5 s. The notice below counts the 19.3 s from the opening in milliseconds.
    EXPECT_EQ(opened->closeUs, aMoment + 19 * second + 500'000) << "no more than the window";
    EXPECT_EQ(race.notice(aMoment + 200'000), "N 19300\n") << "Race in 20 s";
    EXPECT_FALSE(race.open(aMoment + second, 20 * second, 99)) << "one race at a time";
    // The window is open up to the last microsecond before its close and shut at the close itself.
    EXPECT_TRUE(race.openWindow(aMoment + 19 * second + 499'999));
    EXPECT_FALSE(race.openWindow(aMoment + 19 * second + 500'000));

    // Closed at once: at the next middle of a second that the programs can still be told of in time.
    const auto sooner = race.closeNow(aMoment + 5 * second + 300'000);
    ASSERT_TRUE(sooner);
    EXPECT_EQ(sooner->race, 1u);
    // At 5.3 s the next middle of a second is only 0.2 s away, too soon, so the close moves on to
    // 6.5 s. Asked at 5.0 s, half a second is enough and it is 5.5 s.
    EXPECT_EQ(sooner->closeUs, aMoment + 6 * second + 500'000);
    EXPECT_EQ(race.closeNow(aMoment + 5 * second)->closeUs, aMoment + 5 * second + 500'000);
    // The second call above brought the close forward to 5.5 s, so 6 s is already past it.
    EXPECT_FALSE(race.closeNow(aMoment + 6 * second)) << "the window is closed";
    // Nobody joined: the race is over without a result, and the next may open.
    EXPECT_FALSE(race.takeResult(aMoment + 7 * second));
    EXPECT_FALSE(race.underWay());
    // A race that ended without a result has still used up its number.
    EXPECT_EQ(race.open(aMoment + 8 * second, 20 * second, 5)->race, 2u);
}

TEST(ClassRace, TheResultComesWhenTheLastJoinedGameHasEndedWithSharedPlaces) {
    ClassRace race;
    const std::uint32_t number = race.open(aMoment, 10 * second, 7)->race;
    EXPECT_TRUE(race.programSaid(1, "j 1"));
    EXPECT_TRUE(race.programSaid(2, "j 1"));
    EXPECT_TRUE(race.programSaid(3, "j 1"));
    // A repeated join is taken as a race's line but adds no racer, as the count of 4 below shows.
    EXPECT_TRUE(race.programSaid(3, "j 1")) << "once is enough";
    EXPECT_TRUE(race.programSaid(4, "j 1"));
    EXPECT_TRUE(race.programSaid(5, "j 9")) << "a line of another race is taken and left";
    // The return value tells whether the line is of a race's kind, not whether it changed
    // anything: the join for race 9 just above was true as well.
    EXPECT_FALSE(race.programSaid(5, "p 0 0 0")) << "not a race's line";
    EXPECT_EQ(race.racers(), 4u);

    const std::int64_t after = aMoment + 80 * second;
    EXPECT_TRUE(race.programSaid(1, stored(number, "BOB     ", 198, 210, 12, "5.4")));
    EXPECT_TRUE(race.programSaid(2, stored(number, "ANN     ", 212, 215, 3, "1.4")));
    EXPECT_TRUE(race.programSaid(6, stored(number, "EVE     ", 300, 300, 0, "0.0"))) << "no game of the race's";
    // The refused rate leaves page 3's game unfinished, so the result has to wait for it and for
    // page 4, until a good line comes and page 4 leaves.
    EXPECT_TRUE(race.programSaid(3, stored(number, "CY      ", 198, 200, 2, "99"))) << "no miss rate: left";
    EXPECT_FALSE(race.takeResult(after)) << "two games still run";
    EXPECT_TRUE(race.programSaid(3, stored(number, "CY      ", 198, 200, 2, "1.0")));
    race.pageLeft(4);  // hung up in its game: no stored game, out of the race
    const auto result = race.takeResult(after);
    ASSERT_TRUE(result);
    // The highest score comes first, and equal scores share a place: both with 198 are second. The
    // names keep their padding to 8 characters, each blank as %20.
    EXPECT_EQ(result->lines,
              "R 3\n"
              "T 1 ANN%20%20%20%20%20 212 215 3 1.4\n"
              "T 2 BOB%20%20%20%20%20 198 210 12 5.4\n"
              "T 2 CY%20%20%20%20%20%20 198 200 2 1.0\n");
    // The pages stand in the order of the lines above: ANN played on page 2, BOB on 1 and CY on 3.
    EXPECT_EQ(result->pages, (std::vector<std::uint64_t>{2, 1, 3}));
    EXPECT_FALSE(race.underWay());
    EXPECT_EQ(race.lastResult(), result->lines);
}

TEST(ClassRace, AJoinJustAfterTheCloseCountsButNotOnceTheResultIsTaken) {
    ClassRace race;
    const server::RaceLine line = *race.open(aMoment, 10 * second, 7);
    // A tenth of a second after the close an empty race is kept open for late joins; in the first
    // test, 1.5 s after it, the race was over.
    EXPECT_FALSE(race.takeResult(line.closeUs + 100'000));
    EXPECT_TRUE(race.underWay()) << "no game has joined yet, but one may still say that it did";
    race.programSaid(1, "j 1");
    EXPECT_FALSE(race.takeResult(line.closeUs + 300'000));
    EXPECT_EQ(race.racers(), 1u);
    race.programSaid(1, stored(1, "BOB     ", 5, 5, 0, "0.0"));
    EXPECT_TRUE(race.takeResult(line.closeUs + 70 * second));
    // The line is still recognised, but the racers stay at 0, so a late program cannot bring a
    // finished race back.
    EXPECT_TRUE(race.programSaid(2, "j 1")) << "a race's line, left: the race is over";
    EXPECT_FALSE(race.underWay());
    EXPECT_EQ(race.racers(), 0u);
}

TEST(ClassRace, NamesAreSentAsAPageDecodesThem) {
    EXPECT_EQ(pageName("BOB"), "BOB");
    EXPECT_EQ(pageName(" A-B.C_D"), "%20A-B.C_D");
    // The byte 0x82 is U+00E9, in UTF-8 C3 A9, and each of those bytes is escaped on its own. The
    // hex escape in the literal ends at the % because that is no hex digit.
    EXPECT_EQ(pageName("\x82%?"), "%C3%A9%25%3F") << "code page 437's e acute, as UTF-8";
    EXPECT_EQ(pageName("ZO\x82     "), "ZO%C3%A9%20%20%20%20%20") << "with all its characters";
    // As the teacher's list and the panel show them.
    EXPECT_EQ(storedNameText("ZO\x82     "), "ZO\xC3\xA9");
    // Only the blanks at the end are cut; the one inside the name stays.
    EXPECT_EQ(storedNameText("A B\xDC    "), "A B\xE2\x96\x84");
    EXPECT_EQ(storedNameText("        "), "");
    EXPECT_EQ(storedNameText("-"), "") << "not signed in yet";
}

// ---- the panel, read back as the page reads it

struct Shown {
    std::string name;
    int score = 0, misses = 0, secondsLeft = 0;
    bool operator==(const Shown&) const = default;
};

std::string decoded(const std::string& name) {
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%') {
            text += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            // Skips the two hex digits, and the loop's own step skips the %: "%C3%A9" gives two
            // bytes.
            i += 2;
        } else {
            text += name[i];
        }
    }
    return text;
}

// Applies the lines on top of what the panel already holds, so a test must pass the same map for
// each text sent to one view. It returns void because ASSERT_TRUE leaves the function with a plain
// return.
void readPanel(const std::string& lines, std::map<std::uint64_t, Shown>& panel) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "P") {
            std::uint64_t player = 0;
            std::string name;
            fields >> player >> name;
            panel[player].name = decoded(name);
        } else if (kind == "S") {
            for (std::string entry; fields >> entry;) {
                Shown figures;
                std::uint64_t player = 0;
                char colon = 0;
                std::istringstream parts(entry);
                // Reading into a char takes the colon between two numbers: "1:12:1:50" is player 1
                // with score 12, 1 miss and 50 seconds left.
                parts >> player >> colon >> figures.score >> colon >> figures.misses >> colon >> figures.secondsLeft;
                ASSERT_TRUE(panel.contains(player)) << "figures of a player not named: " << line;
                // An entry carries no name, so the known one is copied over before the whole row
                // is replaced.
                figures.name = panel[player].name;
                panel[player] = figures;
            }
        } else if (kind == "G") {
            std::uint64_t player = 0;
            fields >> player;
            panel.erase(player);
        } else {
            ADD_FAILURE() << "not a panel line: " << line;
        }
    }
}

RacePlayer player(std::uint64_t page, std::string doing, std::string name, int score, int misses, int secondsLeft) {
    return RacePlayer{page, std::move(doing), std::move(name), score, misses, secondsLeft};
}

TEST(ClassRacePanel, OutsideARaceItListsThePlayersInAGameAndOnlyWhatChanged) {
    ClassRace race;
    std::map<std::uint64_t, Shown> panel;
    std::vector<RacePlayer> players = {player(1, "game", "BOB     ", 12, 1, 50), player(2, "name", "-", 0, 0, 0),
                                       player(3, "result", "ANN     ", 40, 0, 0), player(4, "game", "CY      ", 3, 0, 55)};
    const std::string first = race.panelFor(10, players, 0);
    // Only the two players whose doing is "game" are listed, and the padding of their names is
    // gone.
    EXPECT_EQ(first, "P 1 BOB\nP 4 CY\nS 1:12:1:50 4:3:0:55\n");
    readPanel(first, panel);
    EXPECT_EQ(race.panelFor(10, players, 250'000), "") << "nothing changed";
    players[0].score = 13;
    EXPECT_EQ(race.panelFor(10, players, 260'000), "S 1:13:1:50\n");
    players[0].score = 14;
    // Only 140 ms have passed since the text at 260'000. The score of 14 is held back, not lost:
    // it goes out at 510'000, exactly 250 ms after that text.
    EXPECT_EQ(race.panelFor(10, players, 400'000), "") << "a quarter of a second since the last";
    players[3].doing = "result";
    const std::string later = race.panelFor(10, players, 510'000);
    EXPECT_EQ(later, "G 4\nS 1:14:1:50\n");
    readPanel(later, panel);
    EXPECT_EQ(panel, (std::map<std::uint64_t, Shown>{{1, Shown{"BOB", 14, 1, 50}}}));
    // Another view starts from nothing.
    EXPECT_EQ(race.panelFor(11, players, 510'000), "P 1 BOB\nS 1:14:1:50\n");
}

TEST(ClassRacePanel, WhileARaceIsUnderWayItListsThatRacesPlayersAlone) {
    ClassRace race;
    race.open(aMoment, 10 * second, 7);
    race.programSaid(1, "j 1");
    race.programSaid(2, "j 1");
    std::vector<RacePlayer> players = {player(1, "wait", "BOB     ", 0, 0, 0), player(2, "confirm", "ANN     ", 0, 0, 0),
                                       player(3, "game", "EVE     ", 80, 2, 30)};
    std::map<std::uint64_t, Shown> panel;
    readPanel(race.panelFor(10, players, 0), panel);
    // Both are passed in with 0 seconds left, yet the panel shows a full 60 until their games run.
    EXPECT_EQ(panel, (std::map<std::uint64_t, Shown>{{1, Shown{"BOB", 0, 0, 60}}, {2, Shown{"ANN", 0, 0, 60}}}))
        << "waiting for the start, as a game begins; not EVE, who is not in the race";
    players[0] = player(1, "game", "BOB     ", 20, 1, 40);
    players[1] = player(2, "game", "ANN     ", 25, 0, 40);
    readPanel(race.panelFor(10, players, second), panel);
    EXPECT_EQ(panel.at(1), (Shown{"BOB", 20, 1, 40}));
    // ANN's game ends: her stored figures stay till the race's end.
    race.programSaid(2, stored(1, "ANN     ", 150, 152, 2, "1.3"));
    players[1].doing = "result";
    readPanel(race.panelFor(10, players, 2 * second), panel);
    // The list still gives ANN 25 points and 40 seconds; the figures of her stored line win over
    // it, with no time left.
    EXPECT_EQ(panel.at(2), (Shown{"ANN", 150, 2, 0}));
    // BOB's page leaves so that no game of the race is still running and the result can be taken.
    // That ends the race and opens the panel to EVE.
    race.pageLeft(1);
    ASSERT_TRUE(race.takeResult(aMoment + 80 * second));
    players.erase(players.begin());
    readPanel(race.panelFor(10, players, 3 * second), panel);
    EXPECT_EQ(panel, (std::map<std::uint64_t, Shown>{{3, Shown{"EVE", 80, 2, 30}}})) << "after the race, the players in a game";
}

// Forty players, every one's figures changing at every look: no second
// carries more than the bound, and once they rest the view catches up.
TEST(ClassRacePanel, FortyPlayersTypingStayWithinTheBytesOfASecondAndCatchUp) {
    ClassRace race;
    std::vector<RacePlayer> players;
    for (std::uint64_t page = 1; page <= 40; ++page) players.push_back(player(page, "game", "PLAYER" + std::to_string(page), 0, 0, 60));
    std::map<std::uint64_t, Shown> panel;
    std::vector<std::pair<std::int64_t, std::size_t>> sent;
    std::int64_t now = 0;
    // Each player gains a point at every step of 50 ms, so a score also tells how old a row on the
    // panel is.
    for (int step = 0; step < 400; ++step, now += 50'000) {  // 20 s, looked at 20 times a second
        for (RacePlayer& p : players) {
            p.score += 1;
            p.secondsLeft = 60 - static_cast<int>(now / second);
        }
        const std::string lines = race.panelFor(10, players, now);
        if (!lines.empty()) sent.emplace_back(now, lines.size());
        readPanel(lines, panel);
        // Nobody's row waits long: those waited longest go first.
        if (now >= 3 * second) {
            // 40 points are 40 steps, so no row may be more than 2 s behind. The first 3 s are
            // left out to give all 40 players time to appear.
            for (const RacePlayer& p : players) EXPECT_GE(panel[p.page].score, p.score - 40) << p.page << " at " << now;
        }
    }
    // It is enough to start a second at each text sent: any other stretch of a second holds no
    // more than the one beginning at its first text.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::size_t inASecond = 0;
        for (std::size_t j = i; j < sent.size() && sent[j].first < sent[i].first + second; ++j) inASecond += sent[j].second;
        EXPECT_LE(inASecond, 1024u) << "in the second from " << sent[i].first;
        if (i > 0) {
            EXPECT_GE(sent[i].first - sent[i - 1].first, 250'000) << "at most four a second";
        }
    }
    EXPECT_GE(sent.size(), 20u) << "updates keep coming, a few a second";
    // Ten more seconds in which no figure changes: whatever the limit held back must arrive by
    // then, and the panel must match the players exactly.
    for (int step = 0; step < 40; ++step, now += 250'000) readPanel(race.panelFor(10, players, now), panel);
    ASSERT_EQ(panel.size(), 40u);
    for (const RacePlayer& p : players) {
        EXPECT_EQ(panel.at(p.page), (Shown{p.name, p.score, p.misses, p.secondsLeft})) << p.page;
    }
}

}  // namespace
}  // namespace klackk::class_server
