// The PC speaker on a real sound device: a square wave synthesized from the
// program's speaker changes, stamped with the monotonic clock.
#pragma once

namespace klackk::terminal {

// Stops the sound and lets the device go; safe to call more than once and
// when no device was ever opened.
void audioShutdown();

}  // namespace klackk::terminal
