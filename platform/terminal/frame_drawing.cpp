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

// A place is a run of changed cells of a row with at most 4 columns between
// them, and the runs of the rows below it that begin within 4 columns of
// where the one above ends. Up to 6 places are drawn in the order that sends
// the fewest bytes for the motions and changes of look between them (each
// order tried, by the least cost of each set of places drawn ending at each
// place); more, the cheapest next place at each step, the earlier on a tie.
void drawByPlaces(Painter& painter, RendererState& state, const Change* changes, std::size_t count) {
    std::array<std::size_t, mostChangesPlaced + 1> starts;
    std::size_t places = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0) {
            starts[places++] = i;
            continue;
        }
        const Change& change = changes[i];
        const Change& previous = changes[i - 1];
        const bool alongTheRow = change.row == previous.row && change.column - previous.column <= 5;
        const bool onTheNextRow = change.row == previous.row + 1 && std::abs(change.column - previous.column - 1) <= 4;
        if (!alongTheRow && !onTheNextRow) starts[places++] = i;
    }
    starts[places] = count;
    // Where the cursor and the pen are after a place: after its last cell.
    const auto endRow = [&](std::size_t place) {
        const Change& last = changes[starts[place + 1] - 1];
        return last.column + 1 >= state.columns ? -1 : last.row;
    };
    const auto endColumn = [&](std::size_t place) {
        const Change& last = changes[starts[place + 1] - 1];
        return last.column + 1 >= state.columns ? -1 : last.column + 1;
    };
    const auto endLook = [&](std::size_t place) { return changes[starts[place + 1] - 1].look; };
    const auto costTo = [&](int row, int column, std::optional<Look> pen, std::size_t place) {
        const Change& first = changes[starts[place]];
        return painter.costToDraw(row, column, pen, first.row, first.column, first.look);
    };
    const auto drawPlace = [&](std::size_t place) {
        for (std::size_t i = starts[place]; i < starts[place + 1]; ++i) {
            painter.reach(changes[i].row, changes[i].column);
            painter.draw(changes[i].row, changes[i].column, changes[i].cell());
        }
    };

    constexpr std::size_t fewPlaces = 6;
    if (places == 1) {
        drawPlace(0);
        return;
    }
    if (places > fewPlaces) {
        std::array<bool, mostChangesPlaced> drawn{};
        for (std::size_t step = 0; step < places; ++step) {
            std::size_t best = places;
            std::size_t bestCost = 0;
            for (std::size_t place = 0; place < places; ++place) {
                if (drawn[place]) continue;
                if (step + 1 == places) {
                    best = place;
                    break;
                }
                const std::size_t cost = costTo(state.cursorRow, state.cursorColumn, state.pen, place);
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

    std::array<std::array<std::uint16_t, fewPlaces>, fewPlaces> between;
    for (std::size_t from = 0; from < places; ++from) {
        for (std::size_t to = 0; to < places; ++to) {
            if (from != to) between[from][to] = static_cast<std::uint16_t>(costTo(endRow(from), endColumn(from), endLook(from), to));
        }
    }
    // least[set][last]: the least cost of drawing the set of places, the last one last.
    constexpr std::uint16_t unknown = 0xFFFF;
    std::array<std::array<std::uint16_t, fewPlaces>, 1 << fewPlaces> least;
    std::array<std::array<std::uint8_t, fewPlaces>, 1 << fewPlaces> before;
    const std::size_t all = (std::size_t{1} << places) - 1;
    for (std::size_t set = 1; set <= all; ++set) least[set].fill(unknown);
    for (std::size_t place = 0; place < places; ++place) {
        least[std::size_t{1} << place][place] =
            static_cast<std::uint16_t>(costTo(state.cursorRow, state.cursorColumn, state.pen, place));
        before[std::size_t{1} << place][place] = static_cast<std::uint8_t>(place);
    }
    for (std::size_t set = 1; set <= all; ++set) {
        for (std::size_t last = 0; last < places; ++last) {
            if (least[set][last] == unknown) continue;
            for (std::size_t next = 0; next < places; ++next) {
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
    for (std::size_t place = 1; place < places; ++place) {
        if (least[all][place] < least[all][last]) last = place;
    }
    std::array<std::size_t, fewPlaces> order;
    for (std::size_t set = all, at = places; at-- > 0;) {
        order[at] = last;
        const std::size_t previous = before[set][last];
        set &= ~(std::size_t{1} << last);
        last = previous;
    }
    for (std::size_t at = 0; at < places; ++at) drawPlace(order[at]);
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
    std::array<Change, mostChangesPlaced> changes;
    std::size_t changeCount = 0;
    bool rowByRow = redraw;
    constexpr std::size_t rowBytes = screenColumns * 2;
    // Most refreshes change a cell or two of one row, or nothing: look only
    // at the cells the buffer marked, or without marks at the rows whose
    // bytes changed, and of those at the cells whose bytes changed.
    const machine::VideoChanges* marks = redraw ? nullptr : frame.changes;
    const std::uint32_t windowRows = (std::uint32_t{1} << rows) - 1;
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
        for (int column = fromColumn; column < std::min(toColumn, columns); ++column) {
            const std::size_t at = static_cast<std::size_t>(column) * 2;
            if (!redraw && now[at] == before[at] && now[at + 1] == before[at + 1]) continue;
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
                    painter.reach(changes[i].row, changes[i].column);
                    painter.draw(changes[i].row, changes[i].column, changes[i].cell());
                }
            }
            painter.reach(row, column);
            painter.draw(row, column, cell);
        }
        std::memcpy(before + fromColumn * 2, now + fromColumn * 2, static_cast<std::size_t>(toColumn - fromColumn) * 2);
    }
    if (!rowByRow) drawByPlaces(painter, state, changes.data(), changeCount);
    // The rows below a short window are drawn by the redraw after it grows.
    if (redraw) state.presented = frame.cells;

    if (cursorShown) {
        painter.moveTo(frame.cursorRow, frame.cursorColumn);
        setCursorShown(state, codes, out, true);
    }
}

}  // namespace klackk::terminal
