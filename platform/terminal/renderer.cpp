/*
 * Compares each new frame of character and attribute pairs with the picture the terminal was last
 * sent, and appends to a string the bytes that bring the terminal up to date. RendererState
 * carries that picture between calls, along with the cursor's place, the pen's look and the
 * cursor's visibility, where -1 means unknown. renderFrame finds the changed cells and gives them
 * to a Painter, which weighs motions against rewriting and updates the state with the bytes it
 * appends. The state is right only if the appended bytes reach the terminal whole and in order;
 * when something else has written there, forgetTerminal makes the next frame start from a cleared
 * screen.
 */
#include "platform/terminal/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/glyphs.h"

namespace klackk::terminal {
namespace {

// The bytes carry no terminator, so length says how many of them count. No code takes more than
// three.
struct Glyph {
    std::array<char, 4> bytes;
    std::uint8_t length;
};
using GlyphTable = std::array<Glyph, 256>;

// Encodes each code once, so that drawing a cell only copies bytes. In UTF-8 a character below
// 0x80 stays one byte, one below 0x800 takes two and the others three.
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
            // The shift binds tighter than the bitwise or: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29,
            // the bytes C3 A9.
            glyph.bytes = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
            glyph.length = 2;
        } else {
            // The top four bits go in the first byte and six in each of the others: 0x2588 becomes
            // E2 96 88.
            glyph.bytes = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
            glyph.length = 3;
        }
    }
    return table;
}

const GlyphTable& glyphTable(bool utf8) {
    // Both tables are built on the first call, whichever is asked for, and last until the program
    // ends, so a Painter may keep a reference.
    static const GlyphTable utf8Glyphs = makeGlyphs(true);
    static const GlyphTable asciiGlyphs = makeGlyphs(false);
    return utf8 ? utf8Glyphs : asciiGlyphs;
}

// A space with no attributes, packed as shownCell packs its cells: the code in the high byte, the
// look in the low one.
constexpr std::uint16_t blankCell = 0x20 << 8;

// Cells that look the same get the same value, so comparing two values tells whether anything must
// be sent. With bold available, code 0x41 with attribute 0x0F packs to 0x4104.
std::uint16_t shownCell(std::uint8_t code, std::uint8_t attribute, const TerminalCodes& codes) {
    const int look = lookOfAttribute(attribute, codes);
    // An invisible cell becomes a plain space whatever its code. Code 0 becomes a space too but
    // keeps its look, so a reverse one still shows as a reverse blank.
    if (look < 0 || code == 0x00) code = 0x20;
    return static_cast<std::uint16_t>(code << 8 | std::max(look, 0));
}

