// Keys, the timer tick count with its tick mark, and the time of day.
#pragma once

#include <cstdint>

#include "text/short_string.h"

namespace klackk {

std::uint8_t pollKey();
void flushKeys();
void waitKey();

std::uint16_t readTicks();
void startTickMark();
bool ticksElapsed(std::uint16_t n);
void delayTicks(std::uint16_t n);

std::int32_t secondsOfDay();
void waitNextSecond();
ShortString<10> dateText();
ShortString<8> timeText();
std::int16_t dayOfMonth();

}  // namespace klackk
