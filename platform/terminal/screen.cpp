#include "platform/terminal/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/terminal/frame_drawing.h"
#include "platform/terminal/output.h"
#include "platform/terminal/terminfo.h"

namespace klackk::terminal {
namespace {

int screenOutputFd = -1;
TerminalCodes codes;
RendererState rendered;
std::string restoreText;
std::string pending;  // the bytes of one refresh
int windowRows = screenRows;
int windowColumns = screenColumns;
// The hardware cursor as the last frame presented took it.
struct CursorPresented {
    bool shown = false;
    int row = -1;
    int column = -1;
    bool operator==(const CursorPresented&) const = default;
};
CursorPresented cursorPresented;

// The refresh written whole, however slowly the terminal takes it. A terminal
// gone away (the hang-up is seen on input) may have taken only part: what it
// shows is unknown, and the next refresh draws everything.
void send() {
    if (writeAll(screenOutputFd, pending) != 0) forgetTerminal(rendered);
    pending.clear();
}

void readWindowSize() {
    winsize size{};
    if (ioctl(screenOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        windowRows = size.ws_row;
        windowColumns = size.ws_col;
    }
}

}  // namespace

void openScreen(int outputFd, bool utf8Output) {
    screenOutputFd = outputFd;
    codes = terminalCodesFor(nullptr, utf8Output);
    restoreText = codes.resetLook + codes.showCursor + codes.leaveScreen;
    rendered = RendererState{};
    forgetTerminal(rendered);
    windowRows = screenRows;
    windowColumns = screenColumns;
    readWindowSize();
    pending.reserve(1 << 16);
    pending = codes.enterScreen;
    send();
}

void closeScreen() {
    if (screenOutputFd < 0) return;
    // On a terminal without an alternate screen the shell goes on below the game's.
    if (codes.leaveScreen.empty()) {
        const int lastRow = (windowRows < screenRows ? windowRows : screenRows) - 1;
        if (codes.cursorAddress) {
            codes.cursorAddress(pending, lastRow, 0);
        } else {
            pending += "\x1b[" + std::to_string(lastRow + 1) + "H";
        }
        pending += "\r\n";
    }
    pending += restoreText;
    send();
    screenOutputFd = -1;
}

void abandonScreen() {
    pending.clear();
    screenOutputFd = -1;
}

const char* screenRestoreText() { return restoreText.c_str(); }

void presentScreen() {
    if (screenOutputFd < 0) return;
    const machine::VideoChanges& changes = machine::videoChanges();
    const CursorPresented cursor{machine::cursorShown(), biosCursorRow(), biosCursorColumn()};
    // Most presents come with nothing written since the last one, which
    // the terminal shows as it is.
    if (changes.rows == 0 && cursor == cursorPresented && rendered.valid) return;
    const Frame frame{.cells = videoBuffer(),
                      .cursorShown = cursor.shown,
                      .cursorRow = cursor.row,
                      .cursorColumn = cursor.column,
                      .rows = windowRows,
                      .columns = windowColumns,
                      .changes = &changes};
    renderFrame(rendered, frame, codes, pending);
    machine::forgetVideoChanges();
    cursorPresented = cursor;
    if (!pending.empty()) send();
}

void resizeScreen() {
    if (screenOutputFd < 0) return;
    readWindowSize();
    forgetTerminal(rendered);
    presentScreen();
}

}  // namespace klackk::terminal
