// Counters wrap in their 16- and 32-bit widths, the sizes the record keeps:
// a damaged record gives odd figures, never undefined arithmetic.
#include "members/statistics.h"

#include <array>
#include <string_view>

#include "console/keyboard_clock.h"
#include "members/member_file.h"

namespace klackk {

std::int16_t savedLast = 0;
Real48 gameMissRate;
ShortString<16> recordMessage;

namespace {

// Set from the first write of a game to its last, for abandonGameRecord.
bool gameRecordOpen = false;

std::int16_t sum16(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
}

std::int32_t sum32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t difference32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Zero when nothing was typed, instead of a division by zero.
Real48 percentOf(double part, double whole) {
    if (whole == 0.0) return Real48{};
    return toReal48(part / whole * 100.0);
}

struct TitleStep {
    std::int16_t fromScore;
    std::string_view title;
};

constexpr std::array<TitleStep, 11> titleSteps = {{
    {300, "Marshal of KLACK"},
    {280, "Chief Marshal"},
    {260, "Marshal"},
    {240, "Vice Marshal"},
    {220, "Commodore"},
    {200, "Captain"},
    {180, "Wing Commander"},
    {160, "Squadron Leader"},
    {140, "Lieutenant"},
    {120, "Flying Officer"},
    {100, "Pilot Officer"},
}};

// What memberRecordNow gives besides a record number.
constexpr std::int32_t noRecord = -1;
constexpr std::int32_t tooCrowded = -2;

// With the file open: the member's record number now, under the lock, or
// noRecord when no record bears the name any more; tooCrowded when the file
// holds more records than the numbers reach, or as many and the member would
// need a new one.
std::int32_t memberRecordNow() {
    const std::int32_t records = recordsInMemberFile();
    if (records > memberRecordLimit) return tooCrowded;
    const std::int32_t found = locateMember(currentMember.name, memberFound ? memberIndex : noRecord);
    if (found == noRecord && records == memberRecordLimit) return tooCrowded;
    return found;
}

}  // namespace

bool beginGameRecord() {
    // Read before the file is locked: a clock read is where a signal to stop
    // is noticed, and the lock is held only around the file's own work.
    const ShortString<10> today = dateText();
    reopenMemberFile();
    // A newcomer's name may have been appended by another player since the
    // sign-in, and an import may have moved a member's record.
    const std::int32_t found = memberRecordNow();
    if (found == tooCrowded) {
        closeMemberFile();
        return false;
    }
    if (found >= 0) {
        memberIndex = static_cast<std::int16_t>(found);
        readMember(memberIndex, currentMember);
    } else if (!memberFound) {
        const ShortString<8> name = currentMember.name;
        currentMember = MemberRecord{};
        currentMember.name = name;
        currentMember.joined = today;
    }
    if (memberFound || found >= 0) {
        savedLast = currentMember.last.get();
        currentMember.last.set(0);
    }
    memberFound = true;
    if (found >= 0) {
        writeMember(memberIndex, currentMember);
    } else {
        // Where the file ends now, under the lock: another newcomer may have
        // been appended since the count at sign-in. A member whose record an
        // import left out gets back the one this program holds.
        memberIndex = appendMember(currentMember);
        memberCount = static_cast<std::int16_t>(memberIndex + 1);
    }
    gameRecordOpen = true;
    closeMemberFile();
    return true;
}

bool endGameRecord(std::int16_t hits, std::int16_t misses, std::int16_t score) {
    reopenMemberFile();
    // The record may have moved since the game began (an import); if it is
    // gone, the game is stored with the record as the game began, appended.
    const std::int32_t found = memberRecordNow();
    gameRecordOpen = false;
    if (found == tooCrowded) {
        closeMemberFile();
        return false;
    }
    if (found >= 0) {
        memberIndex = static_cast<std::int16_t>(found);
        readMember(memberIndex, currentMember);
    }
    MemberRecord& record = currentMember;
    record.games.set(sum16(record.games.get(), 1));
    record.totalHits.set(sum32(record.totalHits.get(), hits));
    record.totalMisses.set(sum32(record.totalMisses.get(), misses));
    if (record.best.get() < score) {
        record.best.set(score);
        recordMessage = "New record!";
    } else {
        recordMessage = "";
    }
    record.last.set(savedLast);
    updateRecentAverage(record, score);
    if (found >= 0) {
        writeMember(memberIndex, record);
    } else {
        memberIndex = appendMember(record);
    }
    closeMemberFile();
    return true;
}

namespace {

// With the file open under its lock. A member gone has nothing to put back.
void putLastScoreBack() {
    const std::int32_t found = memberRecordNow();
    if (found >= 0) {
        memberIndex = static_cast<std::int16_t>(found);
        readMember(memberIndex, currentMember);
        currentMember.last.set(savedLast);
        writeMember(memberIndex, currentMember);
    }
    closeMemberFile();
    gameRecordOpen = false;
}

}  // namespace

// A signal that ends the wait for the lock here leaves the game open, for
// the way out to put back.
void abandonGameRecord() {
    if (!gameRecordOpen) return;
    reopenMemberFile();
    putLastScoreBack();
}

bool abandonGameRecordOnTheWayOut() {
    if (!gameRecordOpen) return true;
    if (!reopenMemberFileOnTheWayOut()) {
        gameRecordOpen = false;
        return false;
    }
    putLastScoreBack();
    return true;
}

void updateRecentAverage(MemberRecord& record, std::int16_t score) {
    if (record.games.get() >= 3) {
        const std::int16_t sum = sum16(sum16(score, record.last.get()), record.previous.get());
        record.recent = toReal48(static_cast<double>(sum) / 3.0);
    } else {
        record.recent = careerAverage(record);
    }
    record.previous = record.last;
    record.last.set(score);
}

Real48 careerAverage(const MemberRecord& record) {
    const std::int16_t games = record.games.get();
    if (games == 0) return Real48{};
    return toReal48(static_cast<double>(difference32(record.totalHits.get(), record.totalMisses.get())) /
                    static_cast<double>(games));
}

Real48 missRate(const MemberRecord& record) {
    return percentOf(record.totalMisses.get(), sum32(record.totalHits.get(), record.totalMisses.get()));
}

Real48 computeGameMissRate(std::int16_t hits, std::int16_t misses) { return percentOf(misses, sum16(hits, misses)); }

ShortString<16> rankTitle(std::int16_t score) {
    for (const TitleStep& step : titleSteps) {
        if (score >= step.fromScore) return ShortString<16>(step.title);
    }
    return ShortString<16>("Cadet");
}

void resetMemberRecords() {
    currentMember = MemberRecord{};
    recordBuffer = MemberRecord{};
    memberIndex = 0;
    memberCount = 0;
    memberFound = false;
    savedLast = 0;
    gameMissRate = Real48{};
    recordMessage = ShortString<16>();
    gameRecordOpen = false;
}

}  // namespace klackk
