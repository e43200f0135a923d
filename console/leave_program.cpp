/*
 * Sets the video mode, then shows the cursor in whatever shape that leaves, and exits.
 */
#include "console/leave_program.h"

#include "console/text_screen.h"
#include "platform/pc.h"

namespace klackk {

void leaveProgram(std::uint8_t mode, std::int16_t code) {
    setVideoMode(mode);
    setCursorVisible(true);
    dosExit(code);
}

}  // namespace klackk
