// The terminal's renderer on its own: random frames of cells with every look
// the game uses and more, the cursor shown and hidden, windows smaller and
// larger than the game's, drawn through a real terminal emulator, whose
// screen must equal each frame; and what a refresh may send.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/common/code_page_437.h"
#include "platform/terminal/frame_drawing.h"
#include "platform/terminal/terminfo.h"
#include "tests/support/vterm_screen.h"

namespace klackk::testing {
namespace {

using terminal::Frame;
using terminal::RendererState;
using terminal::TerminalCodes;

struct RendererCase {
    std::string term;  // a terminfo type; "" for xterm-256color without blinking
    bool utf8;
    bool blinks = true;            // the entry has blink
    bool hidesCursor = true;       // it has civis
    bool lastCellScrolls = false;  // it wraps at once at the last column (am without xenl)
};

void PrintTo(const RendererCase& c, std::ostream* out) {
    *out << "TERM=" << (c.term.empty() ? "xterm-256color without blink" : c.term) << (c.utf8 ? " UTF-8" : " C");
}

std::string caseName(const ::testing::TestParamInfo<RendererCase>& info) {
    std::string name = (info.param.term.empty() ? "no_blink" : info.param.term) + (info.param.utf8 ? "_UTF_8" : "_C");
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

TerminalCodes codesFor(const RendererCase& c) {
    if (!c.term.empty()) return terminal::terminalCodesFor(c.term.c_str(), c.utf8);
    TerminalCodes codes = terminal::terminalCodesFor("xterm-256color", c.utf8);
    codes.blink = 0;
    return codes;
}

// The monochrome look of a cell, worked out here from the attribute's bits:
// black on black shows nothing, black on white is reverse, blue on black is
// underlined, bit 3 bright, bit 7 blinking; without blinking a blinking
// reverse cell stays reverse and a blinking one turns bright.
ShownCell expectedCell(std::uint8_t code, std::uint8_t attribute, bool utf8, bool blinks) {
    const int foreground = attribute & 0x07;
    const int background = attribute >> 4 & 0x07;
    if (foreground == 0 && background == 0) return ShownCell{};
    ShownCell cell;
    cell.glyph = utf8 ? common::cp437ToUnicode(code) : static_cast<char32_t>(common::cp437ToAscii(code));
    cell.reverse = background == 7 && foreground == 0;
    cell.underline = foreground == 1 && background == 0;
    cell.bold = (attribute & 0x08) != 0;
    cell.blink = (attribute & 0x80) != 0;
    if (cell.blink && !blinks) {
        cell.blink = false;
        if (!cell.reverse) cell.bold = true;
    }
    return cell;
}

// The notice on windows too small for the game, as the player reads it.
struct NoticeCase {
    int rows;
    int columns;
    std::vector<std::string> lines;
};
const std::vector<NoticeCase> notices = {
    {10, 30, {"Enlarge the window to at least", "40 x 15 to play."}},
    {2, 5, {"Enlar", "ge"}},
    {15, 39, {"Enlarge the window to at least 40 x 15", "to play."}},
    {14, 40, {"Enlarge the window to at least 40 x 15", "to play."}},
    {1, 80, {"Enlarge the window to at least 40 x 15 to play."}},
};

class Terminal {
public:
    explicit Terminal(const RendererCase& c)
        : codes_(codesFor(c)), utf8_(c.utf8), blinks_(c.blinks), hidesCursor_(c.hidesCursor), lastCellScrolls_(c.lastCellScrolls) {
        terminal::forgetTerminal(state_);
    }

    // Draws the frame and gives the bytes sent; with marks, as the video
    // buffer marks the cells changed since the last frame.
    std::string draw(const VideoBuffer& cells, bool cursorShown, int cursorRow, int cursorColumn,
                     const machine::VideoChanges* marks = nullptr) {
        std::string bytes;
        terminal::renderFrame(state_, Frame{cells, cursorShown, cursorRow, cursorColumn, rows_, columns_, marks}, codes_,
                              bytes);
        screen_.feed(bytes);
        return bytes;
    }
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        screen_.resize(rows, columns);
    }
    // A stop and continue, or anything else that left the screen unknown.
    void forget() { terminal::forgetTerminal(state_); }

    // Where the emulator's screen differs from the frame; empty when it equals it.
    std::string differences(const VideoBuffer& cells, bool cursorShown, int cursorRow, int cursorColumn) const {
        std::string found;
        const auto note = [&](int row, int column, const ShownCell& wanted) {
            const ShownCell shown = screen_.cell(row, column);
            if (shown != wanted && found.size() < 2000) {
                found += "(" + std::to_string(row) + "," + std::to_string(column) + ") shows " + describe(shown) +
                         " for " + describe(wanted) + "\n";
            }
        };
        if (rows_ < 15 || columns_ < 40) {
            const auto notice = std::find_if(notices.begin(), notices.end(),
                                             [&](const NoticeCase& n) { return n.rows == rows_ && n.columns == columns_; });
            for (int row = 0; row < rows_; ++row) {
                const std::string line = notice != notices.end() && row < static_cast<int>(notice->lines.size())
                                             ? notice->lines[static_cast<std::size_t>(row)]
                                             : "";
                for (int column = 0; column < columns_; ++column) {
                    note(row, column, ShownCell{column < static_cast<int>(line.size()) ? static_cast<char32_t>(line[static_cast<std::size_t>(column)]) : U' '});
                }
            }
            if (screen_.cursorVisible() && hidesCursor_) found += "the cursor shows on the notice\n";
            return found;
        }
        for (int row = 0; row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                // A terminal that would scroll keeps the last cell of a small window blank.
                const bool lastCell = lastCellScrolls_ && row == rows_ - 1 && column == columns_ - 1;
                if (row < screenRows && column < screenColumns && !lastCell) {
                    const std::size_t at = static_cast<std::size_t>(row * screenColumns + column) * 2;
                    note(row, column, expectedCell(cells[at], cells[at + 1], utf8_, blinks_));
                } else {
                    note(row, column, ShownCell{});
                }
            }
        }
        const bool visible = cursorShown && cursorRow < std::min(rows_, screenRows) && cursorColumn < std::min(columns_, screenColumns);
        // Where the cursor cannot be hidden it shows all the time.
        if (screen_.cursorVisible() != (visible || !hidesCursor_)) found += visible ? "the cursor is hidden\n" : "the cursor shows\n";
        if (visible && (screen_.cursorRow() != cursorRow || screen_.cursorColumn() != cursorColumn)) {
            found += "the cursor is at (" + std::to_string(screen_.cursorRow()) + "," +
                     std::to_string(screen_.cursorColumn()) + "), not (" + std::to_string(cursorRow) + "," +
                     std::to_string(cursorColumn) + ")\n";
        }
        return found;
    }

private:
    TerminalCodes codes_;
    bool utf8_;
    bool blinks_;
    bool hidesCursor_;
    bool lastCellScrolls_;
    RendererState state_;
    int rows_ = screenRows;
    int columns_ = screenColumns;
    VtermScreen screen_{screenRows, screenColumns};
};

// The attributes of the game's cells (invisible, normal, reverse, blinking,
// blinking reverse) and a few more: bright, underlined, both, bright reverse,
// bright blinking, a coloured background, an invisible blinking one.
constexpr std::array<std::uint8_t, 12> attributes = {0x00, 0x07, 0x70, 0x87, 0xF0, 0x0F, 0x01, 0x09, 0x78, 0x8F, 0x17, 0x80};

// Marks a cell as the video buffer does when a write changes it.
void mark(machine::VideoChanges& marks, std::size_t cell) {
    const int row = static_cast<int>(cell / screenColumns);
    const auto column = static_cast<std::uint8_t>(cell % screenColumns);
    auto& first = marks.firstColumn[static_cast<std::size_t>(row)];
    auto& end = marks.endColumn[static_cast<std::size_t>(row)];
    if (!marks.rowMarked(row)) {
        marks.rows |= std::uint32_t{1} << row;
        first = column;
        end = static_cast<std::uint8_t>(column + 1);
    }
    first = std::min(first, column);
    end = std::max(end, static_cast<std::uint8_t>(column + 1));
}

class Frames {
public:
    explicit Frames(unsigned seed) : random_(seed) { cells_.fill(0); }

