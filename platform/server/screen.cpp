// The text screen on the page: the cells that changed since they were last
// sent, and the cursor, in one message.
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/server/page_link.h"
#include "platform/server/protocol.h"

namespace klackk::server {
namespace {

// The page's copy of the cells, which it starts with all zero.
VideoBuffer presented{};
CursorState presentedCursor;
bool taken = false;
bool anyPresented = false;
std::string message;

}  // namespace

void setDisplayTaken(bool displayTaken) {
    taken = displayTaken;
    message.clear();
    appendDisplayTaken(message, taken);
    sendToPage(message);
    presentScreen();
}

void presentScreen() {
    const CursorState cursor{biosCursorRow(), biosCursorColumn(), machine::cursorShown()};
    // The cells are compared with the page's copy only when writes marked
    // some since the last look; the marks wait while the display is not taken.
    const bool marked = taken && machine::takeVideoChanges().rows != 0;
    const VideoBuffer& cells = videoBuffer();
    if (!taken || (anyPresented && (!marked || cells == presented) && cursor == presentedCursor)) {
        sendToPage({});
        return;
    }
    message.clear();
    appendPresent(message, presented, cells, cursor);
    presented = cells;
    presentedCursor = cursor;
    anyPresented = true;
    sendToPage(message);
}

}  // namespace klackk::server
