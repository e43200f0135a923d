// What the server implementation's files share: the connection to the page
// (the program's standard input and output, which the server turns into a
// WebSocket), the screen sent over it, and the keys that come in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/server/protocol.h"

namespace klackk::server {

// ---- page_link.cpp: the connection

void openPageLink();
// An errand reads no page: its standard input is the errand's text, if any.
void readNoPage();
// Sends whole lines to the page, after those queued, in one write. A page
// that takes nothing for a long while counts as gone; once it is gone
// nothing more is sent.
void sendToPage(std::string_view lines);
// Keeps whole lines to go with the next send, at the latest before the
// program next sleeps: what happens in one pass of the game reaches the
// server in one write, which wakes it once.
void queueForPage(std::string_view lines);
// Standard input while the page is there; else -1.
int pageInputFd();
// The page went away, refused what it was sent, or sent more than keys:
// the program is to hang up.
void notePageGone(std::string_view why);
bool pageGone();
// The player's status line, sent with the next send when it differs from the
// one sent last: of the changes within one pass of the game, the last.
void setStatusLine(std::string_view line);

// ---- host_services.cpp: the options the program was started with, and what
// it tells its server beside the page

// The program's options; an unknown one ends it (status 2).
void readOptions(int argc, char** argv);
bool runsAnErrand();
// Started to tell the PC's facts and end (--facts), for a class's server.
bool tellsItsFactsAlone();

// ---- screen.cpp: the cells and the cursor on the page

void setDisplayTaken(bool taken);
// Sends the cells changed since they were last sent, and the cursor, with
// the lines queued meanwhile.
void presentScreen();

// ---- page_input.cpp: the messages from the page

// Under a class's server the program also takes that server's own lines.
void takeClassLines();

// Reads what the page has sent; `readable` when a wait has just found it so.
void readPage(std::int64_t nowUs, bool readable);
// Sends the page one of the game's files (the report or the export) as it is now.
void sendGameFile(const std::string& name);

// ---- race.cpp: the class's races

void takeRace(const RaceLine& race);

}  // namespace klackk::server