    // A frame that changes a few cells here and there, now and then many,
    // sometimes none.
    const VideoBuffer& next() {
        const int kind = pick(10);
        const int changes = kind == 0 ? 0 : kind < 7 ? 1 + pick(12) : kind < 9 ? 40 + pick(200) : 2000;
        for (int n = 0; n < changes; ++n) {
            const std::size_t cell = kind == 9 ? static_cast<std::size_t>(n) : static_cast<std::size_t>(pick(screenRows * screenColumns));
            cells_[cell * 2] = static_cast<std::uint8_t>(pick(256));
            cells_[cell * 2 + 1] = attributes[static_cast<std::size_t>(pick(attributes.size()))];
            mark(marks, cell);
        }
        // Runs of blanks, as the game's screens have.
        if (pick(3) == 0) {
            const std::size_t from = static_cast<std::size_t>(pick(screenRows * screenColumns));
            for (std::size_t cell = from; cell < std::min<std::size_t>(from + 30, screenRows * screenColumns); ++cell) {
                cells_[cell * 2] = ' ';
                cells_[cell * 2 + 1] = 0x07;
                mark(marks, cell);
            }
        }
        cursorShown = pick(3) != 0;
        if (pick(2) == 0) {
            cursorRow = pick(screenRows);
            cursorColumn = pick(screenColumns);
        }
        return cells_;
    }
    int pick(std::size_t n) { return static_cast<int>(random_() % n); }

