// The PC speaker on a real sound device: a square wave synthesized from the
// program's speaker changes, stamped with the monotonic clock.
#pragma once

namespace klackk::terminal {

// Stops the sound and lets the device go; safe to call more than once and
// when no device was ever opened.
void audioShutdown();

// The file of the sound library, loaded when the program first uses the
// speaker (sound_library.cpp; a test links its own to name a stand-in).
const char* soundLibraryFile();

}  // namespace klackk::terminal