// Right for 0 to 999, which covers rows, columns and distances on the screen. The length functions
// count with it what appendNumber will write.
int digitsOf(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

void appendNumber(std::string& out, int n) {
    // Twelve characters hold any 32-bit int with its sign. to_chars writes no terminator, so the
    // end it returns bounds the append.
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
    // An attribute is turned off only by a reset, so one is needed when the pen has a bit that the
    // look lacks, or when the pen is unknown. From reverse and bold (5) to bold (4) it resets and
    // sends bold again; from 4 to 5 it sends reverse alone.
    const bool reset = pen < 0 || (pen & ~look) != 0;
    if (reset && look == 0) {
        out += "\x1b[m";
        return;
    }
    out += reset ? "\x1b[0" : "\x1b[";
    // After a reset the 0 is already a parameter, so the next one needs a semicolon before it.
    bool first = !reset;
    for (const auto& [bit, parameter] : parameters) {
        // Without a reset, attributes the pen already has are left out. At least one parameter
        // still follows, since the pen differs from the look and has no bit too many; an empty
        // list would mean a reset.
        if (!(look & bit) || (!reset && (pen & bit))) continue;
        if (!first) out += ';';
        appendNumber(out, parameter);
        first = false;
    }
    out += 'm';
}

// The motions within a row and between rows that the terminal has.
enum class ColumnMotion { none, carriageReturn, backspaces, forward, column, impossible };
// Line feeds cost a byte for each row, upDown is a control sequence with a count, and impossible
// leaves only absolute addressing.
enum class RowMotion { none, lineFeeds, upDown, impossible };

// Appends bytes and updates the state in step, so the two can't drift apart. The functions that
// measure lengths must count exactly what the appending ones send, because the choices rest on
// them. It holds references, so the state, codes and string must outlive it.
class Painter {
public:
    Painter(RendererState& state, const TerminalCodes& codes, std::string& out)
        : state_(state), codes_(codes), out_(out), glyphs_(glyphTable(codes.utf8)) {}

    // The bytes that reaching the cell from the cursor at (fromRow, fromColumn)
    // with the pen `pen` and turning the pen into `look` takes, as reach() and
    // draw() would send them.
    std::size_t costToDraw(int fromRow, int fromColumn, int pen, int row, int column, int look) {
        // The glyph itself isn't counted, as it costs the same from wherever the cursor comes.
        // Nothing is sent and the state stays as it is.
        std::size_t cost = 0;
        if (fromRow != row || fromColumn != column) {
            cost = motionLength(fromRow, fromColumn, row, column);
            int rewritePen = pen;
            const std::size_t rewrite = rewriteLength(fromRow, fromColumn, row, column, rewritePen, cost);
            if (rewrite < cost) {
                cost = rewrite;
                // Rewritten cells may leave another look in the pen, so the final change of look
                // is measured from there.
                pen = rewritePen;
            }
        }
        return cost + lookChangeLength(pen, look);
    }

    void moveTo(int row, int column) {
        // An unknown cursor is -1 and never equals a real cell, so a motion is sent then.
        if (state_.cursorRow == row && state_.cursorColumn == column) return;
        // A terminal with its own addressing function uses it for every motion; relative motions
        // and cup are not mixed in.
        if (codes_.cursorAddress) {
            codes_.cursorAddress(out_, row, column);
        } else if (relativeLength(state_.cursorRow, state_.cursorColumn, row, column) < cupLength(row, column)) {
            appendRelative(row, column);
        } else {
            appendCup(row, column);
        }
        state_.cursorRow = row;
        state_.cursorColumn = column;
    }

    // Draws the cell at the cursor, which goes one column on.
    void draw(int row, int column, std::uint16_t cell) {
        // The cursor must already be at the cell, by reach() or moveTo(): the row is not set here,
        // and no motion is sent.
        appendCell(out_, state_.look, cell);
        state_.sent[static_cast<std::size_t>(row * screenColumns + column)] = cell;
        state_.cursorColumn = column + 1;
        // At the window's last column the cursor waits to wrap: its place is unknown.
        if (state_.cursorColumn >= state_.columns) state_.cursorRow = state_.cursorColumn = -1;
    }

    // Goes to a changed cell of the row, across unchanged cells when
    // rewriting them is shorter than a cursor motion.
    void reach(int row, int column) {
        if (state_.cursorRow == row && state_.cursorColumn == column) return;
        // A copy, because measuring moves the pen along while nothing has been sent yet.
        int pen = state_.look;
        const std::size_t motion = motionLength(state_.cursorRow, state_.cursorColumn, row, column);
        if (rewriteLength(state_.cursorRow, state_.cursorColumn, row, column, pen, motion) < motion) {
            // From column 10 to 12 over two cells with one-byte glyphs in the pen's look, this
            // takes 2 bytes, where CSI 2 C would take 4. The cells are sent as they already stand,
            // so only the pen and the column change.
            for (int c = state_.cursorColumn; c < column; ++c) {
                appendCell(out_, state_.look, state_.sent[static_cast<std::size_t>(row * screenColumns + c)]);
            }
            state_.cursorColumn = column;
            return;
        }
        moveTo(row, column);
    }

private:
    // The pen is the caller's variable and takes the cell's look, so a run of cells with the same
    // look pays for the change once.
    void appendCell(std::string& out, int& pen, std::uint16_t cell) const {
        const int look = cell & 0xFF;
        appendLookChange(out, pen, look, codes_);
        pen = look;
        const Glyph& glyph = glyphs_[cell >> 8];
        out.append(glyph.bytes.data(), glyph.length);
    }

    std::size_t lookChangeLength(int pen, int look) {
        if (pen == look) return 0;
        // Written out for real and measured, so the length always agrees with appendLookChange.
        scratch_.clear();
        appendLookChange(scratch_, pen, look, codes_);
        return scratch_.size();
    }

    // The bytes of the unchanged cells from the cursor's column to the column,
    // counted until they reach `limit`; `pen` becomes the pen after them.
    std::size_t rewriteLength(int fromRow, int fromColumn, int row, int column, int& pen, std::size_t limit) {
        // Returning the limit means "no shorter than the motion", as callers take a rewrite only
        // when it is below it. Cells can only be crossed forwards on the same row from a known
        // cursor.
        if (fromRow != row || fromColumn >= column || fromColumn < 0 || codes_.cursorAddress) return limit;
        std::size_t length = 0;
        // Stopping early leaves the pen part of the way along, which does no harm: the callers
        // then drop that pen.
        for (int c = fromColumn; c < column && length < limit; ++c) {
            const std::uint16_t cell = state_.sent[static_cast<std::size_t>(row * screenColumns + c)];
            length += lookChangeLength(pen, cell & 0xFF) + glyphs_[cell >> 8].length;
            pen = cell & 0xFF;
        }
        return length;
    }

    // The bytes of the shortest motion: cup, or from where the cursor is,
    // down by line feeds or cud, up by cuu, then along the row.
    std::size_t motionLength(int fromRow, int fromColumn, int row, int column) {
        if (codes_.cursorAddress) {
            // The scratch string is shared with lookChangeLength; each use clears it first and
            // keeps only the size.
            scratch_.clear();
            codes_.cursorAddress(scratch_, row, column);
            return scratch_.size();
        }
        return std::min(cupLength(row, column), relativeLength(fromRow, fromColumn, row, column));
    }

    // CSI row;column H, the row left out when it is the first.
    static std::size_t cupLength(int row, int column) {
        // Must match appendCup. An omitted number means 1: the top left is CSI H with 3 bytes, row
        // 0 column 9 is CSI ;10 H with 6, and row 4 column 0 is CSI 5 H with 4.
        return 3 + (row > 0 ? digitsOf(row + 1) : 0) + (column > 0 ? 1 + digitsOf(column + 1) : 0);
    }

    void appendCup(int row, int column) {
        out_ += "\x1b[";
        // Rows and columns count from 0 here and from 1 on the terminal.
        if (row > 0) appendNumber(out_, row + 1);
        if (column > 0) {
            out_ += ';';
            appendNumber(out_, column + 1);
        }
        out_ += 'H';
    }

    RowMotion rowMotion(int down) const {
        if (down == 0) return RowMotion::none;
        // Four line feeds cost 4 bytes, the same as CSI 4 B; from five on the sequence is shorter.
        // The motion along the row is then reckoned from the old column, so a line feed must leave
        // the column alone.
        if (down > 0 && codes_.lineFeed && down <= 4) return RowMotion::lineFeeds;
        if (codes_.cursorUpDown) return RowMotion::upDown;
        return RowMotion::impossible;
    }

    ColumnMotion columnMotion(int from, int column) const {
        if (column == from) return ColumnMotion::none;
        // Tested before backspaces, since one byte reaches column 0 from anywhere in the row.
        if (column == 0) return ColumnMotion::carriageReturn;
        // Up to 3 backspaces beat an absolute column, which takes at least 4 bytes with its
        // number.
        if (column < from && from - column <= 3) return ColumnMotion::backspaces;
        const int forward = column - from;
        // The lengths of the two numbers decide, and forward wins a tie. A step of 1 needs no
        // number.
        if (forward > 0 && codes_.cursorForward &&
            (!codes_.columnAddress || (forward > 1 ? digitsOf(forward) : 0) <= digitsOf(column + 1))) {
            return ColumnMotion::forward;
        }
        // Reached going back 4 columns or more, or forward where the terminal has no forward
        // motion: from 20 to 10 this is CSI 11 G.
        return codes_.columnAddress ? ColumnMotion::column : ColumnMotion::impossible;
    }

    // The bytes of the motion from the cursor by rows and along the row; more
    // than any motion when there is none.
    std::size_t relativeLength(int fromRow, int fromColumn, int row, int column) const {
        // Far above the longest cup of 10 bytes, so the comparison in moveTo and the minimum in
        // motionLength then fall to cup.
        constexpr std::size_t none = 1000;
        if (fromRow < 0 || fromColumn < 0) return none;
        const int down = row - fromRow;
        const int rows = down > 0 ? down : -down;
        std::size_t length = 0;
        // Counts byte for byte what appendRelative sends. From (2, 10) to (3, 8) with line feeds
        // that is one line feed and two backspaces, 3 bytes against 6 for cup.
        switch (rowMotion(down)) {
            case RowMotion::none: break;
            case RowMotion::lineFeeds: length = static_cast<std::size_t>(down); break;
            case RowMotion::upDown: length = 3 + (rows > 1 ? digitsOf(rows) : 0); break;
            case RowMotion::impossible: return none;
        }
        const int forward = column - fromColumn;
        switch (columnMotion(fromColumn, column)) {
            case ColumnMotion::none: break;
            case ColumnMotion::carriageReturn: length += 1; break;
            case ColumnMotion::backspaces: length += static_cast<std::size_t>(-forward); break;
            case ColumnMotion::forward: length += 3 + (forward > 1 ? digitsOf(forward) : 0); break;
            case ColumnMotion::column: length += 3 + digitsOf(column + 1); break;
            case ColumnMotion::impossible: return none;
        }
        return length;
    }

    void appendRelative(int row, int column) {
        // Only called once relativeLength has come out shorter than cup, so the cursor is known
        // and both motions exist. moveTo records the new place afterwards.
        const int down = row - state_.cursorRow;
        const int rows = down > 0 ? down : -down;
        if (rowMotion(down) == RowMotion::lineFeeds) {
            out_.append(static_cast<std::size_t>(down), '\n');
        } else if (down != 0) {
            out_ += "\x1b[";
            if (rows > 1) appendNumber(out_, rows);
            out_ += down > 0 ? 'B' : 'A';
        }
        const int from = state_.cursorColumn;
        switch (columnMotion(from, column)) {
            case ColumnMotion::carriageReturn: out_ += '\r'; break;
            case ColumnMotion::backspaces: out_.append(static_cast<std::size_t>(from - column), '\b'); break;
            case ColumnMotion::forward:
                out_ += "\x1b[";
                if (column - from > 1) appendNumber(out_, column - from);
                out_ += 'C';
                break;
            case ColumnMotion::column:
                out_ += "\x1b[";
                appendNumber(out_, column + 1);
                out_ += 'G';
                break;
            case ColumnMotion::none:
            case ColumnMotion::impossible: break;
        }
    }

    RendererState& state_;
    const TerminalCodes& codes_;
    std::string& out_;
    const GlyphTable& glyphs_;
    std::string scratch_;
};

// The cell is packed as shownCell returns it. A list of changes runs by row, then by column, which
// the grouping into places relies on.
struct Change {
    int row;
    int column;
    std::uint16_t cell;
};

// A place is a run of changed cells of a row with at most 4 columns between
// them, and the runs of the rows below it that begin within 4 columns of
// where the one above ends. Up to 6 places are drawn in the order that sends
// the fewest bytes for the motions and changes of look between them (each
// order tried, by the least cost of each set of places drawn ending at each
// place); more, the cheapest next place at each step, the earlier on a tie.
void drawByPlaces(Painter& painter, RendererState& state, const Change* changes, std::size_t count) {
    // As many as the changes renderFrame collects, since each may be a place of its own. The array
    // of starts has one more entry for the end of the last place.
    constexpr std::size_t most = 48;
    std::array<std::size_t, most + 1> starts;
    std::size_t places = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0) {
            starts[places++] = i;
            continue;
        }
        const Change& change = changes[i];
        const Change& previous = changes[i - 1];
        // Columns 10 and 15 still belong together, with the four cells 11 to 14 between them.
        const bool alongTheRow = change.row == previous.row && change.column - previous.column <= 5;
        // The cursor stands one past the previous cell: after column 20 it is at 21, so a run on
        // the next row joins if it begins at 17 to 25.
        const bool onTheNextRow = change.row == previous.row + 1 && std::abs(change.column - previous.column - 1) <= 4;
        if (!alongTheRow && !onTheNextRow) starts[places++] = i;
    }
    // Ends the last place, so each place runs from its start to the next one's. With no changes
    // there are no places, and nothing is drawn.
    starts[places] = count;
    // Where the cursor and the pen are after a place: after its last cell.
    const auto endRow = [&](std::size_t place) {
        const Change& last = changes[starts[place + 1] - 1];
        // Follows Painter::draw, after which the cursor's place is unknown at the window's last
        // column.
        return last.column + 1 >= state.columns ? -1 : last.row;
    };
    const auto endColumn = [&](std::size_t place) {
        const Change& last = changes[starts[place + 1] - 1];
        return last.column + 1 >= state.columns ? -1 : last.column + 1;
    };
    const auto endLook = [&](std::size_t place) { return changes[starts[place + 1] - 1].cell & 0xFF; };
    const auto costTo = [&](int row, int column, int pen, std::size_t place) {
        const Change& first = changes[starts[place]];
        return painter.costToDraw(row, column, pen, first.row, first.column, first.cell & 0xFF);
    };
    const auto drawPlace = [&](std::size_t place) {
        for (std::size_t i = starts[place]; i < starts[place + 1]; ++i) {
            painter.reach(changes[i].row, changes[i].column);
            painter.draw(changes[i].row, changes[i].column, changes[i].cell);
        }
    };

    constexpr std::size_t fewPlaces = 6;
    // A single place needs no ordering. With many, trying every set would grow too large, as the
    // number of sets doubles with each place.
    if (places <= 1 || places > fewPlaces) {
        std::array<bool, most> drawn{};
        for (std::size_t step = 0; step < places; ++step) {
            std::size_t best = places;
            std::size_t bestCost = 0;
            for (std::size_t place = 0; place < places; ++place) {
                if (drawn[place]) continue;
                // The only place left is taken without measuring, which spares a lone change the
                // cost of it.
                if (step + 1 == places) {
                    best = place;
                    break;
                }
                // Measured from the state as the places drawn so far have left it.
                const std::size_t cost = costTo(state.cursorRow, state.cursorColumn, state.look, place);
                if (best == places || cost < bestCost) {
                    best = place;
                    bestCost = cost;
                }
            }
            drawn[best] = true;
            drawPlace(best);
        }
        return;
    }

    // Measured once, before anything is drawn. The diagonal stays unset and is never read, since a
    // place already in the set is skipped below.
    std::array<std::array<std::uint16_t, fewPlaces>, fewPlaces> between;
    for (std::size_t from = 0; from < places; ++from) {
        for (std::size_t to = 0; to < places; ++to) {
            if (from != to) between[from][to] = static_cast<std::uint16_t>(costTo(endRow(from), endColumn(from), endLook(from), to));
        }
    }
    // least[set][last]: the least cost of drawing the set of places, the last one last.
    constexpr std::uint16_t unknown = 0xFFFF;
    // A set is a number with one bit for each place: places 0 and 2 make 5. Beside each cost, the
    // second table keeps the place drawn before the last one, to find the order again.
    std::array<std::array<std::uint16_t, fewPlaces>, 1 << fewPlaces> least;
    std::array<std::array<std::uint8_t, fewPlaces>, 1 << fewPlaces> before;
    const std::size_t all = (std::size_t{1} << places) - 1;
    for (std::size_t set = 1; set <= all; ++set) least[set].fill(unknown);
    for (std::size_t place = 0; place < places; ++place) {
        least[std::size_t{1} << place][place] =
            static_cast<std::uint16_t>(costTo(state.cursorRow, state.cursorColumn, state.look, place));
        // A place drawn first names itself, so the walk back reads a set value even at its final
        // step.
        before[std::size_t{1} << place][place] = static_cast<std::uint8_t>(place);
    }
    // Adding a place makes the number larger, so rising order reaches a set only after its costs
    // are final.
    for (std::size_t set = 1; set <= all; ++set) {
        for (std::size_t last = 0; last < places; ++last) {
            if (least[set][last] == unknown) continue;
            for (std::size_t next = 0; next < places; ++next) {
                const std::size_t bit = std::size_t{1} << next;
                if (set & bit) continue;
                // If place 0 alone costs 4 and going from 0 to 1 costs 3, the set of both ending
                // at 1 costs at most 7.
                const auto cost = static_cast<std::uint16_t>(least[set][last] + between[last][next]);
                if (cost < least[set | bit][next]) {
                    least[set | bit][next] = cost;
                    before[set | bit][next] = static_cast<std::uint8_t>(last);
                }
            }
        }
    }
    std::size_t last = 0;
    for (std::size_t place = 1; place < places; ++place) {
        if (least[all][place] < least[all][last]) last = place;
    }
    std::array<std::size_t, fewPlaces> order;
    // Walks back from the full set, filling the order from its end: each step takes the last place
    // out of the set and goes on to the one drawn before it.
    for (std::size_t set = all, at = places; at-- > 0;) {
        order[at] = last;
        const std::size_t previous = before[set][last];
        set &= ~(std::size_t{1} << last);
        last = previous;
    }
    for (std::size_t at = 0; at < places; ++at) drawPlace(order[at]);
}

