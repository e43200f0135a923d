// The member file to text and back, through klackk.tmp; both end the program.
#pragma once

#include <cstdint>

namespace klackk {

inline constexpr const char* exportFileName = "klackk.tmp";

[[noreturn]] void exportMembers(std::uint8_t savedMode);
[[noreturn]] void importMembers(std::uint8_t savedMode);

}  // namespace klackk
