// The members the tests keep in klackk.mem, as the program writes their
// records: TARO twelve games in, his recent mean that of his last three
// scores, (250 + 240 + 240) / 3, and HANAKO three games in.
#pragma once

#include "members/member_record.h"
#include "tests/support/game_runner.h"

namespace klackk::testing {

inline const MemberRecord taro = memberRecord("TARO    ", "1995- 3- 5", 12, 3000, 150, 260, 730.0 / 3.0, 250, 240);
inline const MemberRecord hanako = memberRecord("HANAKO  ", "1996-11-30", 3, 600, 20, 210, 190.0, 200, 180);

}  // namespace klackk::testing
