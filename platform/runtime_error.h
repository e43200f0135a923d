// How every failed file or output operation ends the program.
#pragma once

namespace klackk {

// Writes "Runtime error NNN at XXXX:XXXX." to standard output and ends the
// process with the code as exit status, without leaving the display mode.
// The location names the failing call: the source file (a 16-bit hash of its
// name) and the line. (The builtins stand in for std::source_location, which
// not every compiler here offers.)
[[noreturn]] void runtimeError(int code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

}  // namespace klackk