    bool cursorShown = false;
    int cursorRow = 0;
    int cursorColumn = 0;
    machine::VideoChanges marks;  // the cells written since the last frame drawn

private:
    std::mt19937 random_;
    VideoBuffer cells_;
};

class TerminalRenderer : public ::testing::TestWithParam<RendererCase> {};

TEST_P(TerminalRenderer, EachRandomFrameShowsAsItIs) {
    struct Window {
        int rows;
        int columns;
    };
    // Resizes below the game's 40 x 15 and above 80 x 25, and back.
    const std::vector<Window> windows = {{25, 80}, {30, 100}, {25, 80}, {15, 40}, {10, 30}, {25, 80}, {14, 40},
                                         {20, 60}, {15, 39},  {2, 5},   {25, 80}, {1, 80},  {16, 41}, {25, 80}};
    Terminal terminal(GetParam());
    Frames frames(20261224);
    for (std::size_t window = 0; window < windows.size(); ++window) {
        if (window > 0) terminal.resize(windows[window].rows, windows[window].columns);
        for (int n = 0; n < 60; ++n) {
            const VideoBuffer& cells = frames.next();
            if (frames.pick(40) == 0) terminal.forget();
            // Most frames with the marks of the cells written, as the game's
            // are drawn; some without, every cell looked at.
            const bool marked = frames.pick(4) != 0;
            const std::string bytes = terminal.draw(cells, frames.cursorShown, frames.cursorRow, frames.cursorColumn,
                                                    marked ? &frames.marks : nullptr);
            frames.marks = {};
            const std::string wrong = terminal.differences(cells, frames.cursorShown, frames.cursorRow, frames.cursorColumn);
            ASSERT_EQ(wrong, "") << "window " << windows[window].columns << " x " << windows[window].rows << ", frame " << n;
            EXPECT_EQ(bytes.find("\x1b("), std::string::npos) << "a character set switch";
            if (!GetParam().utf8) {
                EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }));
            }
        }
    }
}

