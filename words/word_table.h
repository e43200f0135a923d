// The built-in table of words to type.
#pragma once

#include <array>

#include "text/short_string.h"

namespace klackk {

inline constexpr std::size_t wordCount = 2879;
using WordTable = std::array<ShortString<16>, wordCount>;
extern const WordTable wordTable;

}  // namespace klackk
