// What the terminal can do, read from its terminfo entry.
#pragma once

#include "platform/terminal/renderer.h"

namespace klackk::terminal {

// The codes of the terminal type `term` (none: $TERM). A type terminfo does
// not know, or one without cursor addressing, gets the ANSI sequences.
TerminalCodes terminalCodesFor(const char* term, bool utf8);

}  // namespace klackk::terminal
