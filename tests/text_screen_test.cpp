// The text screen's two write paths and the block digits, on the simulated PC.
#include <gtest/gtest.h>

#include <string>

#include "console/block_digits.h"
#include "console/text_screen.h"
#include "platform/sim/sim_pc.h"

namespace klackk {
namespace {

// SetUp runs once pc exists, so the mode switch and the clear reach a fresh simulated machine.
// textScreen outlives a single test; the clear resets its colour and tracked position.
class TextScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        setVideoMode(monochromeTextMode);
        clearScreen();
    }
    sim::SimPc pc;
};

TEST_F(TextScreenTest, ColourNumbersMapOntoTheFiveMonochromeAttributes) {
    // The colours sit at the edges of the bands: 1 to 7 give normal, 8 to 15 reverse, 16 to 23
    // blinking normal, 24 upwards blinking reverse, and 0 alone is invisible.
    const struct {
        // Held as int so that a failure prints the number; a std::uint8_t would be streamed as a
        // character.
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
    setColour(8);
    gotoXY(20, 10);
    putText("xyz");
    clearScreen();
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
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
    gotoXY(78, 3);
    setColour(8);
    putText("ABCDE");
    EXPECT_EQ(pc.rowText(3, 78, 80), "ABC");
    EXPECT_EQ(pc.rowText(4, 1, 2), "DE");
    EXPECT_EQ(pc.rowAttributes(4, 1, 3), "RR.");
    // The tracked column just adds the length, 78 + 5 = 83. Column 83 of row 3 is the same cell as
    // column 3 of row 4, the one behind the E.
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
    // Row 0 lies 80 cells ahead of the screen: the first 80 letters are discarded and the
    // remaining 5 land in columns 1 to 5 of row 1.
    gotoXY(1, 0);
    putText(std::string(85, 'Z'));
    EXPECT_EQ(pc.rowText(1, 1, 5), "ZZZZZ") << "the cells of row 1 reached through row 0 are on the screen";
    EXPECT_EQ(pc.character(6, 1), 0x00);
}

TEST_F(TextScreenTest, ConsoleWritesLandAtTheHardwareCursorAndKeepAttributes) {
    gotoXY(10, 5);
    setColour(15);
    putText("ab");
    // gotoXY set both positions to column 10 and putText moved only the tracked one, so the x
    // replaces the a, not the cell behind the b.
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
    EXPECT_EQ(pc.character(5, 6), 0x00);
    EXPECT_EQ(pc.rowText(4, 3, 6), "keep");
    // Clearing a row must not disturb writing in progress: column 9 is 5 plus the four letters of
    // "gone", while the hardware cursor still stands at 5.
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
        // The cursor ends four columns to the left, 15 - 4 = 11: three for a digit and one for the
        // gap, ready for the next higher digit.
        EXPECT_EQ(textScreen.cursorCol, 11);
        EXPECT_EQ(textScreen.cursorRow, 3);
    }
    EXPECT_EQ(pc.cursorColumn(), 15) << "drawing never moves the hardware cursor";
    // There is no clear here: the 9 from the last pass still has ### in its top row, and the 1
    // must overwrite two of those cells with blanks.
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
        // An undrawable digit must not step the column to 11 either; the placing of negative
        // numbers depends on that.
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
        // Column 34 is the left edge of the units digit; tens go to 30 and hundreds to 26, leaving
        // the cursor at 34 - 12 = 22. For 1234 the thousands digit is dropped.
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
    // The units remainder of -5 is -5, which drawDigit ignores without moving, so the zeros of the
    // next two places land in columns 34 and 30.
    drawNumber3(-5);
    EXPECT_EQ(pc.rowText(3, 26, 36), "    ### ###") << "-5: 0 in the units and tens places, hundreds untouched";
    EXPECT_EQ(pc.character(26, 3), 0x00);
}

}  // namespace
}  // namespace klackk
