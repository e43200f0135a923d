/*
 * Keeps the pages and teachers' pages connected to one class and does what concerns them together.
 * Sessions are held by weak_ptr, so the room does not keep them alive, and each visit skips those
 * already gone. News comes in through noteChange and raceLine, which arm one-shot timers; a flag
 * beside each timer lets one wait stand at a time, so a burst of news costs one turn. The timer
 * handlers hold a bare this, so the room must outlive them.
 */
#include "class_server/class_room.h"

#include <openssl/crypto.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "class_server/clock.h"
#include "class_server/json.h"
#include "class_server/page_session.h"
#include "class_server/teacher_session.h"

namespace klackk::class_server {
namespace {

// The teacher's page is told of changes at most this often.
constexpr std::chrono::milliseconds teacherToldEvery{250};
// Every page is looked at this often for a write that has taken too long.
constexpr std::chrono::milliseconds pagesSweptEvery{250};

std::int64_t wallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t steadyClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Asks again until all four bytes have come, since getrandom can be interrupted by a signal.
std::uint32_t randomSeed() {
    std::uint32_t seed = 0;
    while (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
    }
    return seed;
}

}  // namespace

// The 32 bytes are 256 bits: 42 characters carry 252 of them and a 43rd the last four, with no
// padding.
std::string newSecret() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string secret;
    unsigned bits = 0;
    int held = 0;
    for (const unsigned char byte : bytes) {
        // Used bits are not cleared: they drift off the top, and the mask of 63 picks the six
        // wanted. Three bytes make four characters, held going 8 to 2, 10 to 4, then 12 to 6 to 0.
        bits = bits << 8 | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            secret += digits[(bits >> held) & 63];
        }
    }
    // Here held is 4, so the last four bits move up by two and zeros fill the rest.
    if (held > 0) secret += digits[(bits << (6 - held)) & 63];
    return secret;
}

ClassRoom::ClassRoom(boost::asio::io_context& io, std::string name, std::string path, std::string directory,
                     int directoryFd, Places places, RaceSettings race)
    : name_(std::move(name)),
      path_(std::move(path)),
      directory_(std::move(directory)),
      directoryFd_(directoryFd),
      places_(places),
      secret_(newSecret()),
      teacherTimer_(io),
      race_(race),
      raceTimer_(io),
      sweepTimer_(io) {}

// The room owns the descriptor it was given, so nobody else may close it; a negative one stands
// for none.
ClassRoom::~ClassRoom() {
    if (directoryFd_ >= 0) close(directoryFd_);
}

// The sizes must be compared first, as CRYPTO_memcmp reads that many bytes from both texts.
bool ClassRoom::isSecret(std::string_view text) const {
    // The length is no secret; the bytes are compared in a time that does not depend on them.
    return text.size() == secret_.size() && CRYPTO_memcmp(text.data(), secret_.data(), secret_.size()) == 0;
}

// Ids count up from 1 and are not used again, so an id kept by the race cannot come to mean a
// later page.
std::uint64_t ClassRoom::join(const std::shared_ptr<PageSession>& page) {
    const std::uint64_t id = nextPageId_++;
    pages_[id] = page;
    // A program started while a race's window is open may join it.
    const std::int64_t now = wallClockUs();
    if (const std::optional<server::RaceLine> open = race_.openWindow(now)) {
        std::string line;
        server::appendRace(line, *open);
        page->sendToProgram(line);
        page->sendToPage(race_.notice(now));
    }
    noteChange();
    // With a sweep already pending, starting another would only push its timer back.
    if (!sweeping_) sweepPages();
    return id;
}

// The chain ends itself: a turn that finds no pages leaves sweeping_ false, and the next join
// starts it anew.
void ClassRoom::sweepPages() {
    sweeping_ = !pages_.empty();
    if (!sweeping_) return;
    sweepTimer_.expires_after(pagesSweptEvery);
    sweepTimer_.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        const std::int64_t now = nowUs();
        forEachPage([now](PageSession& page) { page.checkStalled(now); });
        sweepPages();
    });
}

// A page's id is known to the race twice, as a player and as a view of the panel, and both must
// go.
void ClassRoom::leave(std::uint64_t id) {
    pages_.erase(id);
    race_.pageLeft(id);
    race_.viewGone(id);
    noteChange();
}

// Null when the page has left, and also when its session is gone while its entry still stands.
std::shared_ptr<PageSession> ClassRoom::page(std::uint64_t id) const {
    const auto found = pages_.find(id);
    return found == pages_.end() ? nullptr : found->second.lock();
}

// A visit must not make the visited page leave at once: erasing its entry would break the loop's
// iterator.
void ClassRoom::forEachPage(const std::function<void(PageSession&)>& visit) const {
    for (const auto& [id, weak] : pages_) {
        if (const auto page = weak.lock()) visit(*page);
    }
}

void ClassRoom::joinTeacher(const std::shared_ptr<TeacherSession>& teacher) { teachers_[teacher.get()] = teacher; }

void ClassRoom::leaveTeacher(const TeacherSession* teacher) {
    teachers_.erase(teacher);
    // A teacher has a view only once a race turn has asked for one. It must go now, or a later
    // session at the same memory address would inherit it.
    if (const auto view = teacherViews_.find(teacher); view != teacherViews_.end()) {
        race_.viewGone(view->second);
        teacherViews_.erase(view);
    }
}

void ClassRoom::forEachTeacher(const std::function<void(TeacherSession&)>& visit) const {
    for (const auto& [key, weak] : teachers_) {
        if (const auto teacher = weak.lock()) visit(*teacher);
    }
}

