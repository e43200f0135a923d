// What the program on the server and its page say to each other: text lines,
// the program's in plain ASCII. The class server (klackk-class) carries each
// of the page's WebSocket messages as one line, and the lines a program
// writes at once as one message, a line end between two lines.
//
// From the program:
//   h <JSON>                         what the PC is, once at start: its screen and the
//                                    game's files (platform/common/page_facts.h)
//   d 1 | d 0                        the display taken over, or given back
//   l <wait>                         the program's wait for keys is now this one
//                                    (klackk::KeyWait: 0 any key, 1 the line
//                                    input, 2 a character, 3 Y or N, 4 Escape)
//   o <hex bytes>                    standard output while the display is not taken
//   p <row> <column> <shown> [<cell>:<hex of character and attribute pairs>]...
//                                    the cursor and the runs of cells that changed
//   s <count> <divisor> <on>         a speaker change at that moment of the PC's
//                                    clock: its timer counts since midnight,
//                                    pitHz a second, 65536 to a tick
//                                    (platform/pc_facts.h)
//   f <name> <hex bytes> | f <name> - | f <name> +
//                                    a file asked for: its bytes, none, or too long
//   e <status> <signal> <hex bytes>  the end: the exit status, the signal that ended
//                                    the program (0 for none) and its last message
//
// From the class server itself, never from a program:
//   n <text>                         a notice for the page's status line (UTF-8): all
//                                    places taken, the game ended by the teacher, the
//                                    server stopping
//
// From the page:
//   k <modifiers> <code> <key>       a key pressed, as the browser names it: the
//                                    modifiers held (1 Shift, 2 Ctrl, 4 Alt, 8 Meta
//                                    added up), its place and what it types, each
//                                    name at most longestKeyName bytes
//                                    (platform/pc_facts.h)
//   f <name>                         the page asks for a file of the game
//
// The page is not trusted: a line longer than any message, bytes that are
// not text, a message of no known form or a flood of messages end the
// connection; nothing the page sends reaches the game but keys.
//
// A class's server (klackk-class, which starts the program with --class)
// writes lines of its own between the page's whole lines, and takes the
// program's lines for it alone out of what goes to the page. A page can
// send none of them: the class's server passes on only a page's keys and
// file requests, and a program started without --class takes them as a
// page's message of no known form.
//
// From the class's server:
//   r <race> <seed> <closeUs>        a race: its number (the class's races count up),
//                                    the word generator's seed for all its games, and
//                                    the moment its join window closes, in
//                                    microseconds since the Unix epoch; the same
//                                    race again with an earlier moment closes it
//                                    sooner. A game confirmed before the moment
//                                    joins; every joined game waits for it, then
//                                    gives its start signal, whose first second
//                                    ends at the clock's next whole second: a close
//                                    in the middle of a second starts them all on
//                                    one tick.
//
// From the program, for the class's server alone:
//   j <race>                         the game about to start has joined the race
//   x <race> <name> <score> <hits> <misses> <missRate>
//                                    that game has ended and is stored: the member's
//                                    name as stored (hex of its 8 bytes), and its
//                                    figures as its result shows them ("25.0")
//   w <doing> <name> <score> <hits> <misses> <secondsLeft>
//                                    what the player is doing, when it changes (of
//                                    the changes in one pass of the game, the last):
//                                    doing one of name (the title screen and the name
//                                    prompt), confirm ("OK? (Yes/No/Quit)"), wait (for
//                                    the member file's lock, from 3 s on, or for the
//                                    close of a race's window), game (from
//                                    the start signal to the game's end, the figures at
//                                    every key and second), result (the result and "Try
//                                    again? (Y/N)"), ranking; the member's name as
//                                    stored (hex of its 8 bytes, as in x) from the
//                                    moment it is formed, - before; the score, the
//                                    right and wrong keys and the seconds left of the
//                                    game being played, else of the last one, 0 before
//                                    the first (decimal; the score may be negative).
//                                    A program started without --class sends it too,
//                                    and a page takes it for a line of no known kind.
//
// From the class's server to the pages of the class, for the race beside
// the screen (race_panel.js), never from a program nor passed on from a
// page; a name is a page's (class_server/race.h): UTF-8, percent-encoded.
//   N <milliseconds>                 a race's join window closes in so long; N 0: it has closed
//   P <player> <name>                a player now in the race panel, without the blanks
//                                    behind its name (a player: its page's number)
//   S <player>:<score>:<misses>:<secondsLeft> ...
//                                    the figures in the panel that changed
//   G <player>                       a player no longer in the panel
//   R <players>                      a race is over: its result follows in as many lines
//   T <place> <name> <score> <hits> <misses> <missRate>
//                                    one player's stored game, best first, the name
//                                    with all its 8 characters
//
// The program's options (klackk-server, run in the directory of the game's files):
//   (none)      a page's program: the maintenance names DUMPTXT and LOADTXT sign in as
//               they do on a terminal
//   --class     a student's page of a class: the server's own lines as above, and the
//               maintenance names refused on the page's screen ("DUMPTXT is for the
//               teacher, m(..)m"; a key, and the sign-in again) before anything of the
//               directory is read or made for them
//   --ranking, --export, --import, --new-term
//               one of the teacher's operations, below
//   --facts     the h line alone, then e 0 0: what a class's server takes the game's
//               files and the largest export text from, before it serves the class
// Any other option, or more than one: a line on standard error, then e 2 and exit
// status 2.
//
// A program hung up (SIGHUP, or its page gone) during a game puts its member's
// last score back before it ends, waiting its turn for the member file's lock
// 5 s at most; further signals do not cut that wait short. A server that
// stops hangs up its programs and gives them longer than that.
//
// The teacher's operations play nothing and have no page: no lines but what
// each hands over as f lines (whole, whatever their size) and its e, with
// status 0 when done and, in e's message, what to tell the teacher. Each
// holds the member file's lock for its own reads and writes alone, waiting
// for another player's lock as a game does (a minute at most, then runtime
// error 33). Only --import reads its standard input. A missing klackk.mem is
// a class with no members: none is made but by --import and --new-term.
//   --ranking   f klackk.rnk <hex>: the report as the game's own ranking writes it
//               in klackk.rnk now, though it is not written; more than 64 members is
//               e 1 with "Too many members to make ranking, m(..)m" and no f line
//   --export    f klackk.tmp <hex>: the export text as DUMPTXT writes it in klackk.tmp,
//               though it is not written
//   --import    the export text read from standard input to its end, checked and
//               imported as LOADTXT does klackk.tmp (which is not read): every line is
//               read before klackk.mem is replaced whole, and e tells how many members
//               it holds; a malformed number is e 106 with its runtime error, a text
//               longer than any export (2949030 bytes) e 1, and klackk.mem is left as
//               it was
//   --new-term  klackk.mem kept under a dated name, klackk-YYYY-MM-DD.mem (-2, -3 ...
//               after the date when that is taken: no older file is ever replaced),
//               then emptied, all under its lock, so that a game that ends meanwhile
//               lands in one term's file or the other's; e tells the kept file's name,
//               and an empty klackk.mem is not kept
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/pc.h"
#include "platform/race.h"

