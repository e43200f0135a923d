/*
 * Draws a four-row box over the text screen and puts back what was under it. The first
 * showNotice() saves the cells, the textScreen state and the hardware cursor; further calls only
 * redraw the box, and hideNotice() restores from that one copy. The flag shown ties them together,
 * so the copy does not take in the notice itself.
 */
#include "console/notice.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/text_screen.h"
#include "platform/pc.h"

namespace klackk {
namespace {

constexpr int firstNoticeRow = 6;
constexpr int noticeRows = 4;
constexpr int noticeColumns = 40;
constexpr std::uint8_t noticeColour = 15;  // reverse video, as the game's headers

// Two bytes a cell; whole screen rows are kept, not just the box's 40 columns.
constexpr std::size_t rowBytes = screenColumns * 2;
std::array<std::uint8_t, noticeRows * rowBytes> coveredCells{};
TextScreen coveredScreen;
int coveredCursorRow = 0;  // the hardware cursor, where console writes go on
int coveredCursorColumn = 0;
bool shown = false;

// Rows count from 1, so row 6 starts five rows into the buffer.
const std::uint8_t* rowCells(int row) { return videoBuffer().data() + static_cast<std::size_t>(row - 1) * rowBytes; }

void putRow(int row, std::string_view text) {
    gotoXY(1, row);
    std::array<char, noticeColumns> line;
    line.fill(' ');
    // Cut to 38 characters: the copy starts one cell in, so a blank stays at each side and nothing
    // runs past the array.
    text = text.substr(0, noticeColumns - 2);
    std::copy(text.begin(), text.end(), line.begin() + 1);
    putText(std::string_view(line.data(), line.size()));
}

}  // namespace

void showNotice(std::string_view firstLine, std::string_view secondLine) {
    if (!shown) {
        coveredScreen = textScreen;
        coveredCursorRow = biosCursorRow();
        coveredCursorColumn = biosCursorColumn();
        for (int i = 0; i < noticeRows; ++i) std::memcpy(coveredCells.data() + i * rowBytes, rowCells(firstNoticeRow + i), rowBytes);
        shown = true;
    }
    setColour(noticeColour);
    putRow(firstNoticeRow, "");
    putRow(firstNoticeRow + 1, firstLine);
    putRow(firstNoticeRow + 2, secondLine);
    putRow(firstNoticeRow + 3, "");
    // Output after the notice goes on from the saved state, as if nothing had been drawn.
    textScreen = coveredScreen;
    biosSetCursorPosition(coveredCursorRow, coveredCursorColumn);
}

void hideNotice() {
    if (!shown) return;
    const auto firstCell = static_cast<std::size_t>(firstNoticeRow - 1) * screenColumns;
    for (std::size_t cell = 0; cell < noticeRows * screenColumns; ++cell) {
        storeCell(firstCell + cell, coveredCells[cell * 2], coveredCells[cell * 2 + 1]);
    }
    textScreen = coveredScreen;
    biosSetCursorPosition(coveredCursorRow, coveredCursorColumn);
    shown = false;
}

}  // namespace klackk
