#include "platform/terminal/frame_drawing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/common/monochrome_screen.h"

namespace klackk::terminal {
namespace {

// A cell that shows nothing is a plain blank; code 00h is a blank in its look.
TerminalCell shownCell(std::uint8_t code, std::uint8_t attribute, const RendererState& state) {
    const std::optional<Look> look = state.looks[attribute];
    if (!look) return TerminalCell{};
    return TerminalCell{code == 0x00 ? std::uint8_t{0x20} : code, *look};
}

void learnLooks(RendererState& state, const TerminalCodes& codes) {
    for (int attribute = 0; attribute < 256; ++attribute) {
        state.looks[static_cast<std::size_t>(attribute)] = lookOfAttribute(static_cast<std::uint8_t>(attribute), codes);
    }
    state.looksKnown = true;
}

// A refresh that changes at most this many cells draws them place by place;
// more, row by row. Each change can begin a place of its own, so it bounds
// the places too.
constexpr std::size_t mostChangesPlaced = 48;

// Plain fields, so that a refresh's array of them is not filled in first.
struct Change {
    int row;
    int column;
    std::uint8_t code;
    Look look;
    TerminalCell cell() const { return TerminalCell{code, look}; }
};

// What the cells of a refresh are drawn with and from.
struct Drawing {
    Painter& painter;
    RendererState& state;
    const VideoBuffer& cells;  // the frame's
    bool eraseLine;            // the terminal blanks a row's rest by CSI K
    int columns;               // the window's, up to the screen's
};

// Whether every cell of the row from the column to the window's edge shows
// as a plain blank in the frame.
bool blankToRowEnd(const Drawing& drawing, int row, int column) {
    const std::uint8_t* cells = &drawing.cells[static_cast<std::size_t>(row * screenColumns) * 2];
    for (int c = column; c < drawing.columns; ++c) {
        if (shownCell(cells[c * 2], cells[c * 2 + 1], drawing.state) != TerminalCell{}) return false;
    }
    return true;
}

// A changed cell that turns blank, from which the rest of its row is blank,
// is drawn with the rest of the row by one CSI K (3 bytes) when the row's
// last change there lies 3 or more columns on: the blanks of a typed line
// the next line wipes, say. Else it is drawn, as every other change is.
// `lastChangedColumn()` gives that column, looked for only for a blank.
template <class LastChangedColumn>
void drawChange(const Drawing& drawing, int row, int column, TerminalCell cell, LastChangedColumn lastChangedColumn) {
    drawing.painter.reach(row, column);
    if (drawing.eraseLine && cell == TerminalCell{} && lastChangedColumn() - column >= 3 &&
        blankToRowEnd(drawing, row, column)) {
        drawing.painter.eraseToRowEnd(row, column);
        return;
    }
    drawing.painter.draw(row, column, cell);
}

// A place is a run of changed cells of a row with at most 4 columns between
// them, and the runs of the rows below it that begin within 4 columns of
// where the one above ends.
struct Places {
    const Change* changes;
    std::array<std::uint8_t, mostChangesPlaced + 1> starts;  // of each place, and the end
    std::size_t count = 0;

