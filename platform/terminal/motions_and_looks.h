// Where the terminal's cursor is and which attributes it writes with, as the
// program last told it, and the cheapest bytes from there to a cell: cursor
// addressing or relative motions, or the unchanged cells rewritten; the least
// change of attributes; the glyph. Pure: the bytes are appended to a string.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc.h"
#include "platform/terminal/terminfo.h"

namespace klackk::terminal {

// The look of a cell on the terminal: the attributes it is written with, as bits.
using Look = std::uint8_t;
inline constexpr Look lookReverse = 1;
inline constexpr Look lookBlink = 2;
inline constexpr Look lookBold = 4;
inline constexpr Look lookUnderline = 8;

// The monochrome look of an attribute (common::monochromeLook) on this
// terminal; none for one that shows nothing. Bright is bold, and what the
// terminal lacks degrades to the nearest it has.
std::optional<Look> lookOfAttribute(std::uint8_t attribute, const TerminalCodes& codes);

// A cell as the terminal shows it: the code page's code of its glyph (a
// blank for a cell that shows nothing) and its look.
struct TerminalCell {
    std::uint8_t code = 0x20;
    Look look = 0;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// The bytes of a cursor motion, put together before they are counted or sent.
struct Motion {
    std::array<char, 16> bytes;
    std::uint8_t length = 0;
    void add(char c) { bytes[length++] = c; }
    void addDecimal(int n);  // below 1000
};

// The terminal's picture of the screen as last sent.
struct RendererState {
    std::array<TerminalCell, screenRows * screenColumns> sent{};
    VideoBuffer presented{};  // the video buffer as the refreshes took it
    bool valid = false;       // false: the terminal's screen is unknown
    // The look of each attribute on this terminal, worked out once for its
    // codes (lookOfAttribute); looksKnown false: not yet.
    std::array<std::optional<Look>, 256> looks{};
    bool looksKnown = false;
    bool noticeShown = false;
    int rows = 0;             // the window the picture is for
    int columns = 0;
    int cursorRow = -1;       // where the terminal's cursor is; -1 unknown
    int cursorColumn = -1;
    std::optional<Look> pen;          // the look the terminal writes with; none: unknown
    std::optional<bool> cursorShown;  // none: unknown
};

// The bytes of each code's glyph on the terminal.
struct Glyph {
    std::array<char, 4> bytes;
    std::uint8_t length;
};
using GlyphTable = std::array<Glyph, 256>;
// In UTF-8, or the ASCII stand-ins.
const GlyphTable& glyphTable(bool utf8);

// A number in decimal, as the parameters of control sequences are written.
void appendDecimal(std::string& out, int n);

// The shortest SGR that turns the pen into the look: the attributes added
// alone, or a reset followed by all that stay.
void appendLookChange(std::string& out, std::optional<Look> pen, Look look, const TerminalCodes& codes);

// Shows or hides the cursor unless it already is.
inline void setCursorShown(RendererState& state, const TerminalCodes& codes, std::string& out, bool shown) {
    if (state.cursorShown == shown) return;
    out += shown ? codes.showCursor : codes.hideCursor;
    state.cursorShown = shown;
}

// Moves the terminal's cursor and draws cells with it, keeping the state's
// cursor, pen and cells sent up to date.
class Painter {
public:
    Painter(RendererState& state, const TerminalCodes& codes, std::string& out)
        : state_(state), codes_(codes), out_(out), glyphs_(glyphTable(codes.utf8)) {}

    // The bytes that reaching the cell from the cursor at (fromRow, fromColumn)
    // with the pen `pen` and turning the pen into `look` takes, as reach() and
    // draw() would send them.
    std::size_t costToDraw(int fromRow, int fromColumn, std::optional<Look> pen, int row, int column, Look look);

    void moveTo(int row, int column);

    // Draws the cell at the cursor, which goes one column on.
    void draw(int row, int column, TerminalCell cell) {
        appendCell(out_, state_.pen, cell);
        state_.sent[static_cast<std::size_t>(row * screenColumns + column)] = cell;
        state_.cursorColumn = column + 1;
        // At the window's last column the cursor waits to wrap: its place is unknown.
        if (state_.cursorColumn >= state_.columns) state_.cursorRow = state_.cursorColumn = -1;
    }

    // Blanks the row from the cursor, at the cell, to the window's edge, the
    // pen made plain first (a terminal's erase may take the pen's looks).
    void eraseToRowEnd(int row, int column) {
        if (state_.pen != Look{0}) {
            appendLookChange(out_, state_.pen, 0, codes_);
            state_.pen = 0;
        }
        out_ += "\x1b[K";
        const auto first = state_.sent.begin() + row * screenColumns;
        std::fill(first + column, first + std::min(state_.columns, screenColumns), TerminalCell{});
    }

    // Goes to a changed cell, across the unchanged cells before it in its
    // row when a motion to the row (none from the same row) and rewriting
    // them is shorter than a cursor motion to the cell.
    void reach(int row, int column) {
        if (state_.cursorRow == row) {
            // The next cell of a run is where the last one left the cursor.
            const int back = state_.cursorColumn - column;
            if (back == 0) return;
            // Up to 3 columns back, short of the first (a carriage return),
            // backspaces are the shortest motion there is: the lap time's
            // digits at every tick.
            if (back > 0 && back <= 3 && column > 0 && !codes_.cursorAddress) {
                out_.append(static_cast<std::size_t>(back), '\b');
                state_.cursorColumn = column;
                return;
            }
        }
        reachElsewhere(row, column);
    }

private:
    void reachElsewhere(int row, int column);
    void appendCell(std::string& out, std::optional<Look>& pen, TerminalCell cell) const {
        if (pen != cell.look) {
            appendLookChange(out, pen, cell.look, codes_);
            pen = cell.look;
        }
        const Glyph& glyph = glyphs_[cell.code];
        if (glyph.length == 1) {
            out.push_back(glyph.bytes[0]);
        } else {
            out.append(glyph.bytes.data(), glyph.length);
        }
    }
    std::size_t lookChangeLength(std::optional<Look> pen, Look look);
    std::size_t rewriteLength(int fromRow, int fromColumn, int row, int column, std::optional<Look>& pen,
                              std::size_t limit);
    std::size_t reachByRewriteLength(int fromRow, int fromColumn, int row, int column, std::optional<Look>& pen,
                                     std::size_t limit);
    std::size_t motionLength(int fromRow, int fromColumn, int row, int column);

    RendererState& state_;
    const TerminalCodes& codes_;
    std::string& out_;
    const GlyphTable& glyphs_;
    std::string scratch_;
};

}  // namespace klackk::terminal