void clearTerminal(RendererState& state, const TerminalCodes& codes, std::string& out) {
    // The pen is made plain first, as terminals may fill the erased cells with its attributes.
    appendLookChange(out, state.look, 0, codes);
    state.look = 0;
    out += codes.clearScreen;
    state.sent.fill(blankCell);
    // Relies on the clear sequence also taking the cursor to the top left.
    state.cursorRow = state.cursorColumn = 0;
}

void setCursorShown(RendererState& state, const TerminalCodes& codes, std::string& out, bool shown) {
    // Unknown (-1) matches neither, so the first call after forgetTerminal sends the sequence.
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
    // The lines were written past the Painter, so neither the cursor nor the cells in the state
    // match the screen. With valid false, the next frame that fits clears it and draws whole.
    state.cursorRow = state.cursorColumn = -1;
    state.noticeShown = true;
    state.valid = false;
}

}  // namespace

int lookOfAttribute(std::uint8_t attribute, const TerminalCodes& codes) {
    const int foreground = attribute & 0x07;
    const int background = attribute >> 4 & 0x07;
    // Colour 0 on colour 0 shows nothing even when bright or blinking, so 0x08 and 0x80 give -1 as
    // well as 0x00.
    if (foreground == 0 && background == 0) return -1;
    int look = 0;
    // Only 7 behind 0 is reverse, as in 0x70, and only 1 on 0 is underlined, as in 0x01. Other
    // visible pairs are plain, such as 0x07 or 0x17.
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
    // Last, because blinking may just have turned into bold: 0x87 on a terminal with neither ends
    // up plain.
    if (!codes.bold) look &= ~lookBold;
    return look;
}

