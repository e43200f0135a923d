// The simulated PC: its clock moves only when the program reads it or polls
// the keyboard, so a run depends on nothing but the script.
#include "platform/sim/sim_pc.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/backend.h"
#include "platform/common/pc_clock.h"
#include "platform/machine.h"

namespace klackk::sim {
namespace {

constexpr std::int64_t microsecondsPerDay = 86'400 * microsecondsPerSecond;
// Triggers are looked at no more often than this unless a caller asks for it now. With the default
// 500 µs per read that is every fourth step.
constexpr std::int64_t triggerIntervalUs = 2'000;

// Adding a half before the truncating cast rounds to the nearest microsecond, which holds for
// times that are not negative.
std::int64_t toMicroseconds(double seconds) { return static_cast<std::int64_t>(seconds * 1e6 + 0.5); }

// Days since 1 January 1970 and back (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day) {
    // The year is counted from March, so that the leap day falls at its end; January and February
    // belong to the year before. 1 January 2000 becomes day 306 of 1999: era 4, year 399 of the
    // era, day 146037 of the era, and in the end 10957.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the era below
    // them.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

DosDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // The leap days are taken out before dividing by 365. Day 1460 of an era is the leap day
    // closing year 3: 1460 - 1 = 1459 gives 3, where a plain division would give 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months since March, 0 to 11; 10 and 11 are January and February, which is why the year goes
    // up by one for them below.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return DosDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

struct ScriptedKey {
    std::uint8_t ascii;
    std::uint8_t scanCode;
};

// Fires once: runTriggers removes it before running its action.
struct Trigger {
    std::function<bool(const SimPc&)> condition;
    std::function<void(SimPc&)> action;
};

// All state of the one simulated PC. The test's side fills in the script and reads the records;
// the backend functions advance elapsedUs and write the records. Times in it count from the start
// of the run, except startDay and startMicroseconds, which place that start on the calendar.
struct Simulation {
    SimPc* owner = nullptr;
    std::int64_t startDay = daysFromCivil(2000, 1, 1);
    std::int64_t startMicroseconds = 12 * 3600 * microsecondsPerSecond;
    std::int64_t elapsedUs = 0;
    std::int64_t usPerRead = 500;
    std::int64_t timeLimitUs = 900 * microsecondsPerSecond;
    std::int64_t longestRealPauseUs = std::numeric_limits<std::int64_t>::max();
    std::string commandTail;
    std::size_t heapLimit = std::numeric_limits<std::size_t>::max();
    int stdoutErrno = 0;
    std::multimap<std::int64_t, ScriptedKey> keys;  // by arrival time, in script order
    std::vector<Trigger> triggers;
    // Far enough back that the first check is always due, yet halved so that subtracting it from
    // elapsedUs cannot overflow.
    std::int64_t lastTriggerCheckUs = std::numeric_limits<std::int64_t>::min() / 2;
    std::multimap<std::int64_t, int> signals;
    std::string transcript;
    std::vector<SpeakerEvent> speaker;
    std::vector<std::int64_t> speakerTouches;
    bool displayTaken = false;
    std::optional<Race> race;
    // On the elapsedUs scale; latestRace turns it into the time left.
    std::int64_t raceClosesUs = 0;
    std::vector<SimPc::RaceJoined> racesJoined;
    std::vector<SimPc::RaceGameTold> raceGamesTold;
    host::Errand errand = host::Errand::play;
    bool maintenanceNamesAllowed = true;
    std::optional<std::string> errandText;
    std::vector<host::PlayerStatus> playerStatuses;
    std::vector<HandedFile> handedFiles;
    // The screen as text rows, rebuilt only when the video buffer has changed:
    // triggers look at it thousands of times a simulated minute.
    VideoBuffer cachedVideo{};
    std::array<std::string, screenRows> cachedRows;
    // Needed because an all-zero screen equals the fresh cachedVideo: without the flag, the rows
    // would stay empty strings instead of being built as spaces.
    bool cacheValid = false;
};

std::unique_ptr<Simulation> current;

Simulation& sim() {
    if (!current) throw std::logic_error("no simulated PC is running");
    return *current;
}

// May run past one day; callers split it into whole days and the time of day.
std::int64_t absoluteMicroseconds(const Simulation& s) { return s.startMicroseconds + s.elapsedUs; }

// Hands over every key whose time has come, in one go, so a long jump of the clock loses none.
void deliverDueKeys(Simulation& s) {
    while (!s.keys.empty() && s.keys.begin()->first <= s.elapsedUs) {
        const ScriptedKey key = s.keys.begin()->second;
        s.keys.erase(s.keys.begin());
        machine::typeKey(key.ascii, key.scanCode);
    }
}

// Raises one signal at most, since the throw ends the step. It is erased first, so that a program
// which catches it and goes on does not get it again; another one due waits for the next step.
void raiseDueSignals(Simulation& s) {
    if (!s.signals.empty() && s.signals.begin()->first <= s.elapsedUs) {
        const int signalNumber = s.signals.begin()->second;
        s.signals.erase(s.signals.begin());
        throw TerminationSignal{signalNumber};
    }
}

void runTriggers(Simulation& s, bool now) {
    if (s.triggers.empty()) return;
    if (!now && s.elapsedUs - s.lastTriggerCheckUs < triggerIntervalUs) return;
    s.lastTriggerCheckUs = s.elapsedUs;
    // Indexed, because an action may grow the vector and invalidate iterators. After a firing the
    // index stays put: the erase has moved the next trigger into that place. Triggers added by an
    // action are looked at in this same pass.
    for (std::size_t i = 0; i < s.triggers.size();) {
        if (s.triggers[i].condition(*s.owner)) {
            // The action may add triggers of its own, so take this one out first.
            Trigger fired = std::move(s.triggers[i]);
            s.triggers.erase(s.triggers.begin() + static_cast<std::ptrdiff_t>(i));
            fired.action(*s.owner);
            continue;
        }
        ++i;
    }
}

void checkTimeLimit(const Simulation& s) {
    if (s.elapsedUs > s.timeLimitUs) throw SimStuck{"the program still runs after the simulation's time limit"};
}

// One step of the virtual clock, with everything that happens at it.
void step(Simulation& s, bool checkTriggersNow) {
    // The order matters: keys due at this moment are in the keyboard before a signal due at the
    // same moment unwinds the program, and a raised signal skips the triggers and the time limit.
    s.elapsedUs += s.usPerRead;
    deliverDueKeys(s);
    raiseDueSignals(s);
    runTriggers(s, checkTriggersNow);
    checkTimeLimit(s);
}

}  // namespace

// ---- the test's side

SimPc::SimPc() {
    // The backend functions find their state through the single global, so a second PC would take
    // over the first one's.
    if (current) throw std::logic_error("only one simulated PC at a time");
    current = std::make_unique<Simulation>();
    current->owner = this;
    machine::reset(3);
}

SimPc::~SimPc() { current.reset(); }

void SimPc::setClock(DosDate date, int hour, int minute, int second, int hundredths) {
    Simulation& s = sim();
    s.startDay = daysFromCivil(date.year, date.month, date.day);
    // The time given is the time as of this call, even in mid-run. Setting 13:00:00 two seconds in
    // stores 12:59:58, to which absoluteMicroseconds adds the two seconds back.
    s.startMicroseconds = ((hour * 60 + minute) * 60 + second) * microsecondsPerSecond + hundredths * 10'000 -
                          s.elapsedUs;
}

void SimPc::setCommandTail(std::string_view tail) { sim().commandTail = tail; }
void SimPc::setHeapLimit(std::size_t bytes) { sim().heapLimit = bytes; }
// At least 1, or the clock would stand still and waitForKey could loop without ever reaching an
// event or the time limit.
void SimPc::setMicrosecondsPerRead(std::int64_t microseconds) { sim().usPerRead = std::max<std::int64_t>(1, microseconds); }
void SimPc::setTimeLimit(double seconds) { sim().timeLimitUs = toMicroseconds(seconds); }
// Caps only the real sleep in pauseBeforeRetry; the virtual clock still moves by the whole pause.
void SimPc::setLongestRealPause(std::int64_t microseconds) { sim().longestRealPauseUs = std::max<std::int64_t>(0, microseconds); }
void SimPc::failStdoutWith(int errnoValue) { sim().stdoutErrno = errnoValue; }
void SimPc::setErrand(host::Errand errand) { sim().errand = errand; }
void SimPc::setMaintenanceNamesAllowed(bool allowed) { sim().maintenanceNamesAllowed = allowed; }
void SimPc::setErrandText(std::string_view text) { sim().errandText = std::string(text); }

void SimPc::typeAt(double seconds, std::string_view keys, double spacingSeconds) {
    Simulation& s = sim();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::int64_t at = toMicroseconds(seconds + spacingSeconds * static_cast<double>(i));
        // A time already past becomes now, and the key arrives at the next step. Keys "ab" at 1.0
        // with a spacing of 0.25 arrive at 1,000,000 and 1,250,000 µs.
        s.keys.emplace(std::max(at, s.elapsedUs), ScriptedKey{static_cast<std::uint8_t>(keys[i]), 0});
    }
}