// What a refresh sends for each of a few changes on a drawn screen, one
// after another: nothing for cells that look the same, and for those that
// changed no more than their motion, their change of look and their glyphs.
// Every byte budget below is those parts added up, for the longest form any
// terminal type here takes; after each refresh the screen equals the frame.
TEST_P(TerminalRenderer, SendsOnlyWhatChanged) {
    struct Screen {
        VideoBuffer cells{};
        bool cursorShown = false;
        int cursorRow = 0;
        int cursorColumn = 0;
        void set(int row, int column, std::uint8_t code, std::uint8_t attribute = 0x07) {
            cells[static_cast<std::size_t>(row * screenColumns + column) * 2] = code;
            cells[static_cast<std::size_t>(row * screenColumns + column) * 2 + 1] = attribute;
        }
    };
    constexpr std::size_t anyBytes = std::numeric_limits<std::size_t>::max();
    const struct Refresh {
        const char* what;
        std::function<void(Screen&)> change;
        std::size_t mostBytes;
    } refreshes[] = {
        {"an unchanged frame", [](Screen&) {}, 0},
        {"a cell made invisible", [](Screen& s) { s.set(0, 0, 'Q', 0x00); }, anyBytes},
        // An invisible cell shows a blank, whatever its character.
        {"an invisible cell's character", [](Screen& s) { s.set(0, 0, 'R', 0x00); }, 0},
        // Code 00h shows as a blank too, as that cell already does.
        {"code 00h for a blank", [](Screen& s) { s.set(0, 0, 0x00); }, 0},
        // CSI 11;31H (8), reverse and blinking added to the normal pen,
        // CSI 7;5m (6), and the glyph (3 in UTF-8).
        {"one cell", [](Screen& s) { s.set(10, 30, 0xDB, 0xF0); }, 8 + 6 + 3},
        // From after that cell to row 13: two line feeds and CSI 6G (6), or
        // CSI 13;6H (7); the normal look again, CSI m (3); the two glyphs and
        // the unchanged one between, rewritten rather than passed (3).
        {"two cells two apart in a row",
         [](Screen& s) {
             s.set(12, 5, '1');
             s.set(12, 7, '2');
         },
         7 + 3 + 3},
        // CSI 4;5H (6) and the cursor shown, as xterm's entry shows it:
        // CSI ?12l CSI ?25h (12), the longest of the types here.
        {"the cursor shown and moved on an unchanged screen",
         [](Screen& s) {
             s.cursorShown = true;
             s.cursorRow = 3;
             s.cursorColumn = 4;
         },
         6 + 12},
        {"the cursor where it is", [](Screen&) {}, 0},
        // After the last column the terminal's cursor waits to wrap: the
        // cursor is placed from there, and so is the next row's change.
        {"the last column of a row, the cursor on that row",
         [](Screen& s) {
             s.set(5, 79, '#');
             s.cursorRow = 5;
             s.cursorColumn = 77;
         },
         anyBytes},
        {"the last column again and the first of the next row",
         [](Screen& s) {
             s.set(5, 79, '%');
             s.set(6, 0, '%');
             s.cursorShown = false;
         },
         anyBytes},
        {"a cell that leaves the cursor at column 37", [](Screen& s) { s.set(6, 36, '&'); }, anyBytes},
        // Six columns back: CSI 6D (4) rather than CSI 32G (5), and the glyph.
        {"a cell six columns back in the cursor's row", [](Screen& s) { s.set(6, 31, '*'); }, 4 + 1},
        // One row up to column 32 by CSI A (3), the three unchanged cells to
        // column 35 rewritten (3) rather than passed by CSI 3C (4), and the
        // glyph.
        {"a cell a row up and three columns on", [](Screen& s) { s.set(5, 35, '+'); }, 3 + 3 + 1},
    };

    Terminal terminal(GetParam());
    Screen screen;
    for (std::size_t cell = 0; cell < screenRows * screenColumns; ++cell) {
        screen.cells[cell * 2] = static_cast<std::uint8_t>('a' + cell % 26);
        screen.cells[cell * 2 + 1] = 0x07;
    }
    terminal.draw(screen.cells, false, 0, 0);
    for (const Refresh& refresh : refreshes) {
        refresh.change(screen);
        const std::string bytes = terminal.draw(screen.cells, screen.cursorShown, screen.cursorRow, screen.cursorColumn);
        EXPECT_LE(bytes.size(), refresh.mostBytes) << refresh.what << ": " << bytes;
        EXPECT_EQ(terminal.differences(screen.cells, screen.cursorShown, screen.cursorRow, screen.cursorColumn), "")
            << refresh.what;
    }
}