void ClassRoom::noteChange() {
    // A player may have begun a game: the race panel has news.
    keepRaceGoing();
    // Changes at 0, 100 and 200 ms make one telling, at 250 ms: the first arms the timer and the
    // others find the flag set.
    if (teachers_.empty() || teacherToldSoon_) return;
    teacherToldSoon_ = true;
    teacherTimer_.expires_after(teacherToldEvery);
    teacherTimer_.async_wait([this](const boost::system::error_code& error) {
        // Cleared before the telling, so that a change made during it can arm the next one.
        teacherToldSoon_ = false;
        if (!error) tellTeachers();
    });
}

void ClassRoom::tellTeachers() {
    forEachTeacher([](TeacherSession& teacher) { teacher.showClass(); });
}

}  // namespace klackk::class_server

namespace klackk::class_server {

// ---- the race

bool ClassRoom::openRace(std::chrono::milliseconds window) {
    // Read once, so that the race and the notice about it reckon from the same moment.
    const std::int64_t now = wallClockUs();
    const std::optional<server::RaceLine> opened =
        race_.open(now, std::chrono::duration_cast<std::chrono::microseconds>(window).count(), randomSeed());
    if (!opened) return false;
    tellOfRace(*opened, now);
    keepRaceGoing();
    return true;
}

// Arms no turn itself: openRace armed one, and raceTurn keeps doing so while the race is under
// way.
bool ClassRoom::closeRaceWindow() {
    const std::int64_t now = wallClockUs();
    const std::optional<server::RaceLine> closing = race_.closeNow(now);
    if (!closing) return false;
    tellOfRace(*closing, now);
    return true;
}

// Every program of the class is told of the race, and every page and
// teacher's page of its join window.
void ClassRoom::tellOfRace(const server::RaceLine& race, std::int64_t now) {
    std::string line;
    server::appendRace(line, race);
    const std::string notice = race_.notice(now);
    forEachPage([&](PageSession& page) {
        page.sendToProgram(line);
        page.sendToPage(notice);
    });
    tellTeachersOfRace(notice);
}

bool ClassRoom::raceLine(std::uint64_t page, std::string_view line) {
    if (!race_.programSaid(page, line)) return false;
    keepRaceGoing();
    return true;
}

// The race for a teacher's page: whether one is under way, and lines of
// the race panel as a player's page is sent them.
std::string ClassRoom::raceMessage(std::string_view lines) const {
    std::string json = "{\"kind\":\"race\",\"underWay\":";
    json += race_.underWay() ? "true" : "false";
    json += ",\"lines\":";
    appendJsonString(json, lines);
    json += '}';
    return json;
}

void ClassRoom::showRaceTo(TeacherSession& teacher) {
    teacher.send(raceMessage(race_.notice(wallClockUs()) + race_.lastResult()));
}

std::uint64_t ClassRoom::teacherView(const TeacherSession* teacher) {
    // emplace changes nothing when the teacher already has a view, so the next number is used up
    // only when added is true.
    const auto [view, added] = teacherViews_.emplace(teacher, nextTeacherView_);
    if (added) ++nextTeacherView_;
    return view->second;
}

void ClassRoom::tellTeachersOfRace(std::string_view lines) {
    forEachTeacher([&](TeacherSession& teacher) { teacher.send(raceMessage(lines)); });
}

void ClassRoom::keepRaceGoing() {
    // Without this, each piece of news would restart the wait, and steady news could put the turn
    // off without end.
    if (raceTurnSoon_) return;
    raceTurnSoon_ = true;
    // At the panel's pace: a turn right after news would send its changes
    // no sooner, each view's bound being a turn a quarter of a second.
    raceTimer_.expires_after(std::chrono::microseconds(race_.settings().panelEveryUs));
    raceTimer_.async_wait([this](const boost::system::error_code& error) {
        raceTurnSoon_ = false;
        if (!error) raceTurn();
    });
}

// Wall time decides whether the race has a result; steady time paces the panels, so setting the
// system's clock does not hurry or stall them.
void ClassRoom::raceTurn() {
    const std::int64_t wall = wallClockUs();
    const std::int64_t steady = steadyClockUs();
    std::vector<RacePlayer> players;
    forEachPage([&](PageSession& page) {
        if (!page.playing()) return;
        const PlayerStatus& status = page.status();
        players.push_back(RacePlayer{page.id(), status.doing, status.name, status.score, status.misses, status.secondsLeft});
    });
    // Must be read before takeResult, which may end the race. A race that ended without a result
    // was under way before and is not after; the teachers then get empty lines, with underWay
    // false.
    const bool wasUnderWay = race_.underWay();
    if (const std::optional<ClassRace::Result> result = race_.takeResult(wall)) {
        // The result goes to the pages it names, looked up again because some may have left since
        // they joined the race.
        for (const std::uint64_t id : result->pages)
            if (const auto page = this->page(id)) page->sendToPage(result->lines);
        tellTeachersOfRace(result->lines);
    } else if (wasUnderWay && !race_.underWay()) {
        tellTeachersOfRace({});
    }
    // Worked out once from all players, then fitted to each view; panelFor gives an empty text
    // when that view has nothing to be sent.
    const ClassRace::Rows panel = race_.panel(players);
    forEachPage([&](PageSession& page) {
        const std::string lines = race_.panelFor(page.id(), panel, steady);
        if (!lines.empty()) page.sendToPage(lines);
    });
    forEachTeacher([&](TeacherSession& teacher) {
        const std::string lines = race_.panelFor(teacherView(&teacher), panel, steady);
        if (!lines.empty()) teacher.send(raceMessage(lines));
    });
    // Nothing to show and no race: the panel rests till a player's news.
    if (race_.underWay() || race_.panelsShowAnyone() ||
        std::any_of(players.begin(), players.end(), [](const RacePlayer& p) { return p.inAGame(); }))
        keepRaceGoing();
}

}  // namespace klackk::class_server
