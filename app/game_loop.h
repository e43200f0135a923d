// The timed part of one game: target lines, key judging, the score, the miss
// bar, the lap time, the per-second gauge, the seconds left and bonus time.
#pragma once

#include <cstdint>

#include "text/real48.h"
#include "text/short_string.h"

namespace klackk {

inline constexpr std::int16_t gameSeconds = 60;
inline constexpr std::size_t missLimit = 27;
inline constexpr std::int32_t latestStartSecond = 86280;  // 23:58:00
// The lowest score that earns bonus time: low enough that every grade of
// bonusSecondsFor can be reached with a three-digit score display.
inline constexpr std::int16_t bonusMinScore = 100;
inline constexpr std::uint16_t wholeWordTable = 2879;
inline constexpr char markerGlyph = static_cast<char>(0xDC);  // lower half block
inline constexpr std::string_view gaugeScale = "|----|----|----|-";
inline constexpr std::string_view bonusBanner = "         B O N U S  T I M E ! !         ";
inline constexpr std::string_view statusAtRest = "                                        ";
// One timer tick in seconds: 65536 counts of the PIT's clock (pitHz).
inline constexpr Real48 secondsPerTick{{0x7C, 0x88, 0xD1, 0x8D, 0xF9, 0x60}};

struct GameState {
    std::int16_t hits = 0;
    std::int16_t misses = 0;
    std::int16_t score = 0;
    ShortString<80> missLog;
    bool quitRequested = false;
    ShortString<80> statusText;
    std::int16_t lineCount = 0;
    std::int16_t bonusSeconds = 0;
    std::uint16_t wordRange = wholeWordTable;
    std::int16_t shownRemaining = gameSeconds;
    std::int16_t remaining = 0;
    std::uint16_t startTicks = 0;
    std::int32_t startSeconds = 0;
    ShortString<160> targetLine;
    std::int16_t linePos = 1;
    std::int16_t lineLength = 0;
    std::int16_t keysThisSecond = 0;
    std::int16_t peakKeysPerSecond = 0;
    Real48 lapSeconds;
};
extern GameState game;

void runGameLoop();
void showStatusLine(std::int16_t bonus, std::string_view text);
bool sameLetter(char typed, char expected);
// The colour numbers of the score display and of the time left, and the
// selecting of the score's.
std::uint8_t scoreColour(std::int16_t score);
void setScoreColour(std::int16_t score);
std::uint8_t timeColour(std::int16_t seconds);
std::int16_t bonusSecondsFor(std::int16_t score);

}  // namespace klackk
