// The text screen on the page: the cells that changed since they were last
// sent, and the cursor, in one message.
#include <algorithm>
#include <array>
#include <span>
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
    if (!taken) {
        sendToPage({});
        return;
    }
    const CursorState cursor{biosCursorRow(), biosCursorColumn(), machine::cursorShown()};
    // Only the cells that writes marked since the last look can differ from
    // the page's copy; the first look, from the page's zeros, takes them all.
    // The marks wait while the display is not taken.
    const machine::VideoChanges changes = machine::takeVideoChanges();
    std::array<CellSpan, screenRows> spans{};
    std::size_t spanCount = 0;
    if (!anyPresented) {
        spans[spanCount++] = {0, std::size_t{screenRows} * screenColumns};
    } else {
        for (int row = 0; row < screenRows; ++row) {
            if (!changes.rowMarked(row)) continue;
            const std::size_t rowStart = std::size_t(row) * screenColumns;
            spans[spanCount++] = {rowStart + changes.firstColumn[row], rowStart + changes.endColumn[row]};
        }
    }
    const VideoBuffer& cells = videoBuffer();
    message.clear();
    const bool differed = appendPresent(message, presented, cells, cursor, std::span(spans.data(), spanCount));
    if (anyPresented && !differed && cursor == presentedCursor) {
        sendToPage({});
        return;
    }
    for (std::size_t i = 0; i < spanCount; ++i)
        std::copy(cells.begin() + 2 * spans[i].first, cells.begin() + 2 * spans[i].end, presented.begin() + 2 * spans[i].first);
    presentedCursor = cursor;
    anyPresented = true;
    sendToPage(message);
}

}  // namespace klackk::server