// Sends nothing. The stored cells may stay stale, since the redraw that follows fills them anew.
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
    // Each pass either takes text off the rest or empties the line, so the loop ends. Text that
    // needs more than the window's rows is dropped.
    while (!rest.empty() && static_cast<int>(lines.size()) < rows) {
        const std::size_t wordEnd = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, wordEnd);
        // A space is counted only between words: in 10 columns, words of 4 and 4 letters fill 9,
        // and one of 2 more would need 12 and goes to the next line.
        const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
        if (needed <= static_cast<std::size_t>(columns)) {
            if (!line.empty()) line += ' ';
            line += word;
            // The space goes with its word; the minimum covers the last word, which has none after
            // it.
            rest.remove_prefix(std::min(wordEnd + 1, rest.size()));
        } else if (line.empty()) {
            // A word longer than the line is broken where the line ends.
            line = word.substr(0, static_cast<std::size_t>(columns));
            rest.remove_prefix(static_cast<std::size_t>(columns));
            lines.push_back(line);
            line.clear();
        } else {
            // The word stays in the rest and is tried again on the empty line.
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty() && static_cast<int>(lines.size()) < rows) lines.push_back(line);
    return lines;
}

void renderFrame(RendererState& state, const Frame& frame, const TerminalCodes& codes, std::string& out) {
    // Resizing may move or cut what the terminal shows, so nothing known about it is kept. This
    // also lets the notice be laid out anew for the new size.
    if (frame.rows != state.rows || frame.columns != state.columns) {
        forgetTerminal(state);
        state.rows = frame.rows;
        state.columns = frame.columns;
    }
    if (frame.rows < gameRows || frame.columns < gameColumns) {
        // Sent once for each window size; later frames send nothing until the window changes or
        // the terminal is forgotten.
        if (!state.noticeShown) showNotice(state, codes, out);
        return;
    }
    const int rows = std::min(frame.rows, screenRows);
    const int columns = std::min(frame.columns, screenColumns);
    const bool cursorShown = frame.cursorShown && frame.cursorRow >= 0 && frame.cursorRow < rows &&
                             frame.cursorColumn >= 0 && frame.cursorColumn < columns;
    // Read before valid is set below, as the rest of the function needs to know that this frame is
    // drawn whole.
    const bool redraw = !state.valid;
    // Hidden first, and while the screen is drawn anew.
    if (!cursorShown || redraw) setCursorShown(state, codes, out, false);
    if (redraw) {
        // After this the cells sent are all blank, so the comparison in the loop skips the blank
        // ones even in a redraw.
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
            // Different bytes can look the same: attribute 0x07 changed to 0x02 is plain both
            // times and sends nothing.
            if (cell == state.sent[static_cast<std::size_t>(row * screenColumns + column)]) continue;
            // Writing the window's bottom right cell would scroll such a terminal and shift the
            // whole picture, so it is left as it is.
            if (codes.lastCellScrolls && row == frame.rows - 1 && column == frame.columns - 1) continue;
            if (!rowByRow && changeCount < fewChanges) {
                changes[changeCount++] = {row, column, cell};
                continue;
            }
            // The change after the 48th ends the collecting. Those held back are drawn first, in
            // order, and the rest follow as they are found.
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
        // Columns beyond a narrow window are copied too; widening it forces a redraw, which draws
        // them.
        std::memcpy(before, now, rowBytes);
    }
    if (!rowByRow) drawByPlaces(painter, state, changes.data(), changeCount);
    // The rows below a short window are drawn by the redraw after it grows.
    if (redraw) state.presented = frame.cells;

    if (cursorShown) {
        // Drawing moved the cursor, so it goes to its place last, and is shown only once it is
        // there.
        painter.moveTo(frame.cursorRow, frame.cursorColumn);
        setCursorShown(state, codes, out, true);
    }
}

}  // namespace klackk::terminal
