// The program's host: whoever started it, a player at a terminal or in a
// browser, or a class's server, which starts one for every page and runs the
// teacher's operations on the class's files as errands of the program. Each
// face of the PC answers for its host; the game never asks which it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klackk::host {

// What the program was started to do: play, or one of the teacher's
// operations on the directory's member file, which play nothing and show
// no screen.
enum class Errand : std::uint8_t { play, ranking, exportText, importText, newTerm };
Errand errand();

// Whether the maintenance names (the export and the import) sign in here:
// not on a student's page of a class, where any student could roll the
// class's member file back.
bool maintenanceNamesAllowed();

// ---- what the player is doing, told the host whenever it changes (a class's
// server lists it for the teacher and shows it in a race)

enum class Doing : std::uint8_t {
    name,     // the title screen and the name prompt
    confirm,  // OK? (Yes/No/Quit)
    wait,     // for the member file's lock, or for a race
    game,     // from the start signal to the game's end
    result,   // the result and Try again? (Y/N)
    ranking,
};

struct PlayerStatus {
    Doing doing = Doing::name;
    std::array<char, 8> name{};  // the member's name as the game stores it
    std::uint8_t nameLength = 0;  // 0: no one has signed in
    // Of the game being played, else of the last one (0 before the first).
    std::int16_t score = 0;
    std::int16_t hits = 0;
    std::int16_t misses = 0;
    std::int16_t secondsLeft = 0;

    std::string_view nameView() const { return {name.data(), nameLength}; }
    bool operator==(const PlayerStatus&) const = default;
};

void tellDoing(Doing doing);
// The member's name once it is formed at the sign-in; empty before.
void tellName(std::string_view name);
void tellFigures(std::int16_t score, std::int16_t hits, std::int16_t misses, std::int16_t secondsLeft);
const PlayerStatus& playerStatus();

// ---- what an errand hands its host, and how it ends

// One of the game's files as the errand makes it (the ranking's report, the
// export text), whole, though it is written nowhere.
void handFile(std::string_view name, std::string_view contents);

// The text the host gives the errand (the export text to import), whole;
// none when it is longer than mostBytes.
std::optional<std::string> errandText(std::size_t mostBytes);

// Ends the errand with this status and what to tell the host: what was
// done, or why not.
[[noreturn]] void endErrand(int status, std::string_view message = {});

}  // namespace klackk::host
