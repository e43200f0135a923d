// How every failed file or output operation ends the program.
#pragma once

#include <source_location>

namespace klackk {

// Writes "Runtime error NNN at XXXX:XXXX." to standard output and ends the
// process with the code as exit status, without leaving the display mode.
// The location names the failing call: the source file (a 16-bit hash of its
// name) and the line.
[[noreturn]] void runtimeError(int code, std::source_location where = std::source_location::current());

}  // namespace klackk
