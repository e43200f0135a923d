// How every failed file or output operation ends the program.
#pragma once

#include <string_view>

namespace klackk {

// What failed, told in words on a line of its own after the runtime error:
// "klackk: klackk.mem: Transport endpoint is not connected".
struct ErrorCause {
    std::string_view fileName;
    std::string_view reason;
};

// Writes "Runtime error NNN at XXXX:XXXX." to standard output and ends the
// process with the code as exit status, without leaving the display mode;
// the terminal shows both lines once it is given back. The location names
// the failing call: the source file (a 16-bit hash of its name) and the line.
// (The builtins stand in for std::source_location, which not every compiler
// here offers.)
[[noreturn]] void runtimeError(int code, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
[[noreturn]] void runtimeError(int code, ErrorCause cause, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());

}  // namespace klackk