void SimPc::typeExtendedAt(double seconds, std::uint8_t scanCode) {
    Simulation& s = sim();
    s.keys.emplace(std::max(toMicroseconds(seconds), s.elapsedUs), ScriptedKey{0, scanCode});
}

void SimPc::typeNow(std::string_view keys) { typeAt(elapsedSeconds(), keys); }

void SimPc::when(std::function<bool(const SimPc&)> condition, std::function<void(SimPc&)> action) {
    sim().triggers.push_back(Trigger{std::move(condition), std::move(action)});
}

void SimPc::whenScreenShows(std::string_view text, std::function<void(SimPc&)> action) {
    when([text = std::string(text)](const SimPc& pc) { return pc.screenShows(text); }, std::move(action));
}

void SimPc::whenScreenShows(std::string_view text, std::string_view keys, double delaySeconds) {
    // The delay counts from the moment the text is seen, not from this call. The keys are copied,
    // as the caller's view may be gone by then.
    whenScreenShows(text, [keys = std::string(keys), delaySeconds](SimPc& pc) {
        pc.typeAt(pc.elapsedSeconds() + delaySeconds, keys);
    });
}

void SimPc::signalAt(double seconds, int signalNumber) { sim().signals.emplace(toMicroseconds(seconds), signalNumber); }

