// The monochrome text screen on the terminal: the cells of the video buffer
// drawn through ncursesw, only the ones that changed since they were last sent.
#include <sys/ioctl.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/session.h"

namespace klackk::terminal {
namespace {

// Every screen of the game lies within this corner of the 80 x 25 screen.
constexpr int gameColumns = 40;
constexpr int gameRows = 15;
constexpr const char* enlargeNotice = "Please make the window at least 40 x 15 to play.";

SCREEN* screen = nullptr;
// ncurses writes into a pipe, and what a refresh wrote goes to the terminal
// in one write: ncurses sends a write for each cursor movement, and each
// would cost the terminal (and this program) a wake-up. The pipe is made
// large enough for the biggest refresh, a whole screen.
FILE* outputStream = nullptr;
FILE* inputStream = nullptr;
int pipeReadFd = -1;
int screenOutputFd = -1;
constexpr int pipeBytes = 1 << 20;
bool utf8Glyphs = true;

VideoBuffer presented{};
bool presentedValid = false;
bool noticeShown = false;
int cursorVisibility = -1;  // as last sent: 0 hidden, 1 shown, -1 unknown
int cursorRow = -1;
int cursorColumn = -1;
std::string restoreText;

struct CellLook {
    bool invisible;
    attr_t attributes;
};

// The monochrome adapter: black on black shows nothing, black on white is
// reverse video, blue on black is underlined, bit 3 bright, bit 7 blinking.
CellLook monochromeLook(std::uint8_t attribute) {
    const int foreground = attribute & 0x07;
    const int background = attribute >> 4 & 0x07;
    if (foreground == 0 && background == 0) return {true, A_NORMAL};
    attr_t look = A_NORMAL;
    if (background == 7 && foreground == 0) {
        look |= A_REVERSE;
    } else if (foreground == 1 && background == 0) {
        look |= A_UNDERLINE;
    }
    if (attribute & 0x08) look |= A_BOLD;
    if (attribute & 0x80) look |= A_BLINK;
    return {false, look};
}

void drawCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const CellLook look = monochromeLook(attribute);
    if (look.invisible) character = ' ';
    if (utf8Glyphs) {
        const wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(character)), L'\0'};
        cchar_t cell;
        setcchar(&cell, glyph, look.attributes, 0, nullptr);
        mvadd_wch(row, column, &cell);
    } else {
        mvaddch(row, column, static_cast<chtype>(static_cast<unsigned char>(cp437ToAscii(character))) | look.attributes);
    }
}

bool writeToTerminal(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(screenOutputFd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // a terminal gone away; the hang-up is seen on input
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void sendToTerminal() {
    if (pipeReadFd < 0) return;
    std::fflush(outputStream);
    std::array<char, 1 << 16> bytes;
    for (;;) {
        const ssize_t count = read(pipeReadFd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || !writeToTerminal(bytes.data(), static_cast<std::size_t>(count))) break;
        if (static_cast<std::size_t>(count) < bytes.size()) break;
    }
}

std::string capability(const char* name, const char* fallback) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return fallback;
    return value;
}

bool showNotice() {
    if (noticeShown) return false;
    erase();
    mvaddnstr(0, 0, enlargeNotice, COLS);
    curs_set(0);
    cursorVisibility = 0;
    noticeShown = true;
    presentedValid = false;
    return true;
}

// The terminal's last cell holds a blank that may not be cleared with the
// "clear to end of screen" of the terminal: an invisible one. ncurses looks
// at that cell to decide whether to scan every blank row at the bottom of the
// screen for a chance to clear them at once, and the game's screens, blank
// below row 15, would have it scan ten rows and more at every refresh.
void markBottomRightCorner(const VideoBuffer& cells) {
    const int row = LINES - 1;
    const int column = COLS - 1;
    if (row < screenRows && column < screenColumns) {
        // Only where the game shows a plain blank; a cell it writes later is
        // drawn over the mark.
        const std::size_t at = static_cast<std::size_t>(row * screenColumns + column) * 2;
        if ((cells[at] != 0x00 && cells[at] != ' ') || cells[at + 1] != 0x07) return;
    }
    cchar_t invisible;
    const wchar_t space[2] = {L' ', L'\0'};
    setcchar(&invisible, space, A_INVIS, 0, nullptr);
    mvadd_wch(row, column, &invisible);
}

}  // namespace

