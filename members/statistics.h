// The statistics a game adds to its member's record, and the rank titles.
#pragma once

#include <cstdint>

#include "members/member_record.h"
#include "text/short_string.h"

namespace klackk {

extern std::int16_t savedLast;
extern Real48 gameMissRate;
extern ShortString<16> recordMessage;

// Each looks the member's record up again under the file's lock, and is
// false, having written nothing, when the member file is too crowded for it
// (memberFileCrowded); the caller then refuses with refuseCrowdedMemberFile.
bool beginGameRecord();
bool endGameRecord(std::int16_t hits, std::int16_t misses, std::int16_t score);
void updateRecentAverage(MemberRecord& record, std::int16_t score);
Real48 careerAverage(const MemberRecord& record);
Real48 missRate(const MemberRecord& record);
// Sets nothing: the caller stores the result into gameMissRate.
Real48 computeGameMissRate(std::int16_t hits, std::int16_t misses);
ShortString<16> rankTitle(std::int16_t score);

// A game that ends between beginGameRecord and endGameRecord (refused at
// midnight, or the program told to hang up or terminate) puts the member's
// last score back, so the next recent average is not spoiled by a 0.
void abandonGameRecord();
// The same on the way out for a signal to hang up or terminate: another
// player's lock is waited for its turn, as long as
// reopenMemberFileOnTheWayOut waits; false when it stayed busy and the score
// could not be put back.
bool abandonGameRecordOnTheWayOut();

// The member records' state as a freshly loaded program has it: every field
// zero, no game running. The program starts with it, so that a run never
// inherits a value from an earlier one in the same process.
void resetMemberRecords();

}  // namespace klackk
