#include "platform/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/terminal/glyphs.h"

namespace klackk::terminal {
namespace {

struct Glyph {
    std::array<char, 4> bytes;
    std::uint8_t length;
};
using GlyphTable = std::array<Glyph, 256>;

GlyphTable makeGlyphs(bool utf8) {
    GlyphTable table{};
    for (int code = 0; code < 256; ++code) {
        Glyph& glyph = table[static_cast<std::size_t>(code)];
        const auto byte = static_cast<std::uint8_t>(code);
        if (!utf8) {
            glyph.bytes[0] = cp437ToAscii(byte);
            glyph.length = 1;
            continue;
        }
        const char32_t c = cp437ToUnicode(byte);
        if (c < 0x80) {
            glyph.bytes[0] = static_cast<char>(c);
            glyph.length = 1;
        } else if (c < 0x800) {
            glyph.bytes = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
            glyph.length = 2;
        } else {
            glyph.bytes = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
            glyph.length = 3;
        }
    }
    return table;
}

const GlyphTable& glyphTable(bool utf8) {
    static const GlyphTable utf8Glyphs = makeGlyphs(true);
    static const GlyphTable asciiGlyphs = makeGlyphs(false);
    return utf8 ? utf8Glyphs : asciiGlyphs;
}

constexpr std::uint16_t blankCell = 0x20 << 8;

std::uint16_t shownCell(std::uint8_t code, std::uint8_t attribute, const TerminalCodes& codes) {
    const int look = lookOfAttribute(attribute, codes);
    if (look < 0 || code == 0x00) code = 0x20;
    return static_cast<std::uint16_t>(code << 8 | std::max(look, 0));
}

int digitsOf(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

void appendNumber(std::string& out, int n) {
    std::array<char, 12> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    out.append(digits.data(), end);
}

// The shortest SGR that turns the pen into the look: the attributes added
// alone, or a reset followed by all that stay.
void appendLookChange(std::string& out, int pen, int look, const TerminalCodes& codes) {
    if (pen == look) return;
    const std::array<std::pair<int, int>, 4> parameters = {
        {{lookReverse, codes.reverse}, {lookBlink, codes.blink}, {lookBold, codes.bold}, {lookUnderline, codes.underline}}};
    const bool reset = pen < 0 || (pen & ~look) != 0;
    if (reset && look == 0) {
        out += "\x1b[m";
        return;
    }
    out += reset ? "\x1b[0" : "\x1b[";
    bool first = !reset;
    for (const auto& [bit, parameter] : parameters) {
        if (!(look & bit) || (!reset && (pen & bit))) continue;
        if (!first) out += ';';
        appendNumber(out, parameter);
        first = false;
    }
    out += 'm';
}

class Painter {
public:
    Painter(RendererState& state, const TerminalCodes& codes, std::string& out)
        : state_(state), codes_(codes), out_(out), glyphs_(glyphTable(codes.utf8)) {}

    // The bytes that reach the cell and turn the pen into its look, as
    // reach() and draw() would send them: what the next place would cost.
    std::size_t costToDraw(int row, int column, int look) {
        scratch_.clear();
        int pen = state_.look;
        if (state_.cursorRow != row || state_.cursorColumn != column) {
            if (!gapRewrite(scratch_, pen, row, column)) {
                scratch_.clear();
                pen = state_.look;
                appendAnyMotion(scratch_, row, column);
            }
        }
        appendLookChange(scratch_, pen, look, codes_);
        return scratch_.size();
    }

    void moveTo(int row, int column) {
        if (state_.cursorRow == row && state_.cursorColumn == column) return;
        appendAnyMotion(out_, row, column);
        state_.cursorRow = row;
        state_.cursorColumn = column;
    }

    // Draws the cell at the cursor, which goes one column on.
    void draw(int row, int column, std::uint16_t cell) {
        appendCell(out_, state_.look, cell);
        state_.sent[static_cast<std::size_t>(row * screenColumns + column)] = cell;
        state_.cursorColumn = column + 1;
        // At the window's last column the cursor waits to wrap: its place is unknown.
        if (state_.cursorColumn >= state_.columns) state_.cursorRow = state_.cursorColumn = -1;
    }

    // Goes to a changed cell of the row, across unchanged cells when
    // rewriting them is shorter than a cursor motion.
    void reach(int row, int column) {
        int pen = state_.look;
        if (gapRewrite(out_, pen, row, column)) {
            state_.look = pen;
            state_.cursorColumn = column;
            return;
        }
        moveTo(row, column);
    }

private:
    // Appends the unchanged cells from the cursor to the column when that is
    // shorter than a motion; false, and nothing appended, when it is not.
    bool gapRewrite(std::string& out, int& pen, int row, int column) const {
        if (state_.cursorRow != row || state_.cursorColumn >= column || state_.cursorColumn < 0 || codes_.cursorAddress) {
            return false;
        }
        std::string motion;
        appendMotion(motion, row, column);
        std::string rewrite;
        int rewritePen = pen;
        for (int c = state_.cursorColumn; c < column && rewrite.size() < motion.size(); ++c) {
            appendCell(rewrite, rewritePen, state_.sent[static_cast<std::size_t>(row * screenColumns + c)]);
        }
        if (rewrite.size() >= motion.size()) return false;
        out += rewrite;
        pen = rewritePen;
        return true;
    }

    void appendAnyMotion(std::string& out, int row, int column) const {
        if (codes_.cursorAddress) {
            codes_.cursorAddress(out, row, column);
        } else {
            appendMotion(out, row, column);
        }
    }

    void appendCell(std::string& out, int& pen, std::uint16_t cell) const {
        const int look = cell & 0xFF;
        appendLookChange(out, pen, look, codes_);
        pen = look;
        const Glyph& glyph = glyphs_[cell >> 8];
        out.append(glyph.bytes.data(), glyph.length);
    }

    // A motion within a row: carriage return, backspaces, cuf or hpa; false
    // when the terminal has none of them that fits.
    bool appendColumnMotion(std::string& out, int from, int column) const {
        if (column == from) return true;
        if (column == 0) {
            out += '\r';
            return true;
        }
        if (column < from && from - column <= 3) {
            out.append(static_cast<std::size_t>(from - column), '\b');
            return true;
        }
        const int forward = column - from;
        if (forward > 0 && codes_.cursorForward &&
            (!codes_.columnAddress || (forward > 1 ? digitsOf(forward) : 0) <= digitsOf(column + 1))) {
            out += "\x1b[";
            if (forward > 1) appendNumber(out, forward);
            out += 'C';
            return true;
        }
        if (!codes_.columnAddress) return false;
        out += "\x1b[";
        appendNumber(out, column + 1);
        out += 'G';
        return true;
    }

    // The shortest motion: cup, or from where the cursor is, down by line
    // feeds or cud, up by cuu, then along the row.
    void appendMotion(std::string& out, int row, int column) const {
        // Row 1 is the default: CSI ;n H.
        std::string best = "\x1b[";
        if (row > 0) appendNumber(best, row + 1);
        if (column > 0) {
            best += ';';
            appendNumber(best, column + 1);
        }
        best += 'H';
        if (state_.cursorRow >= 0 && state_.cursorColumn >= 0) {
            std::string relative;
            const int down = row - state_.cursorRow;
            bool reached = true;
            if (down > 0 && codes_.lineFeed && down <= 4) {
                relative.append(static_cast<std::size_t>(down), '\n');
            } else if (down != 0 && codes_.cursorUpDown) {
                relative += "\x1b[";
                if (down > 1 || down < -1) appendNumber(relative, down > 0 ? down : -down);
                relative += down > 0 ? 'B' : 'A';
            } else if (down != 0) {
                reached = false;
            }
            if (reached && appendColumnMotion(relative, state_.cursorColumn, column) && relative.size() < best.size()) {
                best = relative;
            }
        }
        out += best;
    }

    RendererState& state_;
    const TerminalCodes& codes_;
    std::string& out_;
    const GlyphTable& glyphs_;
    std::string scratch_;
};

struct Change {
    int row;
    int column;
    std::uint16_t cell;
};

// A place is a run of changed cells of a row with at most 4 columns between
// them; the places are drawn in the order that costs least at each step, the
// earlier one on a tie.
void drawByPlaces(Painter& painter, const Change* changes, std::size_t count) {
    constexpr std::size_t most = 48;
    std::array<std::size_t, most + 1> starts;
    std::size_t places = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || changes[i].row != changes[i - 1].row || changes[i].column - changes[i - 1].column > 5) {
            starts[places++] = i;
        }
    }
    starts[places] = count;
    std::array<bool, most> drawn{};
    for (std::size_t step = 0; step < places; ++step) {
        std::size_t best = places;
        std::size_t bestCost = 0;
        for (std::size_t place = 0; place < places; ++place) {
            if (drawn[place]) continue;
            if (step + 1 == places) {
                best = place;
                break;
            }
            const Change& first = changes[starts[place]];
            const std::size_t cost = painter.costToDraw(first.row, first.column, first.cell & 0xFF);
            if (best == places || cost < bestCost) {
                best = place;
                bestCost = cost;
            }
        }
        drawn[best] = true;
        for (std::size_t i = starts[best]; i < starts[best + 1]; ++i) {
            painter.reach(changes[i].row, changes[i].column);
            painter.draw(changes[i].row, changes[i].column, changes[i].cell);
        }
    }
}

void clearTerminal(RendererState& state, const TerminalCodes& codes, std::string& out) {
    appendLookChange(out, state.look, 0, codes);
    state.look = 0;
    out += codes.clearScreen;
    state.sent.fill(blankCell);
    state.cursorRow = state.cursorColumn = 0;
}

void setCursorShown(RendererState& state, const TerminalCodes& codes, std::string& out, bool shown) {
    if (state.cursorShown == (shown ? 1 : 0)) return;
    out += shown ? codes.showCursor : codes.hideCursor;
    state.cursorShown = shown ? 1 : 0;
}

void showNotice(RendererState& state, const TerminalCodes& codes, std::string& out) {
    setCursorShown(state, codes, out, false);
    clearTerminal(state, codes, out);
    const std::vector<std::string> lines = noticeLines(state.rows, state.columns);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        out += "\x1b[";
        appendNumber(out, static_cast<int>(row) + 1);
        out += 'H';
        out += lines[row];
    }
    state.cursorRow = state.cursorColumn = -1;
    state.noticeShown = true;
    state.valid = false;
}

}  // namespace

