// The texts that name the program and its makers.
#pragma once

#include <string_view>

namespace klackk {

inline constexpr std::string_view versionText = "KLACKK ver 1.0";
inline constexpr std::string_view authorCredit = "by KLACKK '26";
static_assert(authorCredit.size() == 13);

}  // namespace klackk
