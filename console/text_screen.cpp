#include "console/text_screen.h"

#include <algorithm>

#include "platform/pc.h"

namespace klackk {

TextScreen textScreen;

std::uint8_t attributeOfColour(std::uint8_t colour) {
    if (colour == 0) return attrInvisible;
    if (colour <= 7) return attrNormal;
    if (colour <= 15) return attrReverse;
    if (colour <= 23) return attrBlink;
    return attrBlinkReverse;
}

std::uint8_t getVideoMode() { return biosGetVideoMode(); }

void setVideoMode(std::uint8_t mode) { biosSetVideoMode(mode); }

// Only bit 5 of the start line says whether the cursor shows, so its shape
// survives hiding and showing.
void setCursorVisible(bool visible) {
    CursorShape shape = biosGetCursorShape();
    shape.startLine = visible ? static_cast<std::uint8_t>(shape.startLine & 0xDF)
                              : static_cast<std::uint8_t>(shape.startLine | 0x20);
    biosSetCursorShape(shape);
}

void gotoXY(int col, int row) {
    textScreen.cursorCol = col;
    textScreen.cursorRow = row;
    biosSetCursorPosition(row - 1, col - 1);
}

void setColour(std::uint8_t colour) { textScreen.currentAttr = attributeOfColour(colour); }

// The cells are addressed linearly, as in the video buffer: a text running
// past column 80 goes on in the next row while the tracked row stays.
// Nothing lands outside the 2000 cells.
void putText(std::string_view text) {
    const long start = static_cast<long>(textScreen.cursorRow - 1) * screenColumns + (textScreen.cursorCol - 1);
    const long end = start + static_cast<long>(text.size());
    const long first = std::max(start, 0L);
    if (first < std::min(end, static_cast<long>(screenColumns * screenRows))) {
        storeCells(static_cast<std::size_t>(first), text.substr(static_cast<std::size_t>(first - start)),
                   textScreen.currentAttr);
    }
    textScreen.cursorCol += static_cast<int>(text.size());
}

void clearScreen() {
    for (std::size_t cell = 0; cell < screenColumns * screenRows; ++cell) storeCell(cell, 0x00, attrNormal);
    textScreen.currentAttr = attrNormal;
    gotoXY(1, 1);
}

void clearRow(int row) {
    if (row < 1 || row > screenRows) return;
    const auto first = static_cast<std::size_t>((row - 1) * screenColumns);
    for (std::size_t cell = first; cell < first + screenColumns; ++cell) storeCell(cell, 0x00, attrNormal);
}

void conWrite(std::string_view text) { dosWriteStdout(text); }

void conWriteLn(std::string_view text) {
    dosWriteStdout(text);
    dosWriteStdout("\r\n");
}

}  // namespace klackk
