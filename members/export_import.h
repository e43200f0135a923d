// The member file to text and back, through klackk.tmp; both end the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "members/member_file.h"

namespace klackk {

inline constexpr const char* exportFileName = "klackk.tmp";

// A line of the export is at its longest for a full name and date and the
// widest numbers: 8 + 10 characters, then blank-led "-32768" (games),
// "-2147483648" twice (hits, misses), "-32768" (best), the 17 of the recent
// average and "-32768" twice (the last scores), and the line end. No member
// file gives a longer text than its most members so written.
inline constexpr std::size_t longestExportLineBytes = 8 + 10 + 7 + 12 + 12 + 7 + 18 + 7 + 7 + 2;
inline constexpr std::size_t largestExportBytes = std::size_t{memberRecordLimit} * longestExportLineBytes;

[[noreturn]] void exportMembers(std::uint8_t savedMode);
[[noreturn]] void importMembers(std::uint8_t savedMode);

// The same for a class's teacher, through the program's host instead of
// klackk.tmp: the export text handed over, and the text handed in imported
// with the same checks. Both end the program.
[[noreturn]] void handExportText();
[[noreturn]] void importHandedText();

}  // namespace klackk
