// The text screen's two write paths and the block digits, on the simulated PC.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/block_digits.h"
#include "console/notice.h"
#include "console/text_screen.h"
#include "platform/machine.h"
#include "platform/sim/sim_pc.h"

namespace klackk {
namespace {

// Runs the text screen's functions against a simulated PC and checks the characters, attributes
// and cursor they leave there. Two write paths are compared. putText and the block digits start at
// the tracked position in textScreen and use its current attribute, while the console calls write
// at the hardware cursor and leave attributes alone. gotoXY sets both positions, which then drift
// apart as either path writes, so many tests call it again before switching paths. The last test
// checks the change marks the display receives against a cell-by-cell comparison of the video
// buffer.
class TextScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        setVideoMode(monochromeTextMode);
        // The clear has to follow the mode change: setting the mode alters cells even on a cleared
        // screen, as the last entry of the marks test expects. It also brings textScreen, which
        // outlives a single test, back to attribute 07h and position (1,1).
        clearScreen();
    }
    // GoogleTest builds a new fixture for each test, so this machine exists before SetUp runs and
    // no screen contents carry over.
    sim::SimPc pc;
};

TEST_F(TextScreenTest, ColourNumbersMapOntoTheFiveMonochromeAttributes) {
    // The values sit at the edges of the ranges: 1 to 7 normal, 8 to 15 reverse, 16 to 23 give
    // 87h, and 24 upwards F0h. The colour is held as an int so that a failure message prints a
    // number, not a character.
    const struct {
        int colour;
        std::uint8_t attribute;
    } cases[] = {{0, 0x00},  {1, 0x07},  {7, 0x07},  {8, 0x70},   {15, 0x70},
                 {16, 0x87}, {23, 0x87}, {24, 0xF0}, {255, 0xF0}};
    for (const auto& c : cases) {
        setColour(static_cast<std::uint8_t>(c.colour));
        EXPECT_EQ(textScreen.currentAttr, c.attribute) << "colour " << c.colour;
    }
}

TEST_F(TextScreenTest, ClearScreenLeavesNulCellsNormalAttributeAndHomes) {
    // Colour, position and cells are all disturbed first, so that the clear has something to undo
    // in each.
    setColour(8);
    gotoXY(20, 10);
    putText("xyz");
    clearScreen();
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            // A cleared cell holds 00h, not a space. ASSERT ends the test at the first wrong cell
            // instead of reporting up to 2000 of them.
            ASSERT_EQ(pc.character(col, row), 0x00);
            ASSERT_EQ(pc.attribute(col, row), 0x07);
        }
    }
    EXPECT_EQ(textScreen.currentAttr, 0x07);
    EXPECT_EQ(textScreen.cursorCol, 1);
    EXPECT_EQ(textScreen.cursorRow, 1);
    EXPECT_EQ(pc.cursorColumn(), 1);
    EXPECT_EQ(pc.cursorRow(), 1);
}

TEST_F(TextScreenTest, PutTextRunsIntoTheNextRowWhileTheTrackedRowStays) {
    // Three letters fill columns 78 to 80 and the other two continue in row 4. The tracked column
    // simply grows by the length, 78 + 5 = 83, with no wrap.
    gotoXY(78, 3);
    setColour(8);
    putText("ABCDE");
    EXPECT_EQ(pc.rowText(3, 78, 80), "ABC");
    EXPECT_EQ(pc.rowText(4, 1, 2), "DE");
    EXPECT_EQ(pc.rowAttributes(4, 1, 3), "RR.");
    EXPECT_EQ(textScreen.cursorCol, 83);
    EXPECT_EQ(textScreen.cursorRow, 3);
    EXPECT_EQ(pc.cursorColumn(), 78) << "putText never moves the hardware cursor";

    putText("");
    EXPECT_EQ(textScreen.cursorCol, 83);
}

