// A class's races, and the race panel that every page of the class shows.
// The teacher opens a race with a join window; every program of the class
// is told of it (its number, its seed, its close); the games confirmed in
// the window join it and start together at its close; once the last of
// them has ended, the pages of the race and the teacher's are sent its
// result. The panel lists the players in a game (while a race is under
// way, its players alone) from what their programs say of them, never from
// what a page says, and each page is sent its panel's changes at most
// every panelEveryUs and at most panelBytesPerSecond in any second. The
// lines for the pages are described in platform/server/protocol.h.
//
// The race knows no sockets and no clocks of its own: the class around it
// tells it what happens and when, and carries the lines it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "class_server/names.h"
#include "platform/server/protocol.h"

namespace klackk::class_server {

// A player of the class as its program's status line tells of it.
struct RacePlayer {
    std::uint64_t page = 0;
    std::string doing;  // what its program's status line says it does (platform/server/protocol.h)
    std::string name;   // as the game stores it: 8 characters of code page 437
    int score = 0;
    int misses = 0;
    int secondsLeft = 0;

    // In a game, from its start signal to its end, by the word of its program's status line.
    bool inAGame() const { return doing == server::doingWord(host::Doing::game); }
};

struct RaceSettings {
    std::int64_t panelEveryUs = 250'000;
    std::size_t panelBytesPerSecond = 1024;
};

class ClassRace {
public:
    explicit ClassRace(RaceSettings settings = {}) : settings_(settings) {}

    // ---- the race, on the wall clock (microseconds since the Unix epoch)

    // The teacher opens a race: its window closes at the last middle of a
    // second within `windowUs` from now, so that the games' start signals,
    // which wait for the next whole second, all begin on one. The line for every
    // program of the class; none while a race is under way.
    std::optional<server::RaceLine> open(std::int64_t wallUs, std::int64_t windowUs, std::uint32_t seed);
    // The teacher closes the window at once (at the next middle of a second
    // far enough ahead for the line to reach the programs): the line for
    // every program; none when no window is open.
    std::optional<server::RaceLine> closeNow(std::int64_t wallUs);
    // The race whose window is open, for a program started meanwhile.
    std::optional<server::RaceLine> openWindow(std::int64_t wallUs) const;
    // The race notice for a page: "N <milliseconds left>\n" while the
    // window is open, "N 0\n" once it has closed; nothing outside a race.
    std::string notice(std::int64_t wallUs) const;
    // A line of a program for the race ("j ..." or "x ..."); false when it is none.
    bool programSaid(std::uint64_t page, std::string_view line);
    // A page's program is gone: its game, if one of the race's, is out of it.
    void pageLeft(std::uint64_t page);

    struct Result {
        std::uint32_t race = 0;
        std::string lines;                // "R <players>\n" and a "T ..." line for each
        std::vector<std::uint64_t> pages;  // the pages of the race still there
    };
    // Once the window has closed and every game that joined it has ended:
    // the result, and the race is over. None before; none either for a
    // race that no stored game was in (it is over all the same).
    std::optional<Result> takeResult(std::int64_t wallUs);

    // A window open, or games of the race not yet ended.
    bool underWay() const { return race_.has_value(); }
    std::size_t racers() const;
    // The result last taken, for the teacher's download.
    const std::string& lastResult() const { return lastResult_; }

    // ---- the panel, on the steady clock

    // A row of the panel, by player.
    struct Row {
        std::string name;  // as shown: percent-encoded, without the blanks behind
        int score = 0, misses = 0, secondsLeft = 0;
        bool operator==(const Row&) const = default;
    };
    using Rows = std::map<std::uint64_t, Row>;

    // The panel now, from the players as their programs tell of them: the
    // same for every view, made once for all of them.
    Rows panel(const std::vector<RacePlayer>& players) const;
    // The lines that a view (a page of the class, a teacher's page) is to be
    // sent now: the panel's changes since what it was last sent, as many as
    // its bounds let through; empty when there is nothing to send or it must wait.
    std::string panelFor(std::uint64_t view, const Rows& panel, std::int64_t steadyUs);
    std::string panelFor(std::uint64_t view, const std::vector<RacePlayer>& players, std::int64_t steadyUs) {
        return panelFor(view, panel(players), steadyUs);
    }
    void viewGone(std::uint64_t view);
    // Whether a view was last sent anyone: its panel is still to be emptied.
    bool panelsShowAnyone() const;
    const RaceSettings& settings() const { return settings_; }

private:
    struct Stored {
        std::string name;
        int score = 0, hits = 0, misses = 0;
        std::string missRate;
    };
    struct Racer {
        std::optional<Stored> stored;
        bool gone = false;
    };
    struct Race {
        server::RaceLine line;
        std::map<std::uint64_t, Racer> racers;  // by page, in the order of the pages
        std::vector<std::uint64_t> joinOrder;
    };
    struct Sent {
        Row row;
        std::int64_t us = 0;  // when it was sent
    };
    struct View {
        std::map<std::uint64_t, Sent> sent;  // each player's row as last sent
        std::deque<std::pair<std::int64_t, std::size_t>> recent;  // bytes sent in the last second
        std::int64_t lastUs = 0;
        bool sentAny = false;
    };

    RaceSettings settings_;
    std::uint32_t nextRace_ = 1;
    std::optional<Race> race_;
    std::map<std::uint64_t, View> views_;
    std::string lastResult_;
};

}  // namespace klackk::class_server
