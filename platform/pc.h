// The PC the game runs on: the few BIOS, DOS and hardware services the game
// calls, whichever implementation (a real terminal or the simulated PC of the
// tests) is linked beneath them. The game never asks which one it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pc_facts.h"

namespace klackk {

// ---- Video: BIOS INT 10h and the text buffer at segment B000h ----------------

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;
inline constexpr std::size_t videoBufferBytes = screenColumns * screenRows * 2;

// The visible page: character then attribute for each cell, row by row.
// The display shows what it holds.
using VideoBuffer = std::array<std::uint8_t, videoBufferBytes>;
const VideoBuffer& videoBuffer();

// A direct write of one cell (0 to 1999, row by row): its character and
// attribute. The display is told of the cells whose bytes it changes, and of
// no others.
void storeCell(std::size_t cell, std::uint8_t character, std::uint8_t attribute);
// The same for a run of cells from `firstCell` on, one for each character,
// all with the attribute; the run stops at the last cell.
void storeCells(std::size_t firstCell, std::string_view characters, std::uint8_t attribute);

inline constexpr std::uint8_t monochromeTextMode = 7;

std::uint8_t biosGetVideoMode();
// Mode 7 takes the display over (80 x 25 monochrome text, every cell a blank
// with attribute 07h, cursor home with its default shape); any other mode
// gives the display back as it was found.
void biosSetVideoMode(std::uint8_t mode);

struct CursorShape {
    std::uint8_t startLine = 0;  // bit 5 set: the cursor is not shown
    std::uint8_t endLine = 0;
};
// The cursor's shape when mode 7 is set: the 14-line cell's lines 11 and 12.
inline constexpr CursorShape monochromeCursorShape{0x0B, 0x0C};
CursorShape biosGetCursorShape();
void biosSetCursorShape(CursorShape shape);

// Page 0; 0-based row and column, not range-checked.
void biosSetCursorPosition(int row, int column);
int biosCursorRow();
int biosCursorColumn();

// ---- DOS standard output and input --------------------------------------------

// INT 21h function 40h on handle 1. On the display: each character at the
// hardware cursor, which advances, the cells keeping their attributes;
// carriage return to column 1, line feed one row down. Before the display is
// taken over the bytes go to the program's real standard output. A failed
// write ends the program with its runtime error; a Ctrl-C waiting in the
// keyboard buffer is a keyboard break.
void dosWriteStdout(std::string_view bytes);

// The system's line input on standard input: printable characters echoed at
// the hardware cursor, Backspace erases, Enter ends; at most maxChars kept.
// Ctrl-C is a keyboard break.
std::size_t dosReadLine(char* into, std::size_t maxChars);

// Whether the line input takes a key of this character code: a character,
// Enter, Backspace or Ctrl-C. The keys without a character code (0) and the
// other control codes are no part of a line and are dropped.
constexpr bool lineInputTakes(std::uint8_t ascii) {
    return ascii == 0x03 || ascii == 0x08 || ascii == 0x0D || (ascii >= 0x20 && ascii != 0x7F);
}

// ---- What a wait for keys answers to --------------------------------------------

// A face whose keyboard has keys of its own besides the PC's (a page in a
// browser: F5 reloads, Tab moves the focus) leaves it the keys that the
// program's present wait passes over; on the PC the program reads and
// drops them.
enum class KeyWait : std::uint8_t {
    anyKey,  // a game, a "press a key" wait: every key the PC has
    line,    // the line input: the keys lineInputTakes
    answer,  // a question that any character key answers: codes from 27 up
    yesNo,   // Y or N, in either case
    escape,  // Escape alone (a melody that it cuts short)
};
inline constexpr int keyWaitKinds = 5;

// Whether the wait answers to a key of this character code (0 for a key
// without one: a question that reads characters takes its scan code for a
// character, but its player pressed no character key).
constexpr bool keyWaitTakes(KeyWait wait, std::uint8_t ascii) {
    switch (wait) {
    case KeyWait::anyKey: return true;
    case KeyWait::line: return lineInputTakes(ascii);
    case KeyWait::answer: return ascii >= 0x1B;
    case KeyWait::yesNo: return ascii == 'Y' || ascii == 'y' || ascii == 'N' || ascii == 'n';
    case KeyWait::escape: return ascii == 0x1B;
    }
    return true;
}

// The wait for keys that a scope of the program is, told to the face while
// it lasts; the wait around it comes back at its end.
class KeysAwaited {
public:
    explicit KeysAwaited(KeyWait wait);
    ~KeysAwaited();
    KeysAwaited(const KeysAwaited&) = delete;
    KeysAwaited& operator=(const KeysAwaited&) = delete;

private:
    KeyWait outer;
};

// ---- Keyboard: INT 21h functions 06h and 0Ch ----------------------------------

// The keys the BIOS keyboard buffer holds: its ring has 16 slots, one of
// which always stays free. Keys typed while it is full are dropped.
inline constexpr std::size_t keyboardBufferKeys = 15;

// The next key code without echo, or 0 when none is waiting; a key without a
// character code gives 0, then its scan code on the next call. Never waits;
// Ctrl-C is the ordinary code 3.
std::uint8_t dosPollKey();
// Empties the type-ahead buffer.
void dosFlushKeys();
// Empties the type-ahead buffer, then waits for one key and echoes it at the
// hardware cursor; Ctrl-C is a keyboard break.
std::uint8_t dosFlushAndReadKey();

// ---- Clocks: BIOS INT 1Ah function 00h, DOS functions 2Ah and 2Ch -------------

// Timer ticks since midnight, one every 65536 counts of the PIT's clock
// (pitHz, platform/pc_facts.h).
std::uint32_t biosTickCount();

struct DosTime {
    std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
DosTime dosGetTime();

struct DosDate {
    std::uint16_t year = 1980;
    std::uint8_t month = 1, day = 1;
};
DosDate dosGetDate();

// ---- Speaker: PIT ports 42h and 43h, system control port 61h -----------------

inline constexpr std::uint16_t pitControlPort = 0x43;
inline constexpr std::uint16_t pitChannel2Port = 0x42;
inline constexpr std::uint16_t systemControlPort = 0x61;

void portOut(std::uint16_t port, std::uint8_t value);
std::uint8_t portIn(std::uint16_t port);

// ---- Heap and process ----------------------------------------------------------

// Whether the heap can supply this many bytes now.
bool heapCanSupply(std::size_t bytes);

// The words of the command tail: the program's arguments joined by blanks.
std::string_view dosCommandTail();

// Ends the process with this exit status (INT 21h function 4Ch).
[[noreturn]] void dosExit(int status);

// A keyboard break noticed by the system: the process ends with status 255.
[[noreturn]] void keyboardBreak();

// Thrown out of a service when the process has been told to hang up or
// terminate; the game gets one chance to put its files right, then calls
// endBySignal, with a message when it could not.
struct TerminationSignal {
    int signalNumber;
};
[[noreturn]] void endBySignal(int signalNumber, std::string_view message = {});

// The game's files by what they are, as the game names them, for a face of
// the PC that keeps them or offers them to its player (a page's storage, its
// downloads and uploads).
struct GameFiles {
    std::string_view memberFile;  // written only under the lock the game takes on it
    std::string_view report;
    std::string_view exportText;
    std::string_view importName;  // the name to sign in with to import the export text
    std::size_t largestExportBytes = 0;  // no member file gives a longer export text
};

// Starts the PC with the program's arguments and the game's files, whichever
// implementation is linked: the machine as at power-on, in video mode 3.
void startPc(int argc, char** argv, const GameFiles& files);

}  // namespace klackk