// With the video buffer's marks the renderer looks at the marked cells
// alone: a marked cell that changed is drawn, one written with the bytes it
// held sends nothing, and nothing marked sends nothing (a cell changed
// unmarked stays as it was, which no write of the game leaves); a frame
// without marks looks at every cell again.
TEST_P(TerminalRenderer, LooksAtTheMarkedCellsAlone) {
    Terminal terminal(GetParam());
    VideoBuffer cells{};
    for (std::size_t cell = 0; cell < screenRows * screenColumns; ++cell) {
        cells[cell * 2] = static_cast<std::uint8_t>('a' + cell % 26);
        cells[cell * 2 + 1] = 0x07;
    }
    const auto at = [](int row, int column) { return static_cast<std::size_t>(row * screenColumns + column); };
    const auto set = [&](int row, int column, std::uint8_t code, std::uint8_t attribute) {
        cells[at(row, column) * 2] = code;
        cells[at(row, column) * 2 + 1] = attribute;
    };
    terminal.draw(cells, false, 0, 0);

    machine::VideoChanges marks;
    set(13, 14, '7', 0x70);
    mark(marks, at(13, 14));
    set(2, 30, 'Z', 0x07);  // not marked
    const std::string drawn = terminal.draw(cells, false, 0, 0, &marks);
    EXPECT_NE(drawn.find('7'), std::string::npos) << drawn;
    VideoBuffer shown = cells;
    shown[at(2, 30) * 2] = static_cast<std::uint8_t>('a' + at(2, 30) % 26);
    EXPECT_EQ(terminal.differences(shown, false, 0, 0), "") << "the marked cell drawn, the unmarked one left";

    marks = {};
    mark(marks, at(13, 14));
    mark(marks, at(20, 5));
    EXPECT_EQ(terminal.draw(cells, false, 0, 0, &marks), "") << "marked cells holding the bytes they held";
    marks = {};
    EXPECT_EQ(terminal.draw(cells, false, 0, 0, &marks), "") << "nothing marked";

    terminal.draw(cells, false, 0, 0);
    EXPECT_EQ(terminal.differences(cells, false, 0, 0), "") << "every cell looked at without marks";
}

// The places a correct key changes (the gauge's reverse cell beside the lap
// time, the reverse hit counter, the typed character and its blinking marker)
// are drawn in the order that costs least: from the lap time to the gauge
// and the counter in reverse, then the character, 33 bytes in UTF-8 on an
// ANSI terminal; row by row it would be 44 (two more changes of look).
TEST_P(TerminalRenderer, DrawsTheChangedPlacesInTheCheapestOrder) {
    Terminal terminal(GetParam());
    VideoBuffer cells{};
    for (std::size_t cell = 0; cell < screenRows * screenColumns; ++cell) {
        cells[cell * 2] = ' ';
        cells[cell * 2 + 1] = 0x07;
    }
    const auto set = [&](int row, int column, std::uint8_t code, std::uint8_t attribute) {
        cells[static_cast<std::size_t>(row * screenColumns + column) * 2] = code;
        cells[static_cast<std::size_t>(row * screenColumns + column) * 2 + 1] = attribute;
    };
    terminal.draw(cells, false, 0, 0);
    set(13, 14, '7', 0x07);  // the lap time: the cursor is left after it, the pen normal
    terminal.draw(cells, false, 0, 0);
    set(13, 18, 'G', 0x70);
    set(0, 24, '5', 0x70);
    set(9, 5, 'T', 0x07);
    set(9, 6, 0xDC, 0x87);
    const std::string bytes = terminal.draw(cells, false, 0, 0);
    EXPECT_EQ(terminal.differences(cells, false, 0, 0), "");
    const RendererCase& c = GetParam();
    if (c.utf8 && (c.term == "xterm-256color" || c.term == "klackk-unknown-terminal" || c.term == "")) {
        EXPECT_LE(bytes.size(), 33u) << bytes;
    } else {
        EXPECT_LT(bytes.size(), 44u) << bytes;
    }
}

