// Every planned end of the program: the display put back, the cursor shown.
#pragma once

#include <cstdint>

namespace klackk {

[[noreturn]] void leaveProgram(std::uint8_t mode, std::int16_t code);

}  // namespace klackk