namespace klackk::server {

// ---- from the program

struct CursorState {
    int row = -1;
    int column = -1;
    bool shown = false;
    bool operator==(const CursorState&) const = default;
};

void appendFacts(std::string& out, std::string_view factsJson);
void appendDisplayTaken(std::string& out, bool taken);
void appendKeysAwaited(std::string& out, KeyWait wait);
void appendStdout(std::string& out, std::string_view bytes);
// Cells looked at: from `first` up to, not including, `end`.
struct CellSpan {
    std::size_t first = 0;
    std::size_t end = 0;
};
// The cells of `now` that differ from `before`, in runs, with the cursor:
// of the whole screen, or only of the spans given (in order, apart), where
// every other cell is known to be the same.
void appendPresent(std::string& out, const VideoBuffer& before, const VideoBuffer& now, CursorState cursor);
// Whether any cell differed.
bool appendPresent(std::string& out, const VideoBuffer& before, const VideoBuffer& now, CursorState cursor,
                   std::span<const CellSpan> lookAt);
void appendSpeaker(std::string& out, std::int64_t timerCount, std::uint16_t divisor, bool on);
// A file of the game for the page; none when it could not be read.
void appendFile(std::string& out, std::string_view name, const std::optional<std::string>& contents);
void appendEnd(std::string& out, int status, int signalNumber, std::string_view message);
void appendRaceJoined(std::string& out, std::uint32_t race);
void appendRaceGame(std::string& out, std::uint32_t race, const RaceGame& game);
void appendPlayerStatus(std::string& out, const host::PlayerStatus& status);
// A file an errand hands over, whole whatever its size.
void appendWholeFile(std::string& out, std::string_view name, std::string_view contents);

// Files longer than this are not sent (the game's own are a few kilobytes).
inline constexpr std::size_t fileBytesSent = 64 * 1024;

// ---- the program's lines read back, by the class's server

// The letter each of the program's lines begins with, before a blank.
enum class ProgramLine : char {
    facts = 'h', display = 'd', keysAwaited = 'l', stdoutBytes = 'o', present = 'p', speaker = 's', file = 'f',
    end = 'e', raceJoined = 'j', raceGame = 'x', playerStatus = 'w',
};
// The kind of a line, by its letter; none for a line of no kind above.
std::optional<ProgramLine> programLineKind(std::string_view line);

// The facts' JSON of an h line.
std::optional<std::string_view> readFacts(std::string_view line);

// A file handed over: its contents, none when the game had none or it was too long.
struct FileLine {
    std::string name;
    std::optional<std::string> contents;
};
std::optional<FileLine> readFile(std::string_view line);

struct EndLine {
    int status = 0;
    int signalNumber = 0;
    std::string message;
};
std::optional<EndLine> readEnd(std::string_view line);

// The race's number of a j line.
std::optional<std::uint32_t> readRaceJoined(std::string_view line);

// An x line: the race, and the stored game's figures, the name with its 8 bytes.
struct RaceGameLine {
    std::uint32_t race = 0;
    std::string name;
    int score = 0;
    int hits = 0;
    int misses = 0;
    std::string missRate;
};
std::optional<RaceGameLine> readRaceGame(std::string_view line);

// A w line: what the player does (its word: name, confirm, game ...) and the
// figures; the name with its 8 bytes as stored, empty before the sign-in.
struct PlayerStatusLine {
    std::string doing;
    std::string name;
    int score = 0;
    int hits = 0;
    int misses = 0;
    int secondsLeft = 0;
};
std::optional<PlayerStatusLine> readPlayerStatus(std::string_view line);
// The word of a w line for what the player does.
std::string_view doingWord(host::Doing doing);


// ---- from the class's server to a page: a notice, and the race beside the screen

// The letter each of those lines begins with, before a blank.
enum class ClassLine : char {
    notice = 'n', raceWindow = 'N', panelPlayer = 'P', panelFigures = 'S', panelGone = 'G', raceResult = 'R',
    resultRow = 'T',
};
// A line's start: its letter and the blank after it.
inline std::string startOf(ClassLine kind) { return {static_cast<char>(kind), ' '}; }


// ---- from the page

struct PageKey {
    unsigned modifiers = 0;
    std::string code;  // the key's place on the keyboard ("KeyA", "Enter")
    std::string key;   // what it types or does ("a", "Enter", " ")
};

// The letter each line to the program begins with, before a blank: a
// page's key and file request, and the class's server's race.
enum class PageLine : char { key = 'k', fileRequest = 'f', race = 'r' };

// A race as the class's server tells the program of it.
struct RaceLine {
    std::uint32_t race = 0;
    std::uint32_t seed = 0;
    std::int64_t closeUs = 0;  // since the Unix epoch
    bool operator==(const RaceLine&) const = default;
};
void appendRace(std::string& out, const RaceLine& race);

struct PageMessage {
    enum class Kind : std::uint8_t { key, fileRequest, race } kind = Kind::key;
    PageKey key;
    std::string fileName;
    RaceLine race;  // from the class's server, never a page
};

// A page whose messages end its connection, and why.
enum class Breach : std::uint8_t { none, tooLong, notText, unknownMessage, flood };

// The most messages a page sends in one second: far above the fastest key
// repeat. (Its longest is longestPageLine, platform/pc_facts.h.)
inline constexpr int messagesPerSecond = 100;

// A page's messages counted by the second: more than the most in one
// second is a flood.
class MessageRate {
public:
    explicit MessageRate(int mostPerSecond = messagesPerSecond) : most_(mostPerSecond) {}
    // One more message at this time; false when it is more than its second's most.
    bool take(std::int64_t nowUs) {
        if (inWindow_ == 0 || nowUs - windowStartUs_ >= microsecondsPerSecond) {
            windowStartUs_ = nowUs;
            inWindow_ = 0;
        }
        return ++inWindow_ <= most_;
    }

private:
    int most_;
    std::int64_t windowStartUs_ = 0;
    int inWindow_ = 0;
};

// Splits what the page sends into messages and checks each. Its memory is
// bounded by the longest message, whatever the page sends.
class PageReader {
public:
    // The page may ask for two of the game's files, by the names the game
    // gives them: its report and its export text. A program's reader under a
    // class's server takes that server's lines too; any other reader refuses
    // them as of no known form.
    explicit PageReader(const GameFiles& files, bool takesClassLines = false)
        : files_(&files), takesClassLines_(takesClassLines) {}

    // The bytes that came at this time; the messages complete so far are
    // added to `into`. Once a breach is found the reader takes nothing more.
    Breach feed(std::string_view bytes, std::int64_t nowUs, std::vector<PageMessage>& into);
    Breach breach() const { return breach_; }

private:
    Breach take(std::string_view line, std::int64_t nowUs, std::vector<PageMessage>& into);

    const GameFiles* files_;
    bool takesClassLines_ = false;
    std::string partial_;
    Breach breach_ = Breach::none;
    MessageRate rate_;
};

// A single message, checked; none when it is of no known form. A line of
// the class's server is one only where it is taken. A file asked for is the
// report or the export text of `files`; where they are not known (a class's
// server, which passes the request on to the program), any name of a DOS
// file's form, which the program then judges.
std::optional<PageMessage> parsePageMessage(std::string_view line, bool takesClassLines = false,
                                            const GameFiles* files = nullptr);

}  // namespace klackk::server