void SimPc::openRace(std::uint32_t number, std::uint32_t seed, double closesAtSeconds) {
    Simulation& s = sim();
    s.race = Race{number, seed, 0};
    s.raceClosesUs = toMicroseconds(closesAtSeconds);
}

// Turns the SimExit thrown by the terminate functions into an exit status; -1 means the program
// returned by itself. Exceptions of other types pass on to the caller.
int SimPc::run(const std::function<void()>& program) {
    try {
        program();
    } catch (const SimExit& exit) {
        return exit.status;
    }
    return -1;
}

double SimPc::elapsedSeconds() const { return static_cast<double>(sim().elapsedUs) / 1e6; }

std::int64_t SimPc::microsecondsOfDay() const { return absoluteMicroseconds(sim()) % microsecondsPerDay; }

std::uint8_t SimPc::character(int col, int row) const {
    // Columns and rows count from 1, and each cell takes two bytes, character then attribute:
    // column 3 of row 1 is at bytes 4 and 5.
    return videoBuffer()[static_cast<std::size_t>((row - 1) * screenColumns + (col - 1)) * 2];
}

std::uint8_t SimPc::attribute(int col, int row) const {
    return videoBuffer()[static_cast<std::size_t>((row - 1) * screenColumns + (col - 1)) * 2 + 1];
}

std::string SimPc::rowText(int row, int fromCol, int toCol) const {
    std::string text;
    for (int col = fromCol; col <= toCol; ++col) {
        const std::uint8_t c = character(col, row);
        text += c == 0x00 ? ' ' : c == 0xDB ? '#' : c == 0xDC ? '_' : static_cast<char>(c);
    }
    return text;
}

