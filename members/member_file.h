// klackk.mem: the members' records back to back, shared by every player of
// the directory, and the signed-in player's place in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "members/member_record.h"
#include "platform/dos_file.h"

namespace klackk {

inline constexpr const char* memberFileName = "klackk.mem";

extern MemberRecord currentMember;
extern MemberRecord recordBuffer;
extern std::int16_t memberIndex;
extern std::int16_t memberCount;
extern bool memberFound;

// memberCount, a signed 16-bit count that includes a newcomer's record not
// yet written, reaches this many records; record numbers stay below it.
inline constexpr std::int32_t memberRecordLimit = 32767;

void openMemberFile();
void findMember(const ShortString<8>& name);
// After findMember: the file holds more records than memberRecordLimit, or
// that many and the name is a newcomer's. Nothing may be written to it then.
bool memberFileCrowded();
void reserveNewMember();
void reopenMemberFile();
// As reopenMemberFile, for a program on its way out for a signal to hang up
// or terminate: it waits its turn for the lock, at most lockOnTheWayOutSeconds,
// and no further signal ends the wait; false, the file not open, when
// another player held the lock all that time.
inline constexpr int lockOnTheWayOutSeconds = 5;
bool reopenMemberFileOnTheWayOut();
void readMember(std::int16_t number, MemberRecord& into);
void writeMember(std::int16_t number, const MemberRecord& record);
// A newcomer's record, written where the file ends now (on a network file
// system, where it ends on the server); its record number.
std::int16_t appendMember(const MemberRecord& record);
void closeMemberFile();

// With the file open, for the ranking, the export and the import. Every open
// holds the file's exclusive lock until the close, so what these see does
// not change under them.
std::int32_t recordsInMemberFile();  // the whole records it holds now
bool memberFileAtEnd();
// Sequential scans read this many records at a time.
using MemberBlock = std::array<MemberRecord, 256>;
// The next whole records, as many as fit, fewer at the end of the file; a
// partial record there is a short read (error 100).
std::size_t readNextMembers(std::span<MemberRecord> into);
void readMembers(std::int16_t first, std::span<MemberRecord> into);  // one read
// The open file itself, for the import, which replaces it where it is.
const DosFile& openedMemberFile();
// For a new term: every byte of the file, and the file cut to nothing.
std::string memberFileBytes();
void emptyMemberFile();
// With the file open: the number of the member's record, looked up again
// (an import may have moved it, another player may have added the name):
// `expected` when that record still bears the name, else the last one that
// does; -1 when none does.
std::int32_t locateMember(const ShortString<8>& name, std::int32_t expected);

}  // namespace klackk
