// Who plays: the title screen, the name, the member file lookup, the
// confirmation, and the two maintenance names.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_string.h"

namespace klackk {

inline constexpr std::string_view guestName = "GUEST   ";
inline constexpr std::string_view exportName = "DUMPTXT ";
inline constexpr std::string_view importName = "LOADTXT ";

void signIn();
void showTitle();
Text upperName(std::string_view text);
ShortString<8> memberName(std::string_view typed);
bool confirmPlayer(std::uint8_t savedMode);

}  // namespace klackk
