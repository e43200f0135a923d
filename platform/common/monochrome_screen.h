// The PC's monochrome text screen as every face shows it: the corner of the
// 80 x 25 cells that the game uses, and the look of each attribute as the
// monochrome adapter shows it; for a face that paints the screen (a page),
// also the adapter's character cell in dots and the monitor's colours.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace klackk::common {

// Every screen of the game lies within this corner of the 80 x 25 screen.
inline constexpr int gameColumns = 40;
inline constexpr int gameRows = 15;

// The look of an attribute: black on black shows nothing, black on white is
// reverse video, blue on black is underlined; bit 3 is bright, bit 7 blinks.
struct MonochromeLook {
    bool invisible = false;
    bool reverse = false;
    bool underline = false;
    bool bright = false;
    bool blink = false;
};

MonochromeLook monochromeLook(std::uint8_t attribute);

// The adapter's character cell, 9 dots wide and 14 high, with the underline
// on its dot row 12 (from 0) and the cursor on the rows of its shape.
struct CellDots {
    int width = 9;
    int height = 14;
    int underlineRow = 12;
    int cursorFirstRow = monochromeCursorShape.startLine;
    int cursorLastRow = monochromeCursorShape.endLine;
};
inline constexpr CellDots monochromeCell{};

// How a look is painted, in the monitor's colours (0xRRGGBB): the glyph's
// ink, the cell's paper and the ink of the cursor over the cell.
struct PaintedLook {
    std::uint32_t ink = 0;
    std::uint32_t paper = 0;
    std::uint32_t cursorInk = 0;
};

PaintedLook paintedLook(const MonochromeLook& look);

}  // namespace klackk::common
