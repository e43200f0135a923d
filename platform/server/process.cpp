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
#include "platform/common/page_facts.h"
#include "platform/machine.h"

namespace klackk {
namespace server {
namespace {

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

// The options are the server's (host_services.cpp); the game's command line
// is empty, since a page has none.
void start(int argc, char** argv) {
    common::startClock();
    common::catchTerminationSignals();
    server::openPageLink();
    server::readOptions(argc, argv);
    if (server::runsAnErrand()) {
        server::readNoPage();
        return;
    }
    // The page keeps none of the files: the directory is the server's, not the page's.
    server::message.clear();
    server::appendFacts(server::message, common::pageFacts("", machine::gameFiles()));
    if (server::tellsItsFactsAlone()) {
        server::readNoPage();
        server::appendEnd(server::message, 0, 0, {});
        server::sendToPage(server::message);
        _exit(0);
    }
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

// The page leaves the browser the keys the wait passes over.
void keysAwaited(KeyWait wait) {
    server::message.clear();
    server::appendKeysAwaited(server::message, wait);
    server::sendToPage(server::message);
}

// Stamped with the moment the PC made it, so that the page plays the notes
// at their own spacing however the network spaces the messages; sent with
// the screen that the same pass changes (a key's click with its letter).
void speakerChanged(std::uint16_t divisor, bool on) {
    const std::int64_t timerCount = now().tickMicrosecondsOfDay * pitHz / microsecondsPerSecond;
    server::message.clear();
    server::appendSpeaker(server::message, timerCount, divisor, on);
    server::queueForPage(server::message);
}

// The page's audio starts at a key, by itself.
void speakerTouched() {}

bool heapCanSupply(std::size_t) { return true; }

// The page gives the program no arguments.
std::string_view commandTail() { return {}; }

// The page keeps the report and the export as the program leaves them, for
// its downloads once the program is gone; an errand has no page.
void terminate(int status, std::string_view text) {
    if (!server::runsAnErrand()) {
        server::sendGameFile(std::string(machine::gameFiles().report));
        server::sendGameFile(std::string(machine::gameFiles().exportText));
    }
    server::sendEnd(status, 0, text);
    _exit(status);
}

void terminateBySignal(int signalNumber, std::string_view text) {
    server::sendEnd(128 + signalNumber, signalNumber, text);
    common::dieBySignal(signalNumber);
}

}  // namespace backend
}  // namespace klackk
