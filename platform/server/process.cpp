// The program's process on the server, one for each page: its start, the
// display and standard output sent to the page, the speaker's changes
// stamped with the PC's clock, and every way out, told to the page.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/common/termination_signals.h"
#include "platform/pc.h"
#include "platform/server/page_link.h"
#include "platform/server/protocol.h"
#include "platform/common/pc_clock.h"
#include "platform/common/code_page_437.h"

namespace klackk {
namespace server {
namespace {

constexpr std::int64_t pitHz = 1'193'182;

std::string message;

void sendEnd(int status, int signalNumber, std::string_view text) {
    presentScreen();
    message.clear();
    appendEnd(message, status, signalNumber, text);
    sendToPage(message);
}

}  // namespace
}  // namespace server

namespace backend {

// The program takes no arguments here: a page has no command line.
void start(int, char**) {
    common::startClock();
    common::catchTerminationSignals();
    server::openPageLink();
    std::array<char32_t, 256> glyphs{};
    for (int code = 0; code < 256; ++code)
        glyphs[static_cast<std::size_t>(code)] = common::cp437ToUnicode(static_cast<std::uint8_t>(code));
    server::message.clear();
    server::appendGlyphs(server::message, glyphs);
    server::sendToPage(server::message);
}

void displayTaken(bool taken) { server::setDisplayTaken(taken); }

int writeRawStdout(std::string_view bytes) {
    server::message.clear();
    server::appendStdout(server::message, bytes);
    server::sendToPage(server::message);
    return 0;
}

int stdoutWritten(std::string_view) { return 0; }

// Stamped with the moment the PC made it, so that the page plays the notes
// at their own spacing however the network spaces the messages.
void speakerChanged(std::uint16_t divisor, bool on) {
    const std::int64_t timerCount = now().microsecondsOfDay * server::pitHz / 1'000'000;
    server::message.clear();
    server::appendSpeaker(server::message, timerCount, divisor, on);
    server::sendToPage(server::message);
}

// The page's audio starts at a key, by itself.
void speakerTouched() {}

bool heapCanSupply(std::size_t) { return true; }

// The page gives the program no arguments.
std::string_view commandTail() { return {}; }

void terminate(int status, std::string_view text) {
    server::sendEnd(status, 0, text);
    _exit(status);
}

void terminateBySignal(int signalNumber) {
    server::sendEnd(128 + signalNumber, signalNumber, {});
    common::dieBySignal(signalNumber);
}

}  // namespace backend
}  // namespace klackk
