// The 80 x 25 text screen and its two write paths: direct writes at the
// tracked position with the current attribute, and console writes at the
// hardware cursor that leave the cells' attributes as they are.
#pragma once

#include <cstdint>
#include <string_view>

namespace klackk {

struct TextScreen {
    int cursorCol = 1;  // tracked position, 1-based: where putText writes next
    int cursorRow = 1;
    std::uint8_t currentAttr = 0x07;
};
extern TextScreen textScreen;

inline constexpr std::uint8_t attrInvisible = 0x00;
inline constexpr std::uint8_t attrNormal = 0x07;
inline constexpr std::uint8_t attrReverse = 0x70;
inline constexpr std::uint8_t attrBlink = 0x87;
inline constexpr std::uint8_t attrBlinkReverse = 0xF0;

std::uint8_t attributeOfColour(std::uint8_t colour);

std::uint8_t getVideoMode();
void setVideoMode(std::uint8_t mode);
void setCursorVisible(bool visible);
void gotoXY(int col, int row);
void setColour(std::uint8_t colour);
void putText(std::string_view text);
void clearScreen();
void clearRow(int row);
void conWrite(std::string_view text);
void conWriteLn(std::string_view text);

}  // namespace klackk