std::string SimPc::rowAttributes(int row, int fromCol, int toCol) const {
    std::string text;
    for (int col = fromCol; col <= toCol; ++col) {
        switch (attribute(col, row)) {
        case 0x07: text += '.'; break;
        case 0x70: text += 'R'; break;
        case 0x87: text += 'B'; break;
        case 0xF0: text += 'X'; break;
        case 0x00: text += ' '; break;
        default: text += '?'; break;
        }
    }
    return text;
}

// Searches row by row, so a text that wraps onto the next row is not found.
bool SimPc::screenShows(std::string_view text) const {
    Simulation& s = sim();
    if (!s.cacheValid || s.cachedVideo != videoBuffer()) {
        s.cachedVideo = videoBuffer();
        for (int row = 1; row <= screenRows; ++row) s.cachedRows[static_cast<std::size_t>(row - 1)] = rowText(row);
        s.cacheValid = true;
    }
    for (const std::string& row : s.cachedRows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

// The BIOS position counts from 0; one is added to match character() and rowText().
int SimPc::cursorRow() const { return biosCursorRow() + 1; }
int SimPc::cursorColumn() const { return biosCursorColumn() + 1; }
bool SimPc::cursorVisible() const { return machine::cursorShown(); }
std::uint8_t SimPc::videoMode() const { return machine::videoMode(); }
bool SimPc::displayTaken() const { return sim().displayTaken; }
// The references returned here and below show the live records: they grow as the program runs and
// end with the SimPc.
const std::string& SimPc::transcript() const { return sim().transcript; }
const std::vector<SpeakerEvent>& SimPc::speakerEvents() const { return sim().speaker; }
const std::vector<std::int64_t>& SimPc::speakerTouches() const { return sim().speakerTouches; }
const std::vector<host::PlayerStatus>& SimPc::playerStatuses() const { return sim().playerStatuses; }
const std::vector<HandedFile>& SimPc::handedFiles() const { return sim().handedFiles; }
std::size_t SimPc::keysWaiting() const { return machine::keysWaiting(); }
const std::vector<SimPc::RaceJoined>& SimPc::racesJoined() const { return sim().racesJoined; }
const std::vector<SimPc::RaceGameTold>& SimPc::raceGamesTold() const { return sim().raceGamesTold; }

}  // namespace klackk::sim

// ---- the program's side: the backend of the shared machine

namespace klackk::backend {

using klackk::sim::Simulation;

// A simulated PC is set up by its test (SimPc).
void start(int, char**) {}

// Every read point costs one step, which is what keeps a polling program's clock moving.
void readPoint(ReadKind, bool) { sim::step(sim::sim(), false); }

void noteKeyDelivered() {}

void keysAwaited(KeyWait) {}

void waitForKey() {
    Simulation& s = sim::sim();
    // The screen may have changed since the last check, so the interval is ignored; a trigger may
    // script the very key awaited.
    runTriggers(s, true);
    while (machine::keysWaiting() == 0) {
        // With no keys, triggers or signals left, nothing could end the wait.
        if (s.keys.empty() && s.triggers.empty() && s.signals.empty())
            throw sim::SimStuck{"the program waits for a key that no script will type"};
        // With nothing to watch on the screen, go straight to the next event.
        if (s.triggers.empty()) {
            std::int64_t next = s.keys.empty() ? s.signals.begin()->first : s.keys.begin()->first;
            // If the keys were empty, the check above guarantees a signal here.
            if (!s.signals.empty()) next = std::min(next, s.signals.begin()->first);
            // Stops one read short, because step adds usPerRead: for an event at 5,000,000 with
            // 500 per read it goes to 4,999,500 and the step lands exactly on it. The max keeps
            // the clock from going back.
            s.elapsedUs = std::max(s.elapsedUs, next - s.usPerRead);
        }
        sim::step(s, false);
    }
}

// What is busy is held by a real process: the wait takes real time as well.
// What the program shows meanwhile is seen by the triggers.
void pauseBeforeRetry(std::int64_t microseconds) {
    Simulation& s = sim::sim();
    ::usleep(static_cast<useconds_t>(std::min(microseconds, s.longestRealPauseUs)));
    // The pause is added whole instead of going through step, which would add usPerRead; what
    // follows keeps step's order.
    s.elapsedUs += microseconds;
    deliverDueKeys(s);
    raiseDueSignals(s);
    runTriggers(s, false);
    checkTimeLimit(s);
}

// Does not move the clock itself; readPoint does. Two seconds after a start at 23:59:59, the
// absolute time is 86,401 s: the next day, one second past midnight.
ClockReading now() {
    const Simulation& s = sim::sim();
    const std::int64_t absolute = absoluteMicroseconds(s);
    // One clock, as on the PC: the tick count is the time of day's.
    return ClockReading{sim::civilFromDays(s.startDay + absolute / sim::microsecondsPerDay),
                        absolute % sim::microsecondsPerDay, absolute % sim::microsecondsPerDay};
}

void displayTaken(bool taken) { sim::sim().displayTaken = taken; }

// Nothing is recorded here; the transcript grows in stdoutWritten and the terminate functions.
int writeRawStdout(std::string_view) { return 0; }

int stdoutWritten(std::string_view bytes) {
    Simulation& s = sim::sim();
    // A failing write leaves no trace in the transcript and runs no triggers.
    if (s.stdoutErrno != 0) return s.stdoutErrno;
    s.transcript.append(bytes);
    // What the program wrote before is on the screen by now: a text shown
    // just before the screen is cleared can still be seen.
    runTriggers(s, true);
    return 0;
}

void speakerChanged(std::uint16_t divisor, bool on) {
    Simulation& s = sim::sim();
    const std::int64_t absolute = absoluteMicroseconds(s) % sim::microsecondsPerDay;
    s.speaker.push_back(sim::SpeakerEvent{s.elapsedUs, common::ticksOfDay(absolute), divisor, on});
}

void speakerTouched() { sim::sim().speakerTouches.push_back(sim::sim().elapsedUs); }

bool heapCanSupply(std::size_t bytes) { return bytes <= sim::sim().heapLimit; }

// A view into the stored string, good until setCommandTail changes it or the SimPc ends.
std::string_view commandTail() { return sim::sim().commandTail; }

std::optional<Race> latestRace() {
    const Simulation& s = sim::sim();
    if (!s.race) return std::nullopt;
    Race race = *s.race;
    // Worked out afresh at each call, on a copy. A race closing at 60 s has 15,000,000 left at 45
    // s and -1,000,000 at 61 s.
    race.microsecondsLeft = s.raceClosesUs - s.elapsedUs;
    return race;
}

void joinRace(std::uint32_t number) {
    Simulation& s = sim::sim();
    s.racesJoined.push_back(sim::SimPc::RaceJoined{number, static_cast<double>(s.elapsedUs) / 1e6});
}

void raceGameStored(std::uint32_t number, const RaceGame& game) {
    sim::sim().raceGamesTold.push_back(
        sim::SimPc::RaceGameTold{number, std::string(game.name), game.score, game.hits, game.misses, std::string(game.missRate)});
}

host::Errand errand() { return sim::sim().errand; }
bool maintenanceNamesAllowed() { return sim::sim().maintenanceNamesAllowed; }
void playerStatusChanged(const host::PlayerStatus& status) { sim::sim().playerStatuses.push_back(status); }

void handOver(std::string_view fileName, std::string_view contents) {
    sim::sim().handedFiles.push_back(sim::HandedFile{std::string(fileName), std::string(contents)});
}

std::optional<std::string> errandText(std::size_t mostBytes) {
    const std::optional<std::string>& text = sim::sim().errandText;
    // A text that is too long is refused whole, not cut, and looks to the caller the same as none.
    if (text && text->size() > mostBytes) return std::nullopt;
    return text;
}

void terminate(int status, std::string_view message) {
    Simulation& s = sim::sim();
    s.transcript.append(message);
    // Unwinds the program up to SimPc::run, so its destructors run on the way. The message is in
    // the transcript even when stdout is set to fail.
    throw sim::SimExit{status};
}

void terminateBySignal(int signalNumber, std::string_view message) {
    sim::sim().transcript.append(message);
    // The shell's convention for a death by signal: signal 15 gives 143.
    throw sim::SimExit{128 + signalNumber};
}

}  // namespace klackk::backend
