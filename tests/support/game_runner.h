// Running the whole program on the simulated PC, reading its screen, and
// the member records it writes.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/start_up.h"
#include "members/member_record.h"
#include "platform/sim/sim_pc.h"
#include "text/real48.h"

namespace klackk::testing {

// The tail is set before run, because the program starts inside run and ends before it returns.
inline int runKlackk(sim::SimPc& pc, std::string_view commandTail) {
    pc.setCommandTail(commandTail);
    return pc.run([] { runProgram(); });
}

// The answers after a game: no more games, then any key at the ranking,
// which ends the program.
inline void declineAndLeave(sim::SimPc& pc) {
    pc.whenScreenShows("Try again? (Y/N)", "n", 0.2);
    pc.whenScreenShows("** KLACK RANKING **", " ", 0.5);
}

// The screen as it stood at one moment.
struct Snapshot {
    std::vector<std::string> rows;        // 1-based: rows[1] .. rows[25], 80 characters each
    std::vector<std::string> attributes;  // as SimPc::rowAttributes
    double seconds = 0;
    bool taken = false;

    // Both columns are 1-based and included: text(1, 18, 19) takes two characters from offset 17.
    // The vectors stay empty until snapshot fills them, so a test looks at `taken` before it asks
    // for a row.
    std::string text(int row, int fromCol, int toCol) const {
        return rows[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(fromCol - 1),
                                                          static_cast<std::size_t>(toCol - fromCol + 1));
    }
    std::string attrs(int row, int fromCol, int toCol) const {
        return attributes[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(fromCol - 1),
                                                                static_cast<std::size_t>(toCol - fromCol + 1));
    }
};

inline Snapshot snapshot(const sim::SimPc& pc) {
    Snapshot shot;
    // Twenty-six entries leave index 0 empty, so that the screen's row numbers 1 to 25 index
    // without a shift.
    shot.rows.resize(26);
    shot.attributes.resize(26);
    for (int row = 1; row <= 25; ++row) {
        shot.rows[static_cast<std::size_t>(row)] = pc.rowText(row);
        shot.attributes[static_cast<std::size_t>(row)] = pc.rowAttributes(row);
    }
    shot.seconds = pc.elapsedSeconds();
    shot.taken = true;
    return shot;
}

// Keeps the screen the first time it shows the text.
inline void captureWhenShown(sim::SimPc& pc, std::string_view text, Snapshot& into) {
    // The callback keeps a reference, not a copy: `into` has to live for as long as the PC may
    // still call it.
    pc.whenScreenShows(text, [&into](sim::SimPc& p) { into = snapshot(p); });
}

inline std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The "S:" counter of the game's header: target lines shown so far.
inline int linesShown(const sim::SimPc& pc) {
    // from_chars does not skip blanks, so parsing starts at the first character that is not a
    // space: " 7" gives 7. A blank field, or one that does not start with a number, gives 0.
    const std::string field = pc.rowText(1, 18, 19);
    int lines = 0;
    const std::size_t start = field.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    std::from_chars(field.data() + start, field.data() + field.size(), lines);
    return lines;
}

inline bool freshLineShown(const sim::SimPc& pc) { return pc.character(1, 10) == 0xDC; }

// A record as the program makes them: full name and date.
inline MemberRecord memberRecord(std::string_view name, std::string_view joined, std::int16_t games,
                                 std::int32_t hits, std::int32_t misses, std::int16_t best, double recent,
                                 std::int16_t last, std::int16_t previous) {
    MemberRecord record;
    record.name = ShortString<8>(name);
    record.joined = ShortString<10>(joined);
    record.games.set(games);
    record.totalHits.set(hits);
    record.totalMisses.set(misses);
    record.best.set(best);
    // A double holds more significant bits than a 48-bit real, so a mean such as 730.0 / 3.0 is
    // rounded here. An expected value has to go through the same conversion before the two are
    // compared.
    record.recent = toReal48(recent);
    record.last.set(last);
    record.previous.set(previous);
    return record;
}

inline std::string recordBytes(const std::vector<MemberRecord>& records) {
    std::string bytes;
    // The records are joined as they lie in memory, with nothing between them, so record n starts
    // at byte n * sizeof(MemberRecord). parseRecords relies on this.
    for (const MemberRecord& r : records) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    return bytes;
}

inline std::vector<MemberRecord> parseRecords(const std::string& bytes) {
    // The division drops an incomplete record at the end, and the copy below is held to the same
    // whole records. Empty input gives an empty vector.
    std::vector<MemberRecord> records(bytes.size() / sizeof(MemberRecord));
    std::copy_n(bytes.data(), records.size() * sizeof(MemberRecord), reinterpret_cast<char*>(records.data()));
    return records;
}

}  // namespace klackk::testing