TEST_F(TextScreenTest, NothingIsWrittenOutsideTheScreen) {
    gotoXY(79, 25);
    putText("ABCDE");
    EXPECT_EQ(pc.rowText(25, 79, 80), "AB");
    // Row 0 lies one row before the buffer: of the 85 letters, 80 fall there and are dropped, and
    // the last 5 reach columns 1 to 5 of row 1.
    gotoXY(1, 0);
    putText(std::string(85, 'Z'));
    EXPECT_EQ(pc.rowText(1, 1, 5), "ZZZZZ") << "the cells of row 1 reached through row 0 are on the screen";
    EXPECT_EQ(pc.character(6, 1), 0x00);
}

TEST_F(TextScreenTest, ConsoleWritesLandAtTheHardwareCursorAndKeepAttributes) {
    gotoXY(10, 5);
    setColour(15);
    putText("ab");
    // putText has moved the tracked column to 12, but the hardware cursor is still at 10, so the x
    // replaces the a.
    conWrite("x");
    EXPECT_EQ(pc.rowText(5, 10, 11), "xb");
    EXPECT_EQ(pc.rowAttributes(5, 10, 11), "RR") << "the console path keeps the cell's reverse attribute";
    EXPECT_EQ(pc.cursorColumn(), 11);

    setColour(8);
    gotoXY(1, 7);
    conWrite("plain");
    EXPECT_EQ(pc.rowAttributes(7, 1, 5), ".....") << "cleared cells hold 07h whatever colour is selected";
    EXPECT_EQ(textScreen.cursorCol, 1) << "console output leaves the tracked position";

    conWriteLn("!");
    EXPECT_EQ(pc.cursorRow(), 8);
    EXPECT_EQ(pc.cursorColumn(), 1);
}

TEST_F(TextScreenTest, ClearRowChangesNothingButItsRow) {
    gotoXY(3, 4);
    setColour(20);
    putText("keep");
    gotoXY(5, 6);
    putText("gone");
    clearRow(6);
    EXPECT_EQ(pc.rowText(6), std::string(80, ' '));
    // rowText shows 00h cells as spaces, so the row comparison alone could not tell a cleared cell
    // from a written blank.
    EXPECT_EQ(pc.character(5, 6), 0x00);
    EXPECT_EQ(pc.rowText(4, 3, 6), "keep");
    EXPECT_EQ(textScreen.cursorCol, 9);
    EXPECT_EQ(textScreen.cursorRow, 6);
    EXPECT_EQ(textScreen.currentAttr, 0x87);
    EXPECT_EQ(pc.cursorColumn(), 5);
}

TEST_F(TextScreenTest, HidingAndShowingTheCursorKeepsItsShape) {
    const CursorShape before = biosGetCursorShape();
    setCursorVisible(false);
    EXPECT_FALSE(pc.cursorVisible());
    setCursorVisible(true);
    EXPECT_TRUE(pc.cursorVisible());
    EXPECT_EQ(biosGetCursorShape().startLine, before.startLine);
    EXPECT_EQ(biosGetCursorShape().endLine, before.endLine);
}

// Rows of a block digit as the screen shows them.
std::string digitRows(sim::SimPc& pc, int col, int row) {
    std::string rows;
    for (int r = row; r < row + 5; ++r) rows += pc.rowText(r, col, col + 2) + "|";
    return rows;
}

