#include "class_server/race.h"

#include <algorithm>
#include <numeric>

#include "class_server/names.h"

namespace klackk::class_server {
namespace {

constexpr std::int64_t secondUs = microsecondsPerSecond;
// A close brought forward lies at least this far ahead: time for its line
// to reach every program.
constexpr std::int64_t leastNoticeUs = 300'000;
// A program decides by its own clock whether its game was in the window:
// its word that it joined may come this long after the close.
constexpr std::int64_t joinGraceUs = 250'000;

// The first middle of a second at or after `wallUs`, and the last at or before it.
std::int64_t middleOfASecondFrom(std::int64_t wallUs) {
    return (wallUs - secondUs / 2 + secondUs - 1) / secondUs * secondUs + secondUs / 2;
}

std::int64_t middleOfASecondUntil(std::int64_t wallUs) { return (wallUs - secondUs / 2) / secondUs * secondUs + secondUs / 2; }

}  // namespace

// ---- the race

std::optional<server::RaceLine> ClassRace::open(std::int64_t wallUs, std::int64_t windowUs, std::uint32_t seed) {
    if (race_) return std::nullopt;
    race_.emplace();
    // Its notice never says more than the window: "Race in 20 s" for 20 s.
    const std::int64_t closeUs = std::max(middleOfASecondUntil(wallUs + windowUs), middleOfASecondFrom(wallUs + leastNoticeUs));
    race_->line = server::RaceLine{nextRace_++, seed, closeUs};
    return race_->line;
}

std::optional<server::RaceLine> ClassRace::closeNow(std::int64_t wallUs) {
    if (!openWindow(wallUs)) return std::nullopt;
    race_->line.closeUs = std::min(race_->line.closeUs, middleOfASecondFrom(wallUs + leastNoticeUs));
    return race_->line;
}

std::optional<server::RaceLine> ClassRace::openWindow(std::int64_t wallUs) const {
    if (!race_ || wallUs >= race_->line.closeUs) return std::nullopt;
    return race_->line;
}

std::string ClassRace::notice(std::int64_t wallUs) const {
    if (!race_) return {};
    const std::int64_t leftMs = std::max<std::int64_t>(0, (race_->line.closeUs - wallUs + 999) / 1000);
    return server::startOf(server::ClassLine::raceWindow) + std::to_string(leftMs) + "\n";
}

bool ClassRace::programSaid(std::uint64_t page, std::string_view line) {
    const std::optional<server::ProgramLine> kind = server::programLineKind(line);
    if (kind == server::ProgramLine::raceJoined) {
        // A game joins once; the program decides by its own clock whether it
        // was in the window, so its word may come just after the close.
        const std::optional<std::uint32_t> race = server::readRaceJoined(line);
        if (race_ && race == race_->line.race && race_->racers.emplace(page, Racer{}).second)
            race_->joinOrder.push_back(page);
        return true;
    }
    if (kind != server::ProgramLine::raceGame) return false;
    std::optional<server::RaceGameLine> game = server::readRaceGame(line);
    if (!race_ || !game || game->race != race_->line.race) return true;
    const auto racer = race_->racers.find(page);
    if (racer == race_->racers.end() || racer->second.stored) return true;
    racer->second.stored = Stored{std::move(game->name), game->score, game->hits, game->misses, std::move(game->missRate)};
    return true;
}

void ClassRace::pageLeft(std::uint64_t page) {
    if (!race_) return;
    const auto racer = race_->racers.find(page);
    if (racer != race_->racers.end()) racer->second.gone = true;
}

std::size_t ClassRace::racers() const {
    if (!race_) return 0;
    return static_cast<std::size_t>(std::count_if(race_->racers.begin(), race_->racers.end(),
                                                  [](const auto& racer) { return !racer.second.gone || racer.second.stored; }));
}

std::optional<ClassRace::Result> ClassRace::takeResult(std::int64_t wallUs) {
    if (!race_ || wallUs < race_->line.closeUs + joinGraceUs) return std::nullopt;
    for (const auto& [page, racer] : race_->racers)
        if (!racer.stored && !racer.gone) return std::nullopt;
    // Highest score first, equal scores in the order they joined, sharing a
    // place, the next taking its position (1, 2, 2, 4).
    std::vector<std::pair<std::uint64_t, const Stored*>> games;
    for (const std::uint64_t page : race_->joinOrder) {
        const Racer& racer = race_->racers.at(page);
        if (racer.stored) games.emplace_back(page, &*racer.stored);
    }
    std::stable_sort(games.begin(), games.end(), [](const auto& a, const auto& b) { return a.second->score > b.second->score; });
    Result result;
    result.race = race_->line.race;
    result.lines = server::startOf(server::ClassLine::raceResult) + std::to_string(games.size()) + "\n";
    for (std::size_t i = 0, place = 1; i < games.size(); ++i) {
        const Stored& game = *games[i].second;
        if (i > 0 && game.score != games[i - 1].second->score) place = i + 1;
        result.lines += server::startOf(server::ClassLine::resultRow) + std::to_string(place) + " " + pageName(game.name) +
                        " " + std::to_string(game.score) + " " + std::to_string(game.hits) + " " +
                        std::to_string(game.misses) + " " + game.missRate + "\n";
        if (!race_->racers.at(games[i].first).gone) result.pages.push_back(games[i].first);
    }
    race_.reset();
    if (games.empty()) return std::nullopt;
    lastResult_ = result.lines;
    return result;
}

// ---- the panel

ClassRace::Rows ClassRace::panel(const std::vector<RacePlayer>& players) const {
    Rows rows;
    if (!race_) {
        for (const RacePlayer& player : players) {
            if (player.inAGame())
                rows[player.page] = Row{percentEncoded(storedNameText(player.name)), player.score, player.misses, player.secondsLeft};
        }
        return rows;
    }
    // The race's players alone: live while in their game, then as stored;
    // before the start, as a game begins.
    for (const auto& [page, racer] : race_->racers) {
        const auto player = std::find_if(players.begin(), players.end(), [page = page](const RacePlayer& p) { return p.page == page; });
        if (racer.stored && (player == players.end() || !player->inAGame())) {
            rows[page] = Row{percentEncoded(storedNameText(racer.stored->name)), racer.stored->score, racer.stored->misses, 0};
        } else if (player != players.end() && !racer.gone) {
            rows[page] = player->inAGame()
                             ? Row{percentEncoded(storedNameText(player->name)), player->score, player->misses, player->secondsLeft}
                             : Row{percentEncoded(storedNameText(player->name)), 0, 0, 60};
        }
    }
    return rows;
}

std::string ClassRace::panelFor(std::uint64_t view, const Rows& wanted, std::int64_t steadyUs) {
    if (settings_.panelBytesPerSecond == 0) return {};
    View& v = views_[view];
    if (v.sentAny && steadyUs - v.lastUs < settings_.panelEveryUs) return {};
    while (!v.recent.empty() && v.recent.front().first <= steadyUs - secondUs) v.recent.pop_front();
    const std::size_t spent = std::accumulate(v.recent.begin(), v.recent.end(), std::size_t{0},
                                              [](std::size_t sum, const auto& sent) { return sum + sent.second; });
    std::size_t budget = settings_.panelBytesPerSecond > spent ? settings_.panelBytesPerSecond - spent : 0;
    // Every page of a class is looked at every turn, each against every
    // player: a view whose second's bytes are spent costs nothing more.
    constexpr std::size_t shortestLine = 4;  // "G 1\n"
    if (budget < shortestLine) return {};

    // One walk through both panels, each in the players' order: the players
    // gone from the view's panel, and the new and changed rows.
    std::string out;
    struct Change {
        std::int64_t sentUs;
        std::uint64_t player;
        const Row* row;
    };
    std::vector<Change> changed;
    auto sent = v.sent.begin();
    for (auto row = wanted.begin(); row != wanted.end() || sent != v.sent.end();) {
        if (sent != v.sent.end() && (row == wanted.end() || sent->first < row->first)) {
            // Players gone from the panel first: a line each, and few.
            const std::string line = server::startOf(server::ClassLine::panelGone) + std::to_string(sent->first) + "\n";
            if (line.size() > budget) {
                ++sent;
                continue;
            }
            out += line;
            budget -= line.size();
            sent = v.sent.erase(sent);
            continue;
        }
        if (sent == v.sent.end() || row->first < sent->first) {
            changed.push_back(Change{INT64_MIN, row->first, &row->second});
        } else {
            if (!(sent->second.row == row->second)) changed.push_back(Change{sent->second.us, row->first, &row->second});
            ++sent;
        }
        ++row;
    }
    // Then the new and changed rows, those waited longest for first (in the
    // players' order among equals), as many as the bound lets through: a
    // name with a new row, and the figures together on one line. No entry
    // is shorter than " 1:0:0:0", so no more than these can go.
    const auto waitedLonger = [](const Change& a, const Change& b) {
        return a.sentUs != b.sentUs ? a.sentUs < b.sentUs : a.player < b.player;
    };
    constexpr std::size_t shortestEntry = 8;
    const std::size_t most = std::min(changed.size(), budget / shortestEntry + 1);
    std::partial_sort(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(most), changed.end(), waitedLonger);
    changed.resize(most);
    std::string names;
    std::string figures;
    for (const Change& change : changed) {
        const Row& row = *change.row;
        const std::uint64_t player = change.player;
        Sent& last = v.sent[player];
        std::string name;
        if (change.sentUs == INT64_MIN || last.row.name != row.name)
            name = server::startOf(server::ClassLine::panelPlayer) + std::to_string(player) + " " + row.name + "\n";
        const std::string entry = " " + std::to_string(player) + ":" + std::to_string(row.score) + ":" +
                                  std::to_string(row.misses) + ":" + std::to_string(row.secondsLeft);
        const std::size_t cost = name.size() + entry.size() + (figures.empty() ? 2 : 0);
        if (cost > budget) {
            // Not sent after all: a player new to the view stays out of it.
            if (change.sentUs == INT64_MIN) v.sent.erase(player);
            break;
        }
        budget -= cost;
        names += name;
        figures += entry;
        last = Sent{row, steadyUs};
    }
    out += names;
    // Each player's figures begin with a blank: the first is the line's own.
    if (!figures.empty()) out += static_cast<char>(server::ClassLine::panelFigures) + figures + "\n";
    if (out.empty()) return {};
    v.lastUs = steadyUs;
    v.sentAny = true;
    v.recent.emplace_back(steadyUs, out.size());
    return out;
}

void ClassRace::viewGone(std::uint64_t view) { views_.erase(view); }

bool ClassRace::panelsShowAnyone() const {
    return std::any_of(views_.begin(), views_.end(), [](const auto& view) { return !view.second.sent.empty(); });
}

}  // namespace klackk::class_server
