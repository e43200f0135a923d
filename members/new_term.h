// A new term for a class: the member file of the last one kept under a
// dated name, and an empty one to begin with.
#pragma once

namespace klackk {

// klackk.mem kept as klackk-YYYY-MM-DD.mem (or -2, -3 ... after the date,
// never over an older file), then emptied, all under its lock; the host is
// told the name it is kept under. Ends the program.
[[noreturn]] void startNewTerm();

}  // namespace klackk
