#include "platform/terminal/motions_and_looks.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/common/code_page_437.h"
#include "platform/common/monochrome_screen.h"

namespace klackk::terminal {
namespace {

GlyphTable makeGlyphs(bool utf8) {
    GlyphTable table{};
    for (int code = 0; code < 256; ++code) {
        Glyph& glyph = table[static_cast<std::size_t>(code)];
        const auto byte = static_cast<std::uint8_t>(code);
        if (!utf8) {
            glyph.bytes[0] = common::cp437ToAscii(byte);
            glyph.length = 1;
            continue;
        }
        std::string bytes;
        common::appendUtf8(bytes, common::cp437ToUnicode(byte));
        std::copy(bytes.begin(), bytes.end(), glyph.bytes.begin());
        glyph.length = static_cast<std::uint8_t>(bytes.size());
    }
    return table;
}

// Right for 0 to 999 only; a longer number would be counted short and the costs would no longer
// match the bytes written.
int digitsOf(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// CSI row;column H, the row left out when it is the first.
std::size_t cupLength(int row, int column) {
    return 3 + (row > 0 ? digitsOf(row + 1) : 0) + (column > 0 ? 1 + digitsOf(column + 1) : 0);
}

Motion cup(int row, int column) {
    Motion cup;
    cup.add('\x1b');
    cup.add('[');
    if (row > 0) cup.addDecimal(row + 1);
    if (column > 0) {
        cup.add(';');
        cup.addDecimal(column + 1);
    }
    cup.add('H');
    return cup;
}

// The motions within a row and between rows that the terminal has.
enum class ColumnMotion { none, carriageReturn, backspaces, forward, backward, column, impossible };
enum class RowMotion { none, lineFeeds, upDown, lineAddress, impossible };

// The shortest way to another row in the same column: line feeds, cud or
// cuu by the rows between, or vpa to the row.
RowMotion rowMotion(const TerminalCodes& codes, int fromRow, int row) {
    const int down = row - fromRow;
    if (down == 0) return RowMotion::none;
    if (down > 0 && codes.lineFeed && down <= 4) return RowMotion::lineFeeds;
    const int rows = down > 0 ? down : -down;
    const int upDownLength = 3 + (rows > 1 ? digitsOf(rows) : 0);
    const int lineAddressLength = 3 + (row > 0 ? digitsOf(row + 1) : 0);
    if (codes.cursorUpDown && (!codes.lineAddress || upDownLength <= lineAddressLength)) return RowMotion::upDown;
    if (codes.lineAddress) return RowMotion::lineAddress;
    return RowMotion::impossible;
}

ColumnMotion columnMotion(const TerminalCodes& codes, int from, int column) {
    if (column == from) return ColumnMotion::none;
    if (column == 0) return ColumnMotion::carriageReturn;
    if (column < from && from - column <= 3) return ColumnMotion::backspaces;
    const int forward = column - from;
    if (forward > 0 && codes.cursorForward &&
        (!codes.columnAddress || (forward > 1 ? digitsOf(forward) : 0) <= digitsOf(column + 1))) {
        return ColumnMotion::forward;
    }
    // Further back, cub where its count is shorter than the column's number.
    if (forward < 0 && codes.cursorBackward && (!codes.columnAddress || digitsOf(-forward) < digitsOf(column + 1))) {
        return ColumnMotion::backward;
    }
    return codes.columnAddress ? ColumnMotion::column : ColumnMotion::impossible;
}

// The motion from the cursor by rows and along the row; false when the
// terminal has none.
bool relativeMotion(const TerminalCodes& codes, int fromRow, int fromColumn, int row, int column, Motion& motion) {
    if (fromRow < 0 || fromColumn < 0) return false;
    const int down = row - fromRow;
    const int rows = down > 0 ? down : -down;
    switch (rowMotion(codes, fromRow, row)) {
        case RowMotion::none: break;
        case RowMotion::lineFeeds:
            for (int i = 0; i < down; ++i) motion.add('\n');
            break;
        case RowMotion::upDown:
            motion.add('\x1b');
            motion.add('[');
            if (rows > 1) motion.addDecimal(rows);
            motion.add(down > 0 ? 'B' : 'A');
            break;
        case RowMotion::lineAddress:
            motion.add('\x1b');
            motion.add('[');
            if (row > 0) motion.addDecimal(row + 1);
            motion.add('d');
            break;
        case RowMotion::impossible: return false;
    }
    const int forward = column - fromColumn;
    switch (columnMotion(codes, fromColumn, column)) {
        case ColumnMotion::none: break;
        case ColumnMotion::carriageReturn: motion.add('\r'); break;
        case ColumnMotion::backspaces:
            for (int i = 0; i < -forward; ++i) motion.add('\b');
            break;
        case ColumnMotion::forward:
            motion.add('\x1b');
            motion.add('[');
            if (forward > 1) motion.addDecimal(forward);
            motion.add('C');
            break;
        case ColumnMotion::backward:
            motion.add('\x1b');
            motion.add('[');
            motion.addDecimal(-forward);
            motion.add('D');
            break;
        case ColumnMotion::column:
            motion.add('\x1b');
            motion.add('[');
            motion.addDecimal(column + 1);
            motion.add('G');
            break;
        case ColumnMotion::impossible: return false;
    }
    return true;
}

// A relative motion where it is shorter than cup.
Motion shortestMotion(const TerminalCodes& codes, int fromRow, int fromColumn, int row, int column) {
    Motion relative;
    if (relativeMotion(codes, fromRow, fromColumn, row, column, relative) && relative.length < cupLength(row, column)) {
        return relative;
    }
    return cup(row, column);
}

// Made at the start, so that a refresh finds them without a check.
const GlyphTable utf8Glyphs = makeGlyphs(true);
const GlyphTable asciiGlyphs = makeGlyphs(false);

}  // namespace

const GlyphTable& glyphTable(bool utf8) { return utf8 ? utf8Glyphs : asciiGlyphs; }

// No look means that the character is not to be seen at all. The order of the fallbacks matters:
// reverse goes first, so that blinking reverse on a terminal with neither ends up bold, and bold
// is checked last, so that a bold put in for blinking is dropped too where the terminal lacks it.
std::optional<Look> lookOfAttribute(std::uint8_t attribute, const TerminalCodes& codes) {
    const common::MonochromeLook shown = common::monochromeLook(attribute);
    if (shown.invisible) return std::nullopt;
    Look look = 0;
    if (shown.reverse) look |= lookReverse;
    if (shown.underline) look |= lookUnderline;
    if (shown.bright) look |= lookBold;
    if (shown.blink) look |= lookBlink;
    if (!codes.reverse) look &= ~lookReverse;
    if (!codes.underline) look &= ~lookUnderline;
    // Blinking reverse stays reverse; blinking alone turns bright.
    if ((look & lookBlink) && !codes.blink) look = (look & ~lookBlink) | ((look & lookReverse) ? 0 : lookBold);
    if (!codes.bold) look &= ~lookBold;
    return look;
}

void appendDecimal(std::string& out, int n) {
    std::array<char, 12> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    out.append(digits.data(), end);
}

// The look must come from lookOfAttribute(): a bit whose code is 0 would be written as parameter
// 0, which resets the parameters before it.
void appendLookChange(std::string& out, std::optional<Look> pen, Look look, const TerminalCodes& codes) {
    if (pen == look) return;
    const std::array<std::pair<Look, int>, 4> parameters = {
        {{lookReverse, codes.reverse}, {lookBlink, codes.blink}, {lookBold, codes.bold}, {lookUnderline, codes.underline}}};
    // Parameters only switch things on here, so losing a bit takes a reset and then the whole look
    // again. With bold as 1, going from reverse to bold sends ESC [0;1m. Without a reset at least
    // one bit is new, so the list is never empty, which would itself mean reset.
    const bool reset = !pen || (*pen & ~look) != 0;
    if (reset && look == 0) {
        out += "\x1b[m";
        return;
    }
    out += reset ? "\x1b[0" : "\x1b[";
    // After a reset the 0 is already written, so even the first parameter needs a semicolon.
    bool first = !reset;
    for (const auto& [bit, parameter] : parameters) {
        if (!(look & bit) || (!reset && (*pen & bit))) continue;
        if (!first) out += ';';
        appendDecimal(out, parameter);
        first = false;
    }
    out += 'm';
}

std::size_t Painter::costToDraw(int fromRow, int fromColumn, std::optional<Look> pen, int row, int column, Look look) {
    std::size_t cost = 0;
    if (fromRow != row || fromColumn != column) {
        cost = motionLength(fromRow, fromColumn, row, column);
        std::optional<Look> rewritePen = pen;
        const std::size_t rewrite = reachByRewriteLength(fromRow, fromColumn, row, column, rewritePen, cost);
        if (rewrite < cost) {
            cost = rewrite;
            pen = rewritePen;
        }
    }
    return cost + lookChangeLength(pen, look);
}

void Painter::moveTo(int row, int column) {
    if (state_.cursorRow == row && state_.cursorColumn == column) return;
    if (codes_.cursorAddress) {
        codes_.cursorAddress(out_, row, column);
    } else {
        const Motion motion = shortestMotion(codes_, state_.cursorRow, state_.cursorColumn, row, column);
        out_.append(motion.bytes.data(), motion.length);
    }
    state_.cursorRow = row;
    state_.cursorColumn = column;
}

void Painter::reachElsewhere(int row, int column) {
    // Only cells ahead of the cursor's column can be rewritten on the way.
    const bool ahead = state_.cursorRow >= 0 && state_.cursorColumn >= 0 && state_.cursorColumn < column;
    std::optional<Look> pen = state_.pen;
    const std::size_t motion = ahead ? motionLength(state_.cursorRow, state_.cursorColumn, row, column) : 0;
    if (ahead && reachByRewriteLength(state_.cursorRow, state_.cursorColumn, row, column, pen, motion) < motion) {
        moveTo(row, state_.cursorColumn);
        for (int c = state_.cursorColumn; c < column; ++c) {
            appendCell(out_, state_.pen, state_.sent[static_cast<std::size_t>(row * screenColumns + c)]);
        }
        state_.cursorColumn = column;
        return;
    }
    moveTo(row, column);
}

// Measured by writing the change to scratch_, so it cannot differ from what is sent.
// motionLength() uses the same buffer, so nothing may be kept in it between calls.
std::size_t Painter::lookChangeLength(std::optional<Look> pen, Look look) {
    if (pen == look) return 0;
    scratch_.clear();
    appendLookChange(scratch_, pen, look, codes_);
    return scratch_.size();
}

// The bytes of the unchanged cells from the cursor's column to the column,
// counted until they reach `limit`; `pen` becomes the pen after them.
std::size_t Painter::rewriteLength(int fromRow, int fromColumn, int row, int column, std::optional<Look>& pen,
                                   std::size_t limit) {
    // Returning the limit means "no cheaper", as callers take a rewrite only when it is below the
    // limit.
    if (fromRow != row || fromColumn >= column || fromColumn < 0 || codes_.cursorAddress) return limit;
    std::size_t length = 0;
    for (int c = fromColumn; c < column && length < limit; ++c) {
        const TerminalCell cell = state_.sent[static_cast<std::size_t>(row * screenColumns + c)];
        length += lookChangeLength(pen, cell.look) + glyphs_[cell.code].length;
        pen = cell.look;
    }
    return length;
}

// The bytes of a motion to the row in the cursor's column (none on its own
// row) and of the unchanged cells from there to the column rewritten, counted
// until they reach `limit`; `pen` becomes the pen after them.
std::size_t Painter::reachByRewriteLength(int fromRow, int fromColumn, int row, int column, std::optional<Look>& pen,
                                          std::size_t limit) {
    if (fromRow < 0 || fromColumn < 0 || fromColumn >= column || codes_.cursorAddress) return limit;
    // A byte at least for each cell rewritten, and for a motion to another row.
    if (static_cast<std::size_t>(column - fromColumn + (fromRow == row ? 0 : 1)) >= limit) return limit;
    const std::size_t toRow = fromRow == row ? 0 : motionLength(fromRow, fromColumn, row, fromColumn);
    if (toRow >= limit) return limit;
    return toRow + rewriteLength(row, fromColumn, row, column, pen, limit - toRow);
}

// The bytes of the shortest motion: cup, or from where the cursor is,
// down by line feeds or cud, up by cuu, then along the row.
std::size_t Painter::motionLength(int fromRow, int fromColumn, int row, int column) {
    if (codes_.cursorAddress) {
        scratch_.clear();
        codes_.cursorAddress(scratch_, row, column);
        return scratch_.size();
    }
    Motion relative;
    const std::size_t cupBytes = cupLength(row, column);
    return relativeMotion(codes_, fromRow, fromColumn, row, column, relative) ? std::min<std::size_t>(cupBytes, relative.length)
                                                                              : cupBytes;
}

void Motion::addDecimal(int n) {
    if (n >= 100) add(static_cast<char>('0' + n / 100));
    if (n >= 10) add(static_cast<char>('0' + n / 10 % 10));
    add(static_cast<char>('0' + n % 10));
}

}  // namespace klackk::terminal