TEST_F(TextScreenTest, EveryDigitDrawsItsFiveRows) {
    const char* shapes[10] = {
        "###|# #|# #|# #|###|", "  #|  #|  #|  #|  #|", "###|  #|###|#  |###|", "###|  #|###|  #|###|",
        "# #|# #|###|  #|  #|", "###|#  |###|  #|###|", "###|#  |###|# #|###|", "###|  #|  #|  #|  #|",
        "###|# #|###|# #|###|", "###|# #|###|  #|  #|",
    };
    for (std::int16_t d = 0; d <= 9; ++d) {
        clearScreen();
        gotoXY(15, 3);
        setColour(2);
        drawDigit(d);
        EXPECT_EQ(digitRows(pc, 15, 3), shapes[d]) << "digit " << d;
        // Each digit moves the tracked column four to the left, its three columns and a gap, ready
        // for the next higher place.
        EXPECT_EQ(textScreen.cursorCol, 11);
        EXPECT_EQ(textScreen.cursorRow, 3);
    }
    EXPECT_EQ(pc.cursorColumn(), 15) << "drawing never moves the hardware cursor";
    // The 1 goes over the 9 left by the loop, so its blanks must overwrite the lit cells of that
    // digit's top row.
    gotoXY(15, 3);
    setColour(8);
    drawDigit(1);
    EXPECT_EQ(pc.rowText(3, 15, 17), "  #") << "the blanks of a digit are written too";
    EXPECT_EQ(pc.rowAttributes(7, 15, 17), "RRR");
}

TEST_F(TextScreenTest, DigitsOutsideZeroToNineDrawNothing) {
    for (const std::int16_t d : {std::int16_t{10}, std::int16_t{-1}}) {
        gotoXY(15, 3);
        drawDigit(d);
        // The position stays put as well, unlike the step of four after a drawn digit; the
        // negative number test below depends on this.
        EXPECT_EQ(textScreen.cursorCol, 15);
        EXPECT_EQ(textScreen.cursorRow, 3);
        EXPECT_EQ(pc.character(15, 3), 0x00);
    }
}

TEST_F(TextScreenTest, DrawNumber3DrawsTheThreeLowDigitsRightToLeft) {
    const struct {
        std::int16_t value;
        const char* top;     // row 3, columns 26 to 36
        const char* second;  // row 4
    } cases[] = {
        {0, "### ### ###", "# # # # # #"},
        {7, "### ### ###", "# # # #   #"},
        {1234, "### ### # #", "  #   # # #"},
        {60, "### ### ###", "# # #   # #"},
    };
    for (const auto& c : cases) {
        clearScreen();
        // The units start at column 34, the tens at 30 and the hundreds at 26, which leaves the
        // tracked column at 34 - 12 = 22. For 1234 the digits drawn are 2, 3 and 4.
        gotoXY(34, 3);
        drawNumber3(c.value);
        EXPECT_EQ(pc.rowText(3, 26, 36), c.top) << c.value;
        EXPECT_EQ(pc.rowText(4, 26, 36), c.second) << c.value;
        EXPECT_EQ(pc.character(29, 3), 0x00) << "the gap columns are never written";
        EXPECT_EQ(textScreen.cursorCol, 22);
    }
}

TEST_F(TextScreenTest, ANegativeValueDrawsOnlyItsZeroRemainders) {
    gotoXY(34, 3);
    // In C++ -5 % 10 is -5, which drawDigit ignores without moving, so the two zeros that follow
    // land at columns 34 and 30.
    drawNumber3(-5);
    EXPECT_EQ(pc.rowText(3, 26, 36), "    ### ###") << "-5: 0 in the units and tens places, hundreds untouched";
    EXPECT_EQ(pc.character(26, 3), 0x00);
}

