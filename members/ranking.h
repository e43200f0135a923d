// The ranking screen and the report klackk.rnk; ends the program.
#pragma once

#include <cstdint>

namespace klackk {

inline constexpr const char* rankingFileName = "klackk.rnk";
inline constexpr int rankingCapacity = 64;

[[noreturn]] void showRanking(std::uint8_t savedMode);
// For a class's teacher: the report handed to the program's host, with no
// screen and no klackk.rnk written; ends the program.
[[noreturn]] void handRanking();

}  // namespace klackk