bool openScreen(int inputFd, int outputFd, bool utf8Output) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) == 0) {
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        fcntl(ends[1], F_SETPIPE_SZ, pipeBytes);
        pipeReadFd = ends[0];
        outputStream = fdopen(ends[1], "w");
    }
    inputStream = fdopen(dup(inputFd), "r");
    if (outputStream == nullptr || inputStream == nullptr) {
        if (outputStream == nullptr && ends[1] >= 0) close(ends[1]);
        closeScreen();
        return false;
    }
    setvbuf(outputStream, nullptr, _IOFBF, 1 << 16);
    screenOutputFd = outputFd;
    // In raw mode no key stops the program, and ncurses, finding the stop
    // signal taken, leaves it alone instead of switching it at every refresh.
    signal(SIGTSTP, SIG_IGN);
    screen = newterm(nullptr, outputStream, inputStream);
    // A terminal type the system does not know still takes the plainest one.
    if (screen == nullptr) screen = newterm("vt100", outputStream, inputStream);
    if (screen == nullptr) {
        closeScreen();
        return false;
    }
    set_term(screen);
    utf8Glyphs = utf8Output;
    // The terminal's modes are set by the program itself (ncurses sees only
    // the memory file) and match what ncurses is told here: keys are read
    // and decoded by the program, output goes out untranslated.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    restoreText = capability("sgr0", "\x1b[0m") + capability("cnorm", "\x1b[?25h") + capability("rmcup", "");
    presentedValid = false;
    noticeShown = false;
    cursorVisibility = -1;
    cursorRow = cursorColumn = -1;
    winsize size{};
    if (ioctl(screenOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    sendToTerminal();
    return true;
}

void closeScreen() {
    if (screen != nullptr) {
        endwin();
        sendToTerminal();
        delscreen(screen);
        screen = nullptr;
        signal(SIGTSTP, SIG_DFL);
    }
    if (outputStream != nullptr) std::fclose(outputStream);
    if (inputStream != nullptr) std::fclose(inputStream);
    if (pipeReadFd >= 0) close(pipeReadFd);
    outputStream = inputStream = nullptr;
    pipeReadFd = -1;
    screenOutputFd = -1;
}

const char* screenRestoreText() { return restoreText.c_str(); }

void presentScreen() {
    if (screen == nullptr) return;
    if (COLS < gameColumns || LINES < gameRows) {
        if (showNotice()) refresh();
        sendToTerminal();
        return;
    }
    if (noticeShown) {
        erase();
        noticeShown = false;
        presentedValid = false;
    }
    const VideoBuffer& cells = videoBuffer();
    const int rows = std::min(LINES, screenRows);
    const int columns = std::min(COLS, screenColumns);
    bool changed = false;
    if (!presentedValid || cells != presented) {
        constexpr std::size_t rowBytes = screenColumns * 2;
        for (int row = 0; row < rows; ++row) {
            const std::size_t first = static_cast<std::size_t>(row) * rowBytes;
            // Most refreshes change a cell or two of one row: pass the others whole.
            if (presentedValid && std::memcmp(&cells[first], &presented[first], rowBytes) == 0) continue;
            for (int column = 0; column < columns; ++column) {
                const std::size_t at = first + static_cast<std::size_t>(column) * 2;
                if (presentedValid && cells[at] == presented[at] && cells[at + 1] == presented[at + 1]) continue;
                drawCell(row, column, cells[at], cells[at + 1]);
                changed = true;
            }
        }
        if (!presentedValid) markBottomRightCorner(cells);
        presented = cells;
        presentedValid = true;
    }
    const int row = biosCursorRow();
    const int column = biosCursorColumn();
    const int visibility = machine::cursorShown() && row >= 0 && row < rows && column >= 0 && column < columns ? 1 : 0;
    if (visibility != cursorVisibility) {
        curs_set(visibility);
        cursorVisibility = visibility;
        changed = true;
    }
    if (visibility == 1 && (row != cursorRow || column != cursorColumn)) {
        cursorRow = row;
        cursorColumn = column;
        changed = true;
    }
    if (!changed) return;
    if (visibility == 1) move(cursorRow, cursorColumn);
    refresh();
    sendToTerminal();
}

void resizeScreen() {
    if (screen == nullptr) return;
    winsize size{};
    if (ioctl(screenOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    clear();
    presentedValid = false;
    noticeShown = false;
    cursorVisibility = -1;
    presentScreen();
}

}  // namespace klackk::terminal