// What the display is told of each write: every cell whose bytes the write
// changed, found here by comparing the buffer before and after it, is marked,
// and a write that changes nothing marks nothing. A write of its own cells
// (all but the console's scroll, which moves every row) marks no more than
// the cells from the first it changed to the last on each row.
TEST_F(TextScreenTest, EveryWriteMarksTheCellsItChangedForTheDisplay) {
    // The entries run in order on one screen, each starting from what the one before left;
    // reordering them would alter which writes count as changes.
    const struct Write {
        const char* what;
        std::function<void()> write;
        bool changes;
        bool ownCellsOnly = true;
    } writes[] = {
        {"a text", [] { gotoXY(5, 3); setColour(7); putText("KLACKK"); }, true},
        {"the same text again", [] { gotoXY(5, 3); putText("KLACKK"); }, false},
        {"one letter of it changed", [] { gotoXY(5, 3); putText("KLICKK"); }, true},
        {"its look changed", [] { gotoXY(5, 3); setColour(8); putText("KLICKK"); }, true},
        {"a text running into the next row", [] { gotoXY(78, 3); putText("ABCDE"); }, true},
        {"an empty text", [] { gotoXY(40, 7); putText(""); }, false},
        {"block digits", [] { gotoXY(34, 3); setColour(1); drawNumber3(57); }, true},
        {"the same digits", [] { gotoXY(34, 3); drawNumber3(57); }, false},
        {"one digit changed", [] { gotoXY(34, 3); drawNumber3(58); }, true},
        {"a row cleared", [] { clearRow(3); }, true},
        {"the row cleared again", [] { clearRow(3); }, false},
        {"a console write", [] { gotoXY(10, 12); conWrite("Your Name?"); }, true},
        {"the same console write", [] { gotoXY(10, 12); conWrite("Your Name?"); }, false},
        {"a console write onto reverse cells", [] { gotoXY(1, 14); setColour(8); putText("xxxx"); gotoXY(1, 14); conWrite("0123"); }, true},
        {"a notice", [] { showNotice("Waiting for klackk.mem", "held by another player"); }, true},
        {"the notice again", [] { showNotice("Waiting for klackk.mem", "held by another player"); }, false},
        {"the notice gone", [] { hideNotice(); }, true},
        {"the console's scroll at the bottom row", [] { gotoXY(1, 25); conWriteLn("last"); }, true, false},
        {"the screen cleared", [] { clearScreen(); }, true},
        {"the screen cleared again", [] { clearScreen(); }, false},
        {"the display taken again", [] { setVideoMode(monochromeTextMode); }, true},
    };
    // Taking the marks also empties them, so this discards those from SetUp and the first entry is
    // judged on its own writes.
    machine::takeVideoChanges();
    for (const Write& w : writes) {
        // Held by value, because the comparison needs the bytes as they were before the write.
        const VideoBuffer before = videoBuffer();
        w.write();
        const machine::VideoChanges marks = machine::takeVideoChanges();
        const VideoBuffer& after = videoBuffer();
        bool anyChanged = false;
        for (int row = 0; row < screenRows; ++row) {
            // These start as an empty range. A row marked without any change would have to match
            // 80 and 0 below, so needless marks are caught too.
            int first = screenColumns;
            int last = -1;
            for (int column = 0; column < screenColumns; ++column) {
                // A cell takes two bytes: (5,3) is row 2, column 4 from zero, at offset (2 * 80 +
                // 4) * 2 = 328.
                const std::size_t at = static_cast<std::size_t>(row * screenColumns + column) * 2;
                if (before[at] == after[at] && before[at + 1] == after[at + 1]) continue;
                anyChanged = true;
                first = std::min(first, column);
                last = column;
                // Marks are half-open and count from zero. Changing KLACKK to KLICKK at column 5
                // alters only column 7, so the mark runs from 6 to 7.
                ASSERT_TRUE(marks.rowMarked(row) && marks.firstColumn[static_cast<std::size_t>(row)] <= column &&
                            column < marks.endColumn[static_cast<std::size_t>(row)])
                    << w.what << ": (" << column + 1 << "," << row + 1 << ") changed, not marked";
            }
            if (w.ownCellsOnly && marks.rowMarked(row)) {
                EXPECT_EQ(marks.firstColumn[static_cast<std::size_t>(row)], first) << w.what << ", row " << row + 1;
                EXPECT_EQ(marks.endColumn[static_cast<std::size_t>(row)], last + 1) << w.what << ", row " << row + 1;
            }
        }
        EXPECT_EQ(anyChanged, w.changes) << w.what;
        if (!anyChanged) {
            EXPECT_EQ(marks.rows, 0u) << w.what << " changed nothing but marked cells";
        }
    }
}

}  // namespace
}  // namespace klackk