int lookOfAttribute(std::uint8_t attribute, const TerminalCodes& codes) {
    const int foreground = attribute & 0x07;
    const int background = attribute >> 4 & 0x07;
    if (foreground == 0 && background == 0) return -1;
    int look = 0;
    if (background == 7 && foreground == 0) {
        look |= lookReverse;
    } else if (foreground == 1 && background == 0) {
        look |= lookUnderline;
    }
    if (attribute & 0x08) look |= lookBold;
    if (attribute & 0x80) look |= lookBlink;
    if (!codes.reverse) look &= ~lookReverse;
    if (!codes.underline) look &= ~lookUnderline;
    // Blinking reverse stays reverse; blinking alone turns bright.
    if ((look & lookBlink) && !codes.blink) look = (look & ~lookBlink) | ((look & lookReverse) ? 0 : lookBold);
    if (!codes.bold) look &= ~lookBold;
    return look;
}

void forgetTerminal(RendererState& state) {
    state.valid = false;
    state.noticeShown = false;
    state.cursorRow = state.cursorColumn = -1;
    state.look = -1;
    state.cursorShown = -1;
}

std::vector<std::string> noticeLines(int rows, int columns) {
    std::vector<std::string> lines;
    if (rows <= 0 || columns <= 0) return lines;
    std::string_view rest = enlargeNotice;
    std::string line;
    while (!rest.empty() && static_cast<int>(lines.size()) < rows) {
        const std::size_t wordEnd = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, wordEnd);
        const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
        if (needed <= static_cast<std::size_t>(columns)) {
            if (!line.empty()) line += ' ';
            line += word;
            rest.remove_prefix(std::min(wordEnd + 1, rest.size()));
        } else if (line.empty()) {
            // A word longer than the line is broken where the line ends.
            line = word.substr(0, static_cast<std::size_t>(columns));
            rest.remove_prefix(static_cast<std::size_t>(columns));
            lines.push_back(line);
            line.clear();
        } else {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty() && static_cast<int>(lines.size()) < rows) lines.push_back(line);
    return lines;
}

