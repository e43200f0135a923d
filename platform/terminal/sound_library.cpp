#include "platform/terminal/audio.h"

namespace klackk::terminal {

// SDL 2 under the name its packages give the run-time library.
const char* soundLibraryFile() { return "libSDL2-2.0.so.0"; }

}  // namespace klackk::terminal
