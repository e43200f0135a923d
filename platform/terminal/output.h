// Bytes written to the terminal whole: a terminal that takes them slowly is
// waited for, also when its output is non-blocking (as another program may
// have left it), so nothing is dropped on the way.
#pragma once

#include <string_view>

namespace klackk::terminal {

// Writes all the bytes, going on after an interruption and waiting while the
// output cannot take more. Returns 0, or the errno of a write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace klackk::terminal
