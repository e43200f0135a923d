// A new term for a class: the member file of the last one kept under a
// dated name, and an empty one to begin with.
#pragma once

#include <string>
#include <string_view>

#include "platform/pc.h"

namespace klackk {

// The name the member file is kept under: its own, with the date before its
// ending (klackk-2027-01-05.mem), and -n after the date for the n-th of the day.
std::string keptTermName(std::string_view memberFile, const DosDate& today, int n);

// klackk.mem kept as klackk-YYYY-MM-DD.mem (or -2, -3 ... after the date,
// never over an older file), then emptied, all under its lock; the host is
// told the name it is kept under. Ends the program.
[[noreturn]] void startNewTerm();

}  // namespace klackk
