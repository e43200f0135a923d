// The speaker of a game built without SDL's header (libsdl2-dev): silent.
// The program sounds as ever; nothing is loaded and nothing is played.
#include "platform/backend.h"
#include "platform/terminal/audio.h"

namespace klackk::terminal {

void audioShutdown() {}

}  // namespace klackk::terminal

namespace klackk::backend {

void speakerChanged(std::uint16_t, bool) {}

void speakerTouched() {}

}  // namespace klackk::backend
