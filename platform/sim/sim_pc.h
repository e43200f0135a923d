// A simulated PC for tests: a virtual clock that moves on as the program
// polls, keys scripted to arrive at given times or when the screen shows a
// text, the screen cells readable, standard output and speaker recorded. A
// whole game runs in milliseconds and the same way every time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"

namespace klackk::sim {

// Thrown out of the program when the simulated process ends.
struct SimExit {
    int status;
};

// Thrown when the program waits for input that no script will ever give.
struct SimStuck {
    std::string what;
};

// One entry for every divisor loaded into timer channel 2 (with the gate as
// it stands then) and one for every switch of the gate.
struct SpeakerEvent {
    std::int64_t microseconds;  // since the simulation started
    std::uint32_t ticks;        // the BIOS tick count then
    std::uint16_t divisor;
    bool on;
    friend bool operator==(const SpeakerEvent&, const SpeakerEvent&) = default;
};

// A file an errand handed its host.
struct HandedFile {
    std::string name;
    std::string contents;
};

class SimPc {
public:
    // Becomes the PC that the services run on: a fresh machine in video mode
    // 3 on 1 January 2000 at noon. One at a time.
    SimPc();
    ~SimPc();
    SimPc(const SimPc&) = delete;
    SimPc& operator=(const SimPc&) = delete;

    // ---- set-up
    void setClock(DosDate date, int hour, int minute, int second, int hundredths = 0);
    void setCommandTail(std::string_view tail);
    void setHeapLimit(std::size_t bytes);
    // How far the clock moves at each keyboard poll and clock read.
    void setMicrosecondsPerRead(std::int64_t microseconds);
    // Virtual time after which a program still running is stuck (SimStuck).
    void setTimeLimit(double seconds);
    // A pause before a busy resource (another process's lock) is asked for
    // again sleeps for real at most this long; the rest of it passes on the
    // simulated clock alone, so that a wait of a minute takes a moment.
    void setLongestRealPause(std::int64_t microseconds);
    // Writes to standard output fail with this errno from now on (0: they work).
    void failStdoutWith(int errnoValue);
    // The host's side: what it starts the program to do (play unless told),
    // whether it lets the maintenance names sign in (yes unless told), and
    // the text it gives an errand (none unless told).
    void setErrand(host::Errand errand);
    void setMaintenanceNamesAllowed(bool allowed);
    void setErrandText(std::string_view text);

    // ---- keys: codes as DOS delivers them (0 and a scan code for an extended key)
    // Keys `spacingSeconds` apart from the first; the keyboard buffer holds 15.
    void typeAt(double seconds, std::string_view keys, double spacingSeconds = 0);
    void typeExtendedAt(double seconds, std::uint8_t scanCode);
    void typeNow(std::string_view keys);
    // One-shot: once the screen shows the text (checked as the program reads
    // keys or clocks and writes to standard output), the action runs, or the
    // keys arrive after the delay.
    void whenScreenShows(std::string_view text, std::function<void(SimPc&)> action);
    void whenScreenShows(std::string_view text, std::string_view keys, double delaySeconds = 0);
    // One-shot, as whenScreenShows, for any condition on the machine.
    void when(std::function<bool(const SimPc&)> condition, std::function<void(SimPc&)> action);
    // A hang-up or termination signal arriving at this time.
    void signalAt(double seconds, int signalNumber);

    // ---- a class's race, as the server of a class holds one
    // Race `number` is open, its join window closing at this virtual time;
    // opened again under its number, its window closes at the new time.
    void openRace(std::uint32_t number, std::uint32_t seed, double closesAtSeconds);

    // ---- running: the program until it ends; its exit status.
    int run(const std::function<void()>& program);

    // ---- reading
    double elapsedSeconds() const;  // virtual seconds since the simulation started
    std::int64_t microsecondsOfDay() const;
    std::uint8_t character(int col, int row) const;  // 1-based
    std::uint8_t attribute(int col, int row) const;
    // 00h and blanks as ' ', the full block as '#', the lower half block as '_'.
    std::string rowText(int row, int fromCol = 1, int toCol = 80) const;
    // '.' 07h, 'R' 70h, 'B' 87h, 'X' F0h, ' ' 00h, '?' anything else.
    std::string rowAttributes(int row, int fromCol = 1, int toCol = 80) const;
    bool screenShows(std::string_view text) const;
    int cursorRow() const;  // the hardware cursor, 1-based
    int cursorColumn() const;
    bool cursorVisible() const;
    std::uint8_t videoMode() const;
    bool displayTaken() const;
    const std::string& transcript() const;  // everything written to standard output
    const std::vector<SpeakerEvent>& speakerEvents() const;
    // When (microseconds since the start) the speaker was switched off while off.
    const std::vector<std::int64_t>& speakerTouches() const;
    // What the program told its host: the player's status at each change,
    // and the files an errand handed over, in order.
    const std::vector<host::PlayerStatus>& playerStatuses() const;
    const std::vector<HandedFile>& handedFiles() const;
    std::size_t keysWaiting() const;
    // The races the program joined, in order, and when.
    struct RaceJoined {
        std::uint32_t number;
        double seconds;
    };
    const std::vector<RaceJoined>& racesJoined() const;
    // The games of a race the program stored, as it told the race of them.
    struct RaceGameTold {
        std::uint32_t number;
        std::string name;
        int score, hits, misses;
        std::string missRate;
    };
    const std::vector<RaceGameTold>& raceGamesTold() const;
};

}  // namespace klackk::sim