    const Change& first(std::size_t place) const { return changes[starts[place]]; }
    const Change& last(std::size_t place) const { return changes[starts[place + 1] - 1]; }
    // The column of the last change of the row of change i, in any place.
    int lastChangedColumn(std::size_t i) const {
        while (i + 1 < starts[count] && changes[i + 1].row == changes[i].row) ++i;
        return changes[i].column;
    }
};

void drawPlace(const Drawing& drawing, const Places& places, std::size_t place) {
    for (std::size_t i = places.starts[place]; i < places.starts[place + 1]; ++i) {
        const Change& change = places.changes[i];
        // A row blanked to its end shows its later changes already.
        if (change.cell() == drawing.state.sent[static_cast<std::size_t>(change.row * screenColumns + change.column)]) continue;
        drawChange(drawing, change.row, change.column, change.cell(), [&] { return places.lastChangedColumn(i); });
    }
}

// Up to 6 places are drawn in the order that sends the fewest bytes for the
// motions and changes of look between them (each order tried, by the least
// cost of each set of places drawn ending at each place); more, the cheapest
// next place at each step, the earlier on a tie.
void drawPlacesInOrder(const Drawing& drawing, const Places& places) {
    Painter& painter = drawing.painter;
    const RendererState& state = drawing.state;
    const std::size_t count = places.count;
    // Where the cursor and the pen are after a place: after its last cell.
    const auto endRow = [&](std::size_t place) {
        const Change& last = places.last(place);
        return last.column + 1 >= state.columns ? -1 : last.row;
    };
    const auto endColumn = [&](std::size_t place) {
        const Change& last = places.last(place);
        return last.column + 1 >= state.columns ? -1 : last.column + 1;
    };
    const auto endLook = [&](std::size_t place) { return places.last(place).look; };
    const auto costTo = [&](int row, int column, std::optional<Look> pen, std::size_t place) {
        const Change& first = places.first(place);
        return painter.costToDraw(row, column, pen, first.row, first.column, first.look);
    };

    constexpr std::size_t fewPlaces = 6;
    if (count > fewPlaces) {
        std::array<bool, mostChangesPlaced> drawn{};
        for (std::size_t step = 0; step < count; ++step) {
            std::size_t best = count;
            std::size_t bestCost = 0;
            for (std::size_t place = 0; place < count; ++place) {
                if (drawn[place]) continue;
                if (step + 1 == count) {
                    best = place;
                    break;
                }
                const std::size_t cost = costTo(state.cursorRow, state.cursorColumn, state.pen, place);
                if (best == count || cost < bestCost) {
                    best = place;
                    bestCost = cost;
                }
            }
            drawn[best] = true;
            drawPlace(drawing, places, best);
        }
        return;
    }

    std::array<std::array<std::uint16_t, fewPlaces>, fewPlaces> between;
    for (std::size_t from = 0; from < count; ++from) {
        for (std::size_t to = 0; to < count; ++to) {
            if (from != to) between[from][to] = static_cast<std::uint16_t>(costTo(endRow(from), endColumn(from), endLook(from), to));
        }
    }
    // least[set][last]: the least cost of drawing the set of places, the last one last.
    constexpr std::uint16_t unknown = 0xFFFF;
    std::array<std::array<std::uint16_t, fewPlaces>, 1 << fewPlaces> least;
    std::array<std::array<std::uint8_t, fewPlaces>, 1 << fewPlaces> before;
    const std::size_t all = (std::size_t{1} << count) - 1;
    for (std::size_t set = 1; set <= all; ++set) least[set].fill(unknown);
    for (std::size_t place = 0; place < count; ++place) {
        least[std::size_t{1} << place][place] =
            static_cast<std::uint16_t>(costTo(state.cursorRow, state.cursorColumn, state.pen, place));
        before[std::size_t{1} << place][place] = static_cast<std::uint8_t>(place);
    }
    for (std::size_t set = 1; set <= all; ++set) {
        for (std::size_t last = 0; last < count; ++last) {
            if (least[set][last] == unknown) continue;
            for (std::size_t next = 0; next < count; ++next) {
                const std::size_t bit = std::size_t{1} << next;
                if (set & bit) continue;
                const auto cost = static_cast<std::uint16_t>(least[set][last] + between[last][next]);
                if (cost < least[set | bit][next]) {
                    least[set | bit][next] = cost;
                    before[set | bit][next] = static_cast<std::uint8_t>(last);
                }
            }
        }
    }
    std::size_t last = 0;
    for (std::size_t place = 1; place < count; ++place) {
        if (least[all][place] < least[all][last]) last = place;
    }
    std::array<std::size_t, fewPlaces> order;
    for (std::size_t set = all, at = count; at-- > 0;) {
        order[at] = last;
        const std::size_t previous = before[set][last];
        set &= ~(std::size_t{1} << last);
        last = previous;
    }
    for (std::size_t at = 0; at < count; ++at) drawPlace(drawing, places, order[at]);
}

// The changes of a refresh with few of them, place by place: most refreshes
// change one place (the lap time, a key's typed character), drawn at once.
void drawByPlaces(const Drawing& drawing, const Change* changes, std::size_t count) {
    if (count == 0) return;
    Places places;
    places.changes = changes;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            const Change& change = changes[i];
            const Change& previous = changes[i - 1];
            const bool alongTheRow = change.row == previous.row && change.column - previous.column <= 5;
            const bool onTheNextRow = change.row == previous.row + 1 && std::abs(change.column - previous.column - 1) <= 4;
            if (alongTheRow || onTheNextRow) continue;
        }
        places.starts[places.count++] = static_cast<std::uint8_t>(i);
    }
    places.starts[places.count] = static_cast<std::uint8_t>(count);
    if (places.count == 1) {
        drawPlace(drawing, places, 0);
        return;
    }
    drawPlacesInOrder(drawing, places);
}

void clearTerminal(RendererState& state, const TerminalCodes& codes, std::string& out) {
    appendLookChange(out, state.pen, 0, codes);
    state.pen = 0;
    out += codes.clearScreen;
    state.sent.fill(TerminalCell{});
    state.cursorRow = state.cursorColumn = 0;
}

