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
    const VideoBuffer& cells = videoBuffer();
    const CursorState cursor{biosCursorRow(), biosCursorColumn(), machine::cursorShown()};
    if (!taken || (anyPresented && cells == presented && cursor == presentedCursor)) {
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