// A terminal whose entry asks for a delay after each cursor address that
// its flow control does not make up for ($<5/>, mandatory): the delay
// follows every address as pad characters, counted at the output's speed (a
// terminal's at 9600 baud here), never dropped nor sent as text. The delay
// after clearing, which flow control makes up for, is left out.
TEST(TerminalCodes, AMandatoryDelayFollowsEachAddressAsPadCharacters) {
    std::string folder = (std::filesystem::temp_directory_path() / "klackk-terminfo-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::ofstream(folder + "/slow.src") << "klackk-slow|a terminal that needs a pause after each cursor address,\n"
                                           "\tam, xenl, xon, cols#80, lines#24,\n"
                                           "\tclear=\\E[H\\E[J$<50>, cup=\\E[%i%p1%d;%p2%dH$<5/>, sgr0=\\E[m, rev=\\E[7m,\n";
    ASSERT_EQ(std::system(("tic -o " + folder + " " + folder + "/slow.src").c_str()), 0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    cfsetospeed(&modes, B9600);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    // The codes are read for the standard output: the terminal's for a moment.
    std::fflush(stdout);
    const int output = dup(STDOUT_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERMINFO", folder.c_str(), 1);
    const TerminalCodes codes = terminal::terminalCodesFor("klackk-slow", true);
    unsetenv("TERMINFO");
    dup2(output, STDOUT_FILENO);
    close(output);
    close(slave);
    close(master);
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(codes.cursorAddress);
    std::string sent;
    codes.cursorAddress(sent, 4, 9);
    ASSERT_TRUE(sent.starts_with("\x1b[5;10H")) << sent;
    const std::string padding = sent.substr(7);
    // 5 ms at 960 characters a second (ten bits each), rounded up.
    EXPECT_EQ(padding, std::string(5, '\0')) << "the delay as pad characters: " << padding.size() << " bytes";
    EXPECT_EQ(codes.clearScreen, "\x1b[H\x1b[J");
}

// The terminal types players have, each as its terminfo entry describes it
// (padding marks, an sgr0 of its own, no blinking, no alternate screen),
// drawn into the one emulator: every entry below speaks the ANSI sequences
// the renderer sends. A few in a locale without UTF-8 as well.
INSTANTIATE_TEST_SUITE_P(
    TermsAndLocales, TerminalRenderer,
    ::testing::Values(RendererCase{.term = "xterm", .utf8 = true}, RendererCase{.term = "xterm-256color", .utf8 = true},
                      RendererCase{.term = "xterm-256color", .utf8 = false}, RendererCase{.term = "screen", .utf8 = true},
                      RendererCase{.term = "screen-256color", .utf8 = true},
                      RendererCase{.term = "screen-256color", .utf8 = false},
                      RendererCase{.term = "tmux-256color", .utf8 = true}, RendererCase{.term = "linux", .utf8 = true},
                      RendererCase{.term = "linux", .utf8 = false},
                      RendererCase{.term = "vt100", .utf8 = true, .hidesCursor = false},
                      RendererCase{.term = "vt100", .utf8 = false, .hidesCursor = false},
                      RendererCase{.term = "vt102", .utf8 = true, .hidesCursor = false},
                      RendererCase{.term = "vt220", .utf8 = true}, RendererCase{.term = "vt220", .utf8 = false},
                      RendererCase{.term = "ansi", .utf8 = true, .hidesCursor = false, .lastCellScrolls = true},
                      RendererCase{.term = "ansi", .utf8 = false, .hidesCursor = false, .lastCellScrolls = true},
                      RendererCase{.term = "rxvt-unicode", .utf8 = true}, RendererCase{.term = "putty", .utf8 = true},
                      RendererCase{.term = "konsole", .utf8 = true}, RendererCase{.term = "gnome", .utf8 = true, .blinks = false},
                      RendererCase{.term = "st", .utf8 = true}, RendererCase{.term = "alacritty", .utf8 = true},
                      RendererCase{.term = "kitty", .utf8 = true, .blinks = false},
                      RendererCase{.term = "klackk-unknown-terminal", .utf8 = true},
                      RendererCase{.term = "klackk-unknown-terminal", .utf8 = false},
                      RendererCase{.term = "", .utf8 = true, .blinks = false}),
    caseName);

}  // namespace
}  // namespace klackk::testing