void showNotice(RendererState& state, const TerminalCodes& codes, std::string& out) {
    setCursorShown(state, codes, out, false);
    clearTerminal(state, codes, out);
    const std::vector<std::string> lines = noticeLines(state.rows, state.columns);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        out += "\x1b[";
        appendDecimal(out, static_cast<int>(row) + 1);
        out += 'H';
        out += lines[row];
    }
    state.cursorRow = state.cursorColumn = -1;
    state.noticeShown = true;
    state.valid = false;
}

// The cells of the window's rows that the buffer marked.
std::size_t markedCells(const machine::VideoChanges& marks, std::uint32_t windowRows) {
    std::size_t cells = 0;
    for (std::uint32_t rows = marks.rows & windowRows; rows != 0; rows &= rows - 1) {
        const auto row = static_cast<std::size_t>(std::countr_zero(rows));
        cells += static_cast<std::size_t>(marks.endColumn[row] - marks.firstColumn[row]);
    }
    return cells;
}

// The marked cells of a refresh that marked few, as most do (the lap time's
// cell or two, a key's places): those whose bytes changed and that look
// different from what was sent, drawn place by place.
void drawFewMarked(const Drawing& drawing, const Frame& frame, const TerminalCodes& codes,
                   const machine::VideoChanges& marks, std::uint32_t windowRows) {
    RendererState& state = drawing.state;
    const int columns = drawing.columns;
    std::array<Change, mostChangesPlaced> changes;
    std::size_t count = 0;
    for (std::uint32_t rows = marks.rows & windowRows; rows != 0; rows &= rows - 1) {
        const int row = std::countr_zero(rows);
        const std::uint8_t* now = &frame.cells[static_cast<std::size_t>(row * screenColumns) * 2];
        std::uint8_t* before = &state.presented[static_cast<std::size_t>(row * screenColumns) * 2];
        const int endColumn = std::min<int>(marks.endColumn[static_cast<std::size_t>(row)], columns);
        for (int column = marks.firstColumn[static_cast<std::size_t>(row)]; column < endColumn; ++column) {
            const std::size_t at = static_cast<std::size_t>(column) * 2;
            if (now[at] == before[at] && now[at + 1] == before[at + 1]) continue;
            before[at] = now[at];
            before[at + 1] = now[at + 1];
            const TerminalCell cell = shownCell(now[at], now[at + 1], state);
            if (cell == state.sent[static_cast<std::size_t>(row * screenColumns + column)]) continue;
            if (codes.lastCellScrolls && row == frame.rows - 1 && column == frame.columns - 1) continue;
            changes[count++] = {row, column, cell.code, cell.look};
        }
    }
    drawByPlaces(drawing, changes.data(), count);
}

// The last column of the row from the column on that the terminal shows as
// anything but a plain blank (the column itself when none).
int lastSentColumn(const RendererState& state, int row, int column, int columns) {
    for (int c = columns - 1; c > column; --c) {
        if (state.sent[static_cast<std::size_t>(row * screenColumns + c)] != TerminalCell{}) return c;
    }
    return column;
}