void renderFrame(RendererState& state, const Frame& frame, const TerminalCodes& codes, std::string& out) {
    if (frame.rows != state.rows || frame.columns != state.columns) {
        forgetTerminal(state);
        state.rows = frame.rows;
        state.columns = frame.columns;
    }
    if (frame.rows < gameRows || frame.columns < gameColumns) {
        if (!state.noticeShown) showNotice(state, codes, out);
        return;
    }
    const int rows = std::min(frame.rows, screenRows);
    const int columns = std::min(frame.columns, screenColumns);
    const bool cursorShown = frame.cursorShown && frame.cursorRow >= 0 && frame.cursorRow < rows &&
                             frame.cursorColumn >= 0 && frame.cursorColumn < columns;
    const bool redraw = !state.valid;
    // Hidden first, and while the screen is drawn anew.
    if (!cursorShown || redraw) setCursorShown(state, codes, out, false);
    if (redraw) {
        clearTerminal(state, codes, out);
        state.noticeShown = false;
        state.valid = true;
    }

    Painter painter(state, codes, out);
    // The changed cells of a refresh with few of them are drawn place by
    // place, the cheapest to reach (motion and change of look) first; more
    // of them, row by row.
    constexpr std::size_t fewChanges = 48;
    std::array<Change, fewChanges> changes;
    std::size_t changeCount = 0;
    bool rowByRow = redraw;
    constexpr std::size_t rowBytes = screenColumns * 2;
    // Most refreshes change a cell or two of one row, or nothing: pass the
    // rest whole, and look only at the cells whose bytes changed.
    const bool changed = redraw || std::memcmp(frame.cells.data(), state.presented.data(), frame.cells.size()) != 0;
    for (int row = 0; changed && row < rows; ++row) {
        const std::size_t first = static_cast<std::size_t>(row) * rowBytes;
        const std::uint8_t* now = &frame.cells[first];
        std::uint8_t* before = &state.presented[first];
        if (!redraw && std::memcmp(now, before, rowBytes) == 0) continue;
        for (int column = 0; column < columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(column) * 2;
            if (!redraw && now[at] == before[at] && now[at + 1] == before[at + 1]) continue;
            const std::uint16_t cell = shownCell(now[at], now[at + 1], codes);
            if (cell == state.sent[static_cast<std::size_t>(row * screenColumns + column)]) continue;
            if (codes.lastCellScrolls && row == frame.rows - 1 && column == frame.columns - 1) continue;
            if (!rowByRow && changeCount < fewChanges) {
                changes[changeCount++] = {row, column, cell};
                continue;
            }
            if (!rowByRow) {
                rowByRow = true;
                for (std::size_t i = 0; i < changeCount; ++i) {
                    painter.reach(changes[i].row, changes[i].column);
                    painter.draw(changes[i].row, changes[i].column, changes[i].cell);
                }
            }
            painter.reach(row, column);
            painter.draw(row, column, cell);
        }
        std::memcpy(before, now, rowBytes);
    }
    if (!rowByRow) drawByPlaces(painter, changes.data(), changeCount);
    // The rows below a short window are drawn by the redraw after it grows.
    if (redraw) state.presented = frame.cells;

    if (cursorShown) {
        painter.moveTo(frame.cursorRow, frame.cursorColumn);
        setCursorShown(state, codes, out, true);
    }
}

}  // namespace klackk::terminal
