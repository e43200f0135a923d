// klackk.mem: the members' records back to back, shared by every player of
// the directory, and the signed-in player's place in it.
#pragma once

#include <cstdint>

#include "members/member_record.h"

namespace klackk {

inline constexpr const char* memberFileName = "klackk.mem";

extern MemberRecord currentMember;
extern MemberRecord recordBuffer;
extern std::int16_t memberIndex;
extern std::int16_t memberCount;
extern bool memberFound;

void openMemberFile();
void findMember(const ShortString<8>& name);
void reserveNewMember();
void reopenMemberFile();
void readMember(std::int16_t number, MemberRecord& into);
void writeMember(std::int16_t number, const MemberRecord& record);
void closeMemberFile();

}  // namespace klackk