// The cells that changed in a frame that marked many, or none when it came
// without marks, and every cell of a screen drawn anew: up to
// mostChangesPlaced of them place by place, the cheapest to reach (motion and
// change of look) first; more, row by row.
void drawChanged(const Drawing& drawing, const Frame& frame, const TerminalCodes& codes, bool redraw,
                 std::uint32_t windowRows) {
    RendererState& state = drawing.state;
    const int columns = drawing.columns;
    std::array<Change, mostChangesPlaced> changes;
    std::size_t changeCount = 0;
    bool rowByRow = redraw;
    constexpr std::size_t rowBytes = screenColumns * 2;
    // Look only at the cells the buffer marked, or without marks at the rows
    // whose bytes changed, and of those at the cells whose bytes changed.
    const machine::VideoChanges* marks = redraw ? nullptr : frame.changes;
    std::uint32_t rowsToLook = windowRows;
    if (marks) {
        rowsToLook &= marks->rows;
    } else if (!redraw && std::memcmp(frame.cells.data(), state.presented.data(), frame.cells.size()) == 0) {
        rowsToLook = 0;
    }
    for (; rowsToLook != 0; rowsToLook &= rowsToLook - 1) {
        const int row = std::countr_zero(rowsToLook);
        const std::size_t first = static_cast<std::size_t>(row) * rowBytes;
        const std::uint8_t* now = &frame.cells[first];
        std::uint8_t* before = &state.presented[first];
        int fromColumn = 0;
        int toColumn = screenColumns;
        if (marks) {
            fromColumn = marks->firstColumn[static_cast<std::size_t>(row)];
            toColumn = marks->endColumn[static_cast<std::size_t>(row)];
        } else if (!redraw && std::memcmp(now, before, rowBytes) == 0) {
            continue;
        }
        const int endColumn = std::min(toColumn, columns);
        for (int column = fromColumn; column < endColumn; ++column) {
            const std::size_t at = static_cast<std::size_t>(column) * 2;
            if (!redraw) {
                if (now[at] == before[at] && now[at + 1] == before[at + 1]) continue;
                before[at] = now[at];
                before[at + 1] = now[at + 1];
            }
            const TerminalCell cell = shownCell(now[at], now[at + 1], state);
            if (cell == state.sent[static_cast<std::size_t>(row * screenColumns + column)]) continue;
            if (codes.lastCellScrolls && row == frame.rows - 1 && column == frame.columns - 1) continue;
            if (!rowByRow && changeCount < mostChangesPlaced) {
                changes[changeCount++] = {row, column, cell.code, cell.look};
                continue;
            }
            if (!rowByRow) {
                rowByRow = true;
                for (std::size_t i = 0; i < changeCount; ++i) {
                    const Change& change = changes[i];
                    if (change.cell() == state.sent[static_cast<std::size_t>(change.row * screenColumns + change.column)]) continue;
                    drawChange(drawing, change.row, change.column, change.cell(),
                               [&] { return lastSentColumn(state, change.row, change.column, columns); });
                }
            }
            // The rest of a row blanked to its end shows as it is.
            if (cell == state.sent[static_cast<std::size_t>(row * screenColumns + column)]) continue;
            drawChange(drawing, row, column, cell, [&] { return lastSentColumn(state, row, column, columns); });
        }
    }
    if (!rowByRow) drawByPlaces(drawing, changes.data(), changeCount);
}

// The changed cells of a frame that has some, or the cursor moved, shown or
// hidden; everything when the terminal's screen is unknown.
void drawFrame(RendererState& state, const Frame& frame, const TerminalCodes& codes, std::string& out, int rows,
               int columns, bool cursorShown) {
    const bool redraw = !state.valid;
    // Hidden first, and while the screen is drawn anew.
    if (!cursorShown || redraw) setCursorShown(state, codes, out, false);
    if (redraw) {
        clearTerminal(state, codes, out);
        state.noticeShown = false;
        state.valid = true;
    }

    Painter painter(state, codes, out);
    const Drawing drawing{painter, state, frame.cells, codes.eraseLine, columns};
    const std::uint32_t windowRows = (std::uint32_t{1} << rows) - 1;
    if (!redraw && frame.changes && markedCells(*frame.changes, windowRows) <= mostChangesPlaced) {
        drawFewMarked(drawing, frame, codes, *frame.changes, windowRows);
    } else {
        drawChanged(drawing, frame, codes, redraw, windowRows);
    }
    // The cells beyond a small window are drawn by the redraw after it grows.
    if (redraw) state.presented = frame.cells;

    if (cursorShown) {
        painter.moveTo(frame.cursorRow, frame.cursorColumn);
        setCursorShown(state, codes, out, true);
    }
}

}  // namespace

void forgetTerminal(RendererState& state) {
    state.valid = false;
    state.looksKnown = false;
    state.noticeShown = false;
    state.cursorRow = state.cursorColumn = -1;
    state.pen.reset();
    state.cursorShown.reset();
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
    if (frame.rows < common::gameRows || frame.columns < common::gameColumns) {
        if (!state.noticeShown) showNotice(state, codes, out);
        return;
    }
    if (!state.looksKnown) learnLooks(state, codes);
    const int rows = std::min(frame.rows, screenRows);
    const int columns = std::min(frame.columns, screenColumns);
    const bool cursorShown = frame.cursorShown && frame.cursorRow >= 0 && frame.cursorRow < rows &&
                             frame.cursorColumn >= 0 && frame.cursorColumn < columns;
    const bool redraw = !state.valid;
    // Most refreshes find nothing marked and the cursor as it was.
    if (!redraw && frame.changes && frame.changes->rows == 0 && state.cursorShown == cursorShown &&
        (!cursorShown || (state.cursorRow == frame.cursorRow && state.cursorColumn == frame.cursorColumn))) {
        return;
    }
    drawFrame(state, frame, codes, out, rows, columns, cursorShown);
}

}  // namespace klackk::terminal
